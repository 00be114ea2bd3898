/*
 * Implements a host stream over a byte vector, as three C callbacks that find their file object
 * from the stream pointer. The plain callbacks just move bytes, while those of MemoryStream number
 * each call, let a rule replace its outcome and log it. Tests install rules through the Cut and
 * Overstate methods before the code under test runs, then query the log. On destruction a
 * MemoryStream may save its bytes as a fuzz seed.
 */
#include "memory_stream.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "fnv1a.h"

namespace {

MemoryFile *FileOf(HostStream *stream)
{
    // The cast holds only while the HostStream lies at the very start of the MemoryFile, since the
    // callbacks get nothing but its address.
    return reinterpret_cast<MemoryFile *>(stream);
}

int32_t BMP_CDECL ReadFile(HostStream *stream, void *buffer, int32_t count)
{
    MemoryFile *f = FileOf(stream);
    const ptrdiff_t moved = f->Readable(count);
    f->MoveOut(buffer, moved);
    return static_cast<int32_t>(moved);
}

int32_t BMP_CDECL WriteFile(HostStream *stream, const void *buffer, int32_t count)
{
    // A negative count moves nothing and returns 0.
    const ptrdiff_t moved = std::max(count, 0);
    FileOf(stream)->MoveIn(buffer, moved);
    return static_cast<int32_t>(moved);
}

int32_t BMP_CDECL SeekFile(HostStream *stream, int32_t offset, int32_t origin)
{
    return SeekInMemory(FileOf(stream)->position, offset, origin);
}

} // namespace

MemoryFile::MemoryFile(std::vector<uint8_t> bytes) : MemoryFile({ReadFile, WriteFile, SeekFile}, std::move(bytes)) {}

MemoryFile::MemoryFile(HostStream calls, std::vector<uint8_t> bytes) : host(calls), data(std::move(bytes)) {}

void MemoryFile::Empty()
{
    data.clear();
    position = 0;
}

void MemoryFile::Grow(ptrdiff_t count)
{
    // Sets the size to exactly position + count, so it suits only a write that ends past the
    // present end; a smaller sum would cut data off. Bytes between the old end and the position
    // become zeros.
    data.resize(static_cast<size_t>(position + count), 0);
}

int64_t SeekTarget(int64_t position, int32_t offset, int32_t origin)
{
    // The sum is taken in 64 bits, so a position near INT32_MAX plus an offset cannot wrap before
    // the range check.
    return origin == SeekFromCurrent ? position + offset : offset;
}

int32_t SeekInMemory(ptrdiff_t &position, int32_t offset, int32_t origin)
{
    const int64_t target = SeekTarget(position, offset, origin);
    // A refused seek leaves the position alone: from 100, an offset of -120 gives -20, so the call
    // returns -1 and the position stays 100. A target past the end of the data is accepted.
    if ((origin != SeekFromStart && origin != SeekFromCurrent) || target < 0 || target > INT32_MAX)
        return -1;
    position = static_cast<ptrdiff_t>(target);
    return static_cast<int32_t>(target);
}

namespace {

MemoryStream *Self(HostStream *stream)
{
    // Valid only for streams built by the MemoryStream constructor, which is what installs the
    // callbacks that use it.
    return static_cast<MemoryStream *>(FileOf(stream));
}

// Bytes the call could move, and what it does with them.
Transfer Apply(const TransferRule &rule, int nth, int32_t count, int64_t possible)
{
    // With no rule set, or a rule that returns nothing for this call, all possible bytes move and
    // their count is returned.
    const std::optional<Transfer> instead = rule ? rule(nth, count, possible) : std::nullopt;
    return instead.value_or(Transfer{possible, static_cast<int32_t>(possible)});
}

int32_t BMP_CDECL ReadImpl(HostStream *stream, void *buffer, int32_t count)
{
    MemoryStream *s = Self(stream);
    const Transfer t = Apply(s->readRule, ++s->reads, count, s->Readable(count));
    // Logged before the bytes move, so the entry holds the position the read starts from.
    s->calls.push_back({StreamOp::Read, count, 0, t.result, s->position, static_cast<int32_t>(t.moved)});
    s->MoveOut(buffer, t.moved);
    return t.result;
}

int32_t BMP_CDECL WriteImpl(HostStream *stream, const void *buffer, int32_t count)
{
    MemoryStream *s = Self(stream);
    // The counter goes up before the rule sees it, and a negative count is offered to the rule as
    // 0 possible bytes.
    const Transfer t = Apply(s->writeRule, ++s->writes, count, std::max(count, 0));
    s->calls.push_back({StreamOp::Write, count, 0, t.result, s->position, static_cast<int32_t>(t.moved)});
    s->MoveIn(buffer, t.moved);
    return t.result;
}

int32_t BMP_CDECL SeekImpl(HostStream *stream, int32_t offset, int32_t origin)
{
    MemoryStream *s = Self(stream);
    const int64_t target = SeekTarget(s->position, offset, origin);
    const int nth = ++s->seeks;
    const std::optional<int32_t> instead = s->seekRule ? s->seekRule(nth, target) : std::nullopt;
    // When a rule answers, SeekInMemory is not called and the position stays where it was,
    // whatever result the caller gets.
    const int32_t result = instead ? *instead : SeekInMemory(s->position, offset, origin);
    // The entry keeps the target asked for beside the result returned; SeekMissedSince compares
    // the two.
    s->calls.push_back({StreamOp::Seek, offset, origin, result, target, 0});
    return result;
}

// The fuzz corpora are seeded from every bitmap the tests build or have the module write:
// with BMPPLUG_SAVE_STREAMS naming a directory, each stream's final bytes are saved there,
// named by their FNV-1a hash so that copies of one file collapse into one.
void SaveForFuzzSeeds(const std::vector<uint8_t> &data)
{
    const char *directory = std::getenv("BMPPLUG_SAVE_STREAMS");
    // Data that does not start with the bitmap signature is skipped, so empty streams leave no
    // file.
    if (directory == nullptr || data.size() < 2 || data[0] != 'B' || data[1] != 'M')
        return;
    // The name takes 22 bytes with its terminator: slash, 16 hex digits and extension.
    char name[32];
    std::snprintf(name, sizeof name, "/%016llx.bmp",
                  static_cast<unsigned long long>(Fnv1a64(data.data(), data.size())));
    // A file that cannot be opened is passed over silently, so saving never fails a test.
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

MemoryStream::MemoryStream(std::vector<uint8_t> bytes) : MemoryFile({ReadImpl, WriteImpl, SeekImpl}, std::move(bytes))
{
}

MemoryStream::~MemoryStream()
{
    // Saving waits for destruction so that the seed holds everything written during the stream's
    // life.
    SaveForFuzzSeeds(data);
}

namespace {

// The nth call, and with fromThenOn every later one.
bool Applies(int call, int nth, bool fromThenOn)
{
    return call == nth || (fromThenOn && call > nth);
}

// At most `result` bytes move and the call returns their count, or, for a negative result,
// nothing moves and the call returns it; with claimedAbove, the call returns the count asked for
// plus that instead.
TransferRule Cut(int nth, int32_t result, bool fromThenOn, int32_t claimedAbove = 0)
{
    // Captures by value because the rule is stored in the stream and outlives this call.
    return [=](int call, int32_t count, int64_t possible) -> std::optional<Transfer> {
        if (!Applies(call, nth, fromThenOn))
            return std::nullopt;
        // With 100 bytes possible, a result of 10 moves 10 and answers 10, while -1 moves none and
        // answers -1.
        const int64_t moved = result < 0 ? 0 : std::min<int64_t>(possible, result);
        int32_t answer = result < 0 ? result : static_cast<int32_t>(moved);
        if (claimedAbove > 0)
            answer = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(count) + claimedAbove, INT32_MAX));
        return Transfer{moved, answer};
    };
}

} // namespace

void MemoryStream::CutRead(int nth, int32_t result, bool fromThenOn)
{
    // There is one read rule, shared with OverstateRead, so the later of the two calls replaces
    // the earlier.
    readRule = Cut(nth, result, fromThenOn);
}

void MemoryStream::OverstateRead(int nth, int32_t moved, int32_t claimedAbove, bool fromThenOn)
{
    readRule = Cut(nth, moved, fromThenOn, claimedAbove);
}

void MemoryStream::CutWrite(int nth, int32_t result, bool fromThenOn)
{
    writeRule = Cut(nth, result, fromThenOn);
}

void MemoryStream::CutSeek(int nth, int32_t result)
{
    // Affects this one call only; later seeks work normally from the unmoved position.
    seekRule = [=](int call, int64_t) { return call == nth ? std::optional<int32_t>(result) : std::nullopt; };
}

std::vector<StreamCall> MemoryStream::CallsOf(StreamOp op, size_t from) const
{
    std::vector<StreamCall> out;
    // The start is an index into the log, so a test can note the log's size before a step and look
    // only at what followed. A start past the end gives an empty list.
    for (size_t i = from; i < calls.size(); ++i)
        if (calls[i].op == op)
            out.push_back(calls[i]);
    return out;
}

int MemoryStream::CountOf(StreamOp op) const
{
    return static_cast<int>(CallsOf(op).size());
}

bool MemoryStream::SeekMissedSince(size_t from) const
{
    for (size_t i = from; i < calls.size(); ++i)
        if (calls[i].op == StreamOp::Seek && calls[i].result != calls[i].at)
            return true;
    return false;
}

bool MemoryStream::EmptyReadSince(size_t from) const
{
    for (size_t i = from; i < calls.size(); ++i)
        if (calls[i].op == StreamOp::Read && calls[i].result <= 0)
            return true;
    return false;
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
    // The fields after the result keep their defaults, as an expected call names only the request
    // and its answer.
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
