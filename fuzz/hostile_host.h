// What a hostile host does, from the fuzz input: its stream's Reads and Writes follow a schedule
// (one schedule byte per call, in call order; calls beyond the schedule move everything asked),
// one chosen Seek may fail or land elsewhere, and its platform may fail an allocation or a lock
// and fill fresh blocks with a byte of the harness's choosing.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "fake_heap.h"
#include "memory_stream.h"

// The top three bits of a schedule byte choose what one call does.
enum class CallPlan : uint8_t {
    Whole = 0,     // 0 to 2: move everything asked (up to the end of the data, on reading)
    Overstate = 3, // report more than was asked (a stream that lies); a Write moves everything
                   // asked, a Read (32 - low five bits) / 32 of it
    Fraction = 4,  // move (low five bits) / 32 of the count
    Few = 5,       // move at most (low five bits) bytes
    Nothing = 6,   // move nothing, return 0
    Error = 7      // move nothing, return -1
};

// The Reads (reading true) or Writes of a MemoryStream as the schedule says.
TransferRule FollowPlan(std::vector<uint8_t> plan, bool reading);

// The bytes the Reads logged from call `from` on (0-based) delivered, in order, up to the first
// that returned 0 or less; nullopt when a Read returned other than it moved, so that what the
// module took from the buffer it had is not known.
std::optional<std::vector<uint8_t>> BytesDelivered(const MemoryStream &stream, size_t from = 0);

// What the failing Seek returns instead of its target.
enum class SeekFailure { Error, Elsewhere };

// The nth Seek (from 1) does not move and fails as said.
SeekRule FailSeek(int nth, SeekFailure failure);

// The platform of a run whose fresh blocks hold `fill` and whose `failures` byte names the
// failing allocation (low nibble) and the failing lock (high nibble), 0 for none; misuse aborts,
// and blocks above 64 MiB are refused as an out-of-memory host would.
inline fakeheap::Settings RunSettings(uint8_t fill, uint8_t failures)
{
    fakeheap::Settings settings;
    settings.misuse = fakeheap::Misuse::Abort;
    settings.fill = fill;
    settings.failAllocAt = failures & 0x0F;
    settings.failLockAt = failures >> 4;
    settings.largestBlock = 64 << 20;
    return settings;
}
