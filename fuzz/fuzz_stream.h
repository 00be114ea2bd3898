// A HostStream over memory whose Reads and Writes follow a schedule taken from the fuzz input:
// one schedule byte per call, in call order; calls beyond the schedule move everything asked.
// Seek knows origins 0 and 1, and one chosen Seek may fail or land elsewhere; a Write after a
// backward Seek overwrites in place.
#pragma once

#include <cstdint>
#include <vector>

#include "bmpplug.h"

// The top three bits of a schedule byte choose what one call does.
enum class CallPlan : uint8_t {
    Whole = 0,      // 0 to 2: move everything asked (up to the end of the data, on reading)
    Overstate = 3,  // report more than was asked (a stream that lies); a Write moves everything
                    // asked, a Read (32 - low five bits) / 32 of it
    Fraction = 4,   // move (low five bits) / 32 of the count
    Few = 5,        // move at most (low five bits) bytes
    Nothing = 6,    // move nothing, return 0
    Error = 7       // move nothing, return -1
};

struct ReadRecord {
    int64_t position; // where the Read started
    int32_t count;    // bytes asked for
    int32_t moved;    // bytes delivered
    int32_t result;   // what the Read returned
};

struct SeekRecord {
    int64_t target;  // where the Seek was sent
    int32_t result;  // what it returned
    size_t reads;    // Reads made before it
    size_t writes;   // Writes made before it
};

// What the failing Seek returns instead of its target.
enum class SeekFailure { Error, Elsewhere };

struct FuzzStream {
    HostStream host; // first, so the module's stream pointer is this object
    std::vector<uint8_t> data;
    int64_t position = 0;
    std::vector<uint8_t> readPlan;
    std::vector<uint8_t> writePlan;
    std::vector<ReadRecord> reads;
    size_t writes = 0;
    int shortWrites = 0; // Writes that returned anything but the count asked for
    std::vector<SeekRecord> seeks;
    size_t failingSeek = 0; // 1-based number of the Seek that fails and does not move; 0: none
    SeekFailure failure = SeekFailure::Error;

    // True when a Seek from the nth on (0-based) returned anything but its target.
    bool SeekFailedSince(size_t nth) const;

    FuzzStream();
};
