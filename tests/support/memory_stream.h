// HostStreams over memory for every harness. MemoryFile is a file in memory and the position
// the next call starts at, with what a call does with them: the one model of an in-memory file
// the harnesses share (the benchmark times the plug-in over it as it is). MemoryStream is that
// file with every call logged, its arguments and result and where it fell in the data, and rules
// that decide what chosen calls do instead: a Read or Write cut short (or returning 0 or -1, or
// more than asked), a Seek that fails or lands elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bmpplug.h"

enum class StreamOp { Read, Write, Seek };

struct StreamCall {
    StreamOp op;
    int32_t arg;    // Read, Write: count; Seek: offset
    int32_t origin; // Seek only
    int32_t result;
    // The stream's side: where a Read or Write began and the bytes it moved, or where a Seek was
    // sent.
    int64_t at = 0;
    int32_t moved = 0;

    // The same call: the module asked alike and was answered alike.
    bool operator==(const StreamCall &other) const
    {
        return op == other.op && arg == other.arg && origin == other.origin && result == other.result;
    }
};

std::string Describe(const std::vector<StreamCall> &calls);

// What a Read or Write does instead of moving all it can.
struct Transfer {
    int64_t moved;
    int32_t result;
};

// The nth call of its kind (counting from 1) asked for `count` bytes, of which `possible` could
// move; nullopt lets it move them all.
using TransferRule = std::function<std::optional<Transfer>(int nth, int32_t count, int64_t possible)>;
// The nth Seek, sent to `target`: a result for a Seek that does not move, or nullopt.
using SeekRule = std::function<std::optional<int32_t>(int nth, int64_t target)>;

// Where a Seek from `position` is sent; the Seek of every in-memory stream of the harnesses:
// origins 0 (the start) and 1 (the current position) to a target from 0 to 2^31 - 1 move
// `position` there and return it, any other fails with -1 and leaves it.
int64_t SeekTarget(int64_t position, int32_t offset, int32_t origin);
int32_t SeekInMemory(ptrdiff_t &position, int32_t offset, int32_t origin);

// A Read moves what lies between the position and the end; a Write overwrites in place and
// appends at the end, a gap left by a Seek past the end reading as 0. The HostStream record
// comes first, so the module's stream pointer is this object.
struct MemoryFile {
    HostStream host;
    std::vector<uint8_t> data;
    ptrdiff_t position = 0; // within the memory's reach, as every Seek target is

    explicit MemoryFile(std::vector<uint8_t> bytes = {});

    HostStream *Stream() { return &host; }
    // Reads the file again, or writes one again over it (its memory and size kept: a file as
    // long or longer touches no fresh memory), from the start.
    void Rewind() { position = 0; }
    // Writes a new file: no bytes, the memory kept.
    void Empty();

    // The bytes a Read of `count` can move, and the moves of Reads and Writes (inline: the
    // benchmark's host makes such calls for every row).
    ptrdiff_t Readable(int32_t count) const
    {
        const ptrdiff_t left = static_cast<ptrdiff_t>(data.size()) - position;
        return count <= 0 || left <= 0 ? 0 : count < left ? count : left;
    }
    void MoveOut(void *buffer, ptrdiff_t count)
    {
        if (count > 0)
            std::memcpy(buffer, data.data() + position, static_cast<size_t>(count));
        position += count;
    }
    void MoveIn(const void *buffer, ptrdiff_t count)
    {
        if (count <= 0)
            return;
        if (position + count > static_cast<ptrdiff_t>(data.size()))
            Grow(count);
        std::memcpy(data.data() + position, buffer, static_cast<size_t>(count));
        position += count;
    }

protected:
    MemoryFile(HostStream calls, std::vector<uint8_t> bytes);

private:
    // Room for a Write of `count` bytes at the position: a gap left by a Seek past the end reads as 0.
    void Grow(ptrdiff_t count);
};

struct MemoryStream : MemoryFile {
    std::vector<StreamCall> calls;
    int reads = 0; // calls of each kind so far
    int writes = 0;
    int seeks = 0;
    TransferRule readRule, writeRule;
    SeekRule seekRule;

    explicit MemoryStream(std::vector<uint8_t> bytes = {});
    ~MemoryStream();

    // The nth Read (or Write) moves at most `result` bytes and returns that count; a negative
    // result moves nothing and returns it. With `fromThenOn`, every later call of the kind is
    // cut the same way.
    void CutRead(int nth, int32_t result, bool fromThenOn = false);
    // A stream that lies: the nth Read (and with `fromThenOn` every later one) moves at most
    // `moved` bytes and returns the count asked for plus `claimedAbove`.
    void OverstateRead(int nth, int32_t moved, int32_t claimedAbove, bool fromThenOn = false);
    void CutWrite(int nth, int32_t result, bool fromThenOn = false);
    // The nth Seek does not move and returns `result`: a failure when negative, a position
    // other than the one asked for otherwise.
    void CutSeek(int nth, int32_t result);

    // The calls of one kind in the order made, from call `from` on (0-based), and their number.
    std::vector<StreamCall> CallsOf(StreamOp op, size_t from = 0) const;
    int CountOf(StreamOp op) const;
    // True when a Seek logged from call `from` on (0-based) returned anything but its target.
    bool SeekMissedSince(size_t from) const;
    // True when a Read logged from call `from` on (0-based) came back empty or failed (returned
    // 0 or less): where the module meets the end of what the stream gives.
    bool EmptyReadSince(size_t from) const;
};

// Expected-call helpers.
StreamCall ReadCall(int32_t count, int32_t result);
StreamCall WriteCall(int32_t count, int32_t result);
StreamCall SeekCall(int32_t offset, int32_t origin, int32_t result);
