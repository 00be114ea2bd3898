// Whole-range checks of the bytes a host receives. They live in fuzz_support, built without
// coverage guidance: they touch every byte handed over, and their own branches would only slow
// each run down.
#pragma once

#include <cstddef>
#include <cstdint>

// The offset of the first of the size bytes at p that is not value; size when all are.
size_t FirstByteOtherThan(const uint8_t *p, size_t size, uint8_t value);

// The offset of the first byte above largest, which is one less than a power of two; size
// when there is none.
size_t FirstByteAbove(const uint8_t *p, size_t size, uint8_t largest);

// The offset of the first byte in which a and b differ; size when they agree.
size_t FirstDifference(const uint8_t *a, const uint8_t *b, size_t size);
