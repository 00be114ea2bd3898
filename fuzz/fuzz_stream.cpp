/*
 * Gives the code under test a byte stream in memory whose calls can fall short, lie or fail on a
 * schedule. The read and write callbacks work out how many bytes could move, and Apply then
 * decides separately how many do move and what number is reported. All three callbacks share one
 * position, and the logs and counters they keep also number the calls, so clearing one restarts
 * its schedule.
 */
#include "fuzz_stream.h"

#include <algorithm>
#include <cstring>

namespace {

FuzzStream *Self(HostStream *stream)
{
    return reinterpret_cast<FuzzStream *>(stream);
}

struct Outcome {
    int64_t moved;
    int32_t result;
};

// What one call does with `possible` bytes it could move out of `count` asked for. A Read that
// overstates may leave part of the buffer unwritten while it claims more than the whole.
Outcome Apply(const std::vector<uint8_t> &plan, size_t call, int32_t count, int64_t possible, bool reading)
{
    const uint8_t step = call < plan.size() ? plan[call] : 0;
    const uint8_t amount = step & 31;
    switch (static_cast<CallPlan>(step >> 5)) {
    case CallPlan::Overstate:
        // Step 0x70 has plan 3 and amount 16: a Read of 40 bytes with 40 available moves 40 * 16 /
        // 32 = 20 and reports 40 + 1 + 16 = 57.
        if (reading)
            return {possible * (32 - amount) / 32, static_cast<int32_t>(std::min<int64_t>(
                                                       static_cast<int64_t>(count) + 1 + amount, INT32_MAX))};
        // only a count above the one asked for can be told from the truth
        return {possible, possible == count ? count + 1 + amount : static_cast<int32_t>(possible)};
    case CallPlan::Fraction: {
        const int64_t moved = std::min<int64_t>(possible, static_cast<int64_t>(count) * amount / 32);
        return {moved, static_cast<int32_t>(moved)};
    }
    case CallPlan::Few: {
        const int64_t moved = std::min<int64_t>(possible, amount);
        return {moved, static_cast<int32_t>(moved)};
    }
    case CallPlan::Nothing:
        return {0, 0};
    case CallPlan::Error:
        return {0, -1};
    default:
        return {possible, static_cast<int32_t>(possible)};
    }
}

int32_t BMP_CDECL ReadImpl(HostStream *stream, void *buffer, int32_t count)
{
    FuzzStream *s = Self(stream);
    // A Seek may leave the position past the end, which must count as nothing available rather
    // than a negative amount.
    const int64_t available = std::max<int64_t>(0, static_cast<int64_t>(s->data.size()) - s->position);
    const Outcome out =
        Apply(s->readPlan, s->reads.size(), count, std::min<int64_t>(std::max(count, 0), available), true);
    if (out.moved > 0)
        std::memcpy(buffer, s->data.data() + s->position, static_cast<size_t>(out.moved));
    // Logged after Apply, which takes the log's length as this call's index, and before the
    // position advances, so the record keeps the starting point.
    s->reads.push_back({s->position, count, static_cast<int32_t>(out.moved), out.result});
    s->position += out.moved;
    return out.result;
}

int32_t BMP_CDECL WriteImpl(HostStream *stream, const void *buffer, int32_t count)
{
    FuzzStream *s = Self(stream);
    const Outcome out = Apply(s->writePlan, s->writes++, count, std::max(count, 0), false);
    if (out.result != count)
        ++s->shortWrites;
    if (out.moved > 0) {
        // Writing past the end fills the gap with zeros: 4 bytes at position 14 of 10 bytes grow
        // the data to 18, with 10 to 13 zero.
        if (s->position + out.moved > static_cast<int64_t>(s->data.size()))
            s->data.resize(static_cast<size_t>(s->position + out.moved), 0);
        std::memcpy(s->data.data() + s->position, buffer, static_cast<size_t>(out.moved));
    }
    s->position += out.moved;
    return out.result;
}

int32_t BMP_CDECL SeekImpl(HostStream *stream, int32_t offset, int32_t origin)
{
    FuzzStream *s = Self(stream);
    const int64_t target = origin == SeekFromCurrent ? s->position + offset : offset;
    int32_t result;
    // Tested before the origin and range checks, so the chosen Seek fails in the requested way
    // whatever its arguments.
    if (s->seeks.size() + 1 == s->failingSeek) {
        // Elsewhere: a position next to the target, never the target itself.
        result = s->failure == SeekFailure::Error ? -1 : static_cast<int32_t>(target > 0 ? target - 1 : 1);
    } else if ((origin != SeekFromStart && origin != SeekFromCurrent) || target < 0 || target > INT32_MAX) {
        result = -1;
    } else {
        s->position = target;
        result = static_cast<int32_t>(target);
    }
    s->seeks.push_back({target, result, s->reads.size(), s->writes});
    return result;
}

} // namespace

FuzzStream::FuzzStream() : host{ReadImpl, WriteImpl, SeekImpl}
{
}

bool FuzzStream::SeekFailedSince(size_t nth) const
{
    // Passing the value seeks.size() had before an operation limits the answer to that operation's
    // Seeks.
    for (size_t i = nth; i < seeks.size(); ++i)
        if (seeks[i].result != seeks[i].target)
            return true;
    return false;
}
