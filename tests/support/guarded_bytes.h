// Memory that ends where a page begins that may be neither read nor written: a routine that
// reads or writes past the bytes it was given faults there, whatever it does in between.
#pragma once

#include <cstddef>
#include <cstdint>

class GuardedBytes {
public:
    // Room for up to `capacity` bytes before the guard page.
    explicit GuardedBytes(size_t capacity);
    ~GuardedBytes();
    GuardedBytes(const GuardedBytes &) = delete;
    GuardedBytes &operator=(const GuardedBytes &) = delete;

    // False when the system gave no such memory.
    bool Ok() const { return ok_; }

    // Where n bytes (at most the capacity) start whose last is the last before the guard page.
    uint8_t *Ending(size_t n) const { return guard_ - n; }

private:
    uint8_t *base_ = nullptr;
    uint8_t *guard_ = nullptr;
    size_t size_ = 0;
    bool ok_ = false;
};
