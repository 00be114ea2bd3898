// A representative set of work for the plug-in: files of every layout the reader knows, each
// read at several pitches and rows per call, and writes of every layout the writer chooses,
// each read back. Shared by the thread test and the valgrind driver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bmpplug.h"

struct ReadJob {
    std::string name;
    std::vector<uint8_t> file;
    uint32_t pitch; // 0: the row the path needs, no more
    uint32_t rowsPerCall;
};

struct WriteJob {
    std::string name;
    WriteDesc desc;
    bool hasOptions;
    WriteOptions options;
    int32_t dpi;
    std::vector<uint8_t> rows; // height rows of rowBytes each
    int32_t rowBytes;
    int32_t rowsPerCall;
};

// Called with every byte range the plug-in promised to write: the row bytes of each ReadRows
// call and the whole of each written file.
using DeliveredBytes = void (*)(const uint8_t *bytes, size_t count);

std::vector<ReadJob> SampleReadJobs();
std::vector<WriteJob> SampleWriteJobs();

// What the host received: the image record, the read parameters, the properties and every row
// byte promised; rows go into uninitialised host memory.
std::vector<uint8_t> RunReadJob(const ReadJob &job, DeliveredBytes delivered = nullptr);

// The written file, followed by what reading it back gives.
std::vector<uint8_t> RunWriteJob(const WriteJob &job, DeliveredBytes delivered = nullptr);
