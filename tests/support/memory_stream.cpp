#include "memory_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

MemoryStream *Self(HostStream *stream)
{
    return reinterpret_cast<MemoryStream *>(stream);
}

int32_t BMP_CDECL ReadImpl(HostStream *stream, void *buffer, int32_t count)
{
    MemoryStream *s = Self(stream);
    const int call = ++s->reads;
    int64_t available = std::max<int64_t>(0, static_cast<int64_t>(s->data.size()) - s->position);
    int64_t moved = std::min<int64_t>(std::max(count, 0), available);
    int32_t result = static_cast<int32_t>(moved);
    if (s->readCut.Applies(call)) {
        if (s->readCut.result < 0) {
            moved = 0;
            result = s->readCut.result;
        } else {
            moved = std::min<int64_t>(moved, s->readCut.result);
            result = static_cast<int32_t>(moved);
        }
        if (s->readCut.claimedAbove > 0)
            result = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(count) + s->readCut.claimedAbove, INT32_MAX));
    }
    if (moved > 0)
        std::memcpy(buffer, s->data.data() + s->position, static_cast<size_t>(moved));
    s->position += moved;
    s->calls.push_back({StreamOp::Read, count, 0, result});
    return result;
}

int32_t BMP_CDECL WriteImpl(HostStream *stream, const void *buffer, int32_t count)
{
    MemoryStream *s = Self(stream);
    const int call = ++s->writes;
    int64_t moved = std::max(count, 0);
    int32_t result = static_cast<int32_t>(moved);
    if (s->writeCut.Applies(call)) {
        if (s->writeCut.result < 0) {
            moved = 0;
            result = s->writeCut.result;
        } else {
            moved = std::min<int64_t>(moved, s->writeCut.result);
            result = static_cast<int32_t>(moved);
        }
    }
    if (moved > 0) {
        // Bytes past the end are appended; a gap left by a Seek past the end reads as 0.
        if (s->position + moved > static_cast<int64_t>(s->data.size()))
            s->data.resize(static_cast<size_t>(s->position + moved), 0);
        std::memcpy(s->data.data() + s->position, buffer, static_cast<size_t>(moved));
    }
    s->position += moved;
    s->calls.push_back({StreamOp::Write, count, 0, result});
    return result;
}

int32_t BMP_CDECL SeekImpl(HostStream *stream, int32_t offset, int32_t origin)
{
    MemoryStream *s = Self(stream);
    const int call = ++s->seeks;
    int64_t target = origin == SeekFromCurrent ? s->position + offset : offset;
    int32_t result;
    if (s->seekCut.Applies(call)) {
        result = s->seekCut.result;
    } else if (origin != SeekFromStart && origin != SeekFromCurrent) {
        result = -1;
    } else if (target < 0) {
        result = -1; // the position does not change
    } else {
        s->position = target;
        result = static_cast<int32_t>(target);
    }
    s->calls.push_back({StreamOp::Seek, offset, origin, result});
    return result;
}

// The fuzz corpora are seeded from every bitmap the tests build or have the module write:
// with BMPPLUG_SAVE_STREAMS naming a directory, each stream's final bytes are saved there,
// named by their FNV-1a hash so that copies of one file collapse into one.
void SaveForFuzzSeeds(const std::vector<uint8_t> &data)
{
    const char *directory = std::getenv("BMPPLUG_SAVE_STREAMS");
    if (directory == nullptr || data.size() < 2 || data[0] != 'B' || data[1] != 'M')
        return;
    uint64_t hash = 14695981039346656037ull;
    for (uint8_t byte : data)
        hash = (hash ^ byte) * 1099511628211ull;
    char name[32];
    std::snprintf(name, sizeof name, "/%016llx.bmp", static_cast<unsigned long long>(hash));
    if (FILE *file = std::fopen((std::string(directory) + name).c_str(), "wb")) {
        std::fwrite(data.data(), 1, data.size(), file);
        std::fclose(file);
    }
}

const char *OpName(StreamOp op)
{
    switch (op) {
    case StreamOp::Read:
        return "Read";
    case StreamOp::Write:
        return "Write";
    case StreamOp::Seek:
        return "Seek";
    }
    return "?";
}

} // namespace

MemoryStream::MemoryStream(std::vector<uint8_t> bytes) : host{ReadImpl, WriteImpl, SeekImpl}, data(std::move(bytes))
{
}

MemoryStream::~MemoryStream()
{
    SaveForFuzzSeeds(data);
}

void MemoryStream::CutRead(int nth, int32_t result, bool fromThenOn)
{
    readCut = {nth, result, fromThenOn};
}

void MemoryStream::OverstateRead(int nth, int32_t moved, int32_t claimedAbove, bool fromThenOn)
{
    readCut = {nth, moved, fromThenOn, claimedAbove};
}

void MemoryStream::CutWrite(int nth, int32_t result, bool fromThenOn)
{
    writeCut = {nth, result, fromThenOn};
}

void MemoryStream::CutSeek(int nth, int32_t result)
{
    seekCut = {nth, result};
}

std::vector<StreamCall> MemoryStream::CallsOf(StreamOp op) const
{
    std::vector<StreamCall> out;
    for (const StreamCall &c : calls)
        if (c.op == op)
            out.push_back(c);
    return out;
}

int MemoryStream::CountOf(StreamOp op) const
{
    return static_cast<int>(CallsOf(op).size());
}

std::string Describe(const std::vector<StreamCall> &calls)
{
    std::ostringstream out;
    for (const StreamCall &c : calls) {
        out << OpName(c.op) << "(" << c.arg;
        if (c.op == StreamOp::Seek)
            out << ", origin " << c.origin;
        out << ") -> " << c.result << "\n";
    }
    return out.str();
}

StreamCall ReadCall(int32_t count, int32_t result)
{
    return {StreamOp::Read, count, 0, result};
}

StreamCall WriteCall(int32_t count, int32_t result)
{
    return {StreamOp::Write, count, 0, result};
}

StreamCall SeekCall(int32_t offset, int32_t origin, int32_t result)
{
    return {StreamOp::Seek, offset, origin, result};
}
