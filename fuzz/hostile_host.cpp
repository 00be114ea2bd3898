#include "hostile_host.h"

#include <algorithm>
#include <optional>

namespace {

// What one call does with `possible` bytes it could move out of `count` asked for. A Read that
// overstates may leave part of the buffer unwritten while it claims more than the whole.
Transfer Apply(uint8_t step, int32_t count, int64_t possible, bool reading)
{
    const uint8_t amount = step & 31;
    switch (static_cast<CallPlan>(step >> 5)) {
    case CallPlan::Overstate:
        if (reading)
            return {possible * (32 - amount) / 32,
                    static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(count) + 1 + amount, INT32_MAX))};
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

} // namespace

TransferRule FollowPlan(std::vector<uint8_t> plan, bool reading)
{
    return [plan = std::move(plan), reading](int nth, int32_t count, int64_t possible) -> std::optional<Transfer> {
        const size_t call = static_cast<size_t>(nth - 1);
        return Apply(call < plan.size() ? plan[call] : 0, count, possible, reading);
    };
}

std::optional<std::vector<uint8_t>> BytesDelivered(const MemoryStream &stream, size_t from)
{
    std::vector<uint8_t> bytes;
    for (const StreamCall &read : stream.CallsOf(StreamOp::Read, from)) {
        if (read.result <= 0 && read.moved == 0)
            break;
        if (read.result != read.moved)
            return std::nullopt;
        const auto begin = stream.data.begin() + static_cast<std::ptrdiff_t>(read.at);
        bytes.insert(bytes.end(), begin, begin + read.moved);
    }
    return bytes;
}

SeekRule FailSeek(int nth, SeekFailure failure)
{
    return [nth, failure](int call, int64_t target) -> std::optional<int32_t> {
        if (call != nth)
            return std::nullopt;
        // Elsewhere: a position next to the target, never the target itself.
        return failure == SeekFailure::Error ? -1 : static_cast<int32_t>(target > 0 ? target - 1 : 1);
    };
}
