// A HostStream over memory for tests: logs every call with its arguments and result, can cut a
// chosen Read or Write short (or make it return 0 or -1) or make a chosen Seek fail, and models
// Seek origins 0 and 1 and writing in place after a backward Seek.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bmpplug.h"

enum class StreamOp { Read, Write, Seek };

struct StreamCall {
    StreamOp op;
    int32_t arg;    // Read, Write: count; Seek: offset
    int32_t origin; // Seek only
    int32_t result;

    bool operator==(const StreamCall &) const = default;
};

std::string Describe(const std::vector<StreamCall> &calls);

// The HostStream record comes first, so the module's stream pointer is this object.
struct MemoryStream {
    HostStream host;
    std::vector<uint8_t> data;
    int64_t position = 0;
    std::vector<StreamCall> calls;

    explicit MemoryStream(std::vector<uint8_t> bytes = {});
    ~MemoryStream();

    // The nth Read (or Write), counting from 1, moves at most `result` bytes and returns that
    // count; a negative result moves nothing and returns it. With `fromThenOn`, every later
    // call of the kind is cut the same way.
    void CutRead(int nth, int32_t result, bool fromThenOn = false);
    // A stream that lies: the nth Read (and with `fromThenOn` every later one) moves at most
    // `moved` bytes and returns the count asked for plus `claimedAbove`.
    void OverstateRead(int nth, int32_t moved, int32_t claimedAbove, bool fromThenOn = false);
    void CutWrite(int nth, int32_t result, bool fromThenOn = false);
    // The nth Seek does not move and returns `result`: a failure when negative, a position
    // other than the one asked for otherwise.
    void CutSeek(int nth, int32_t result);

    HostStream *Stream() { return &host; }

    // The calls of one kind in the order made, and their number.
    std::vector<StreamCall> CallsOf(StreamOp op) const;
    int CountOf(StreamOp op) const;

    struct Cut {
        int nth = 0;
        int32_t result = 0;
        bool fromThenOn = false;
        int32_t claimedAbove = 0; // above 0: the call returns its count plus this
        bool Applies(int call) const { return nth != 0 && (call == nth || (fromThenOn && call > nth)); }
    };
    Cut readCut, writeCut, seekCut;
    int reads = 0;
    int writes = 0;
    int seeks = 0;
};

// Expected-call helpers.
StreamCall ReadCall(int32_t count, int32_t result);
StreamCall WriteCall(int32_t count, int32_t result);
StreamCall SeekCall(int32_t offset, int32_t origin, int32_t result);
