// Takes the fuzz input apart: control bytes from the front, then whatever is left.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "byte_ranges.h"
#include "processor/kernel_level.h"
#include "transcripts.h"

class FuzzInput {
public:
    FuzzInput(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    // The next byte, or 0 once the input is used up.
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }

    uint16_t Le16() { return static_cast<uint16_t>(Byte() | Byte() << 8); }

    uint32_t Le32() { return static_cast<uint32_t>(Le16()) | static_cast<uint32_t>(Le16()) << 16; }

    // count bytes as a schedule (fewer when the input ends first).
    std::vector<uint8_t> Bytes(size_t count)
    {
        const size_t n = count < size_ - at_ ? count : size_ - at_;
        std::vector<uint8_t> out(data_ + at_, data_ + at_ + n);
        at_ += n;
        return out;
    }

    std::vector<uint8_t> Rest() { return Bytes(size_ - at_); }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

// A broken expectation: the harness reports it and stops, which libFuzzer records as a crash.
#define FUZZ_EXPECT(condition, ...)                                                                                    \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: expectation failed: %s\n  ", __FILE__, __LINE__, #condition);                 \
            std::fprintf(stderr, __VA_ARGS__);                                                                         \
            std::fprintf(stderr, "\n");                                                                                \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

// Runs the scenario twice, the host's and the platform's fresh memory filled with two different
// bytes, and expects the same transcript of what the module handed over: a byte that differs
// came from memory the module never wrote. The second run converts rows with the baseline
// kernels, the first with those of a faster level chosen by the input's length (so that a
// reproducer replays alike and a corpus runs every level), so the same comparison holds every
// faster kernel to the baseline. The first run's transcript is recorded (transcripts.h).
template <typename Scenario, typename Run>
void ExpectIndependentOfFreshMemory(const Scenario &scenario, const uint8_t *input, size_t inputSize, Run run,
                                    const char *what)
{
    constexpr size_t kFasterLevels = static_cast<size_t>(kHighestKernelLevel);
    std::vector<uint8_t> first, second;
    CapKernelLevel(static_cast<KernelLevel>(1 + inputSize % kFasterLevels));
    run(scenario, 0xA5, first);
    CapKernelLevel(KernelLevel::Sse2);
    run(scenario, 0x5A, second);
    CapKernelLevel(kHighestKernelLevel);
    const size_t at = FirstDifference(first.data(), second.data(), std::min(first.size(), second.size()));
    FUZZ_EXPECT(first.size() == second.size() && at == first.size(),
                "byte %zu of %s depends on memory the module never wrote (%zu and %zu bytes)", at, what, first.size(),
                second.size());
    RecordTranscript(input, inputSize, first);
}
