/*
 * Reserves whole pages of readable and writable memory followed by one page without access,
 * through the Windows or the POSIX calls. The constructor records whether both the allocation and
 * the protection succeeded, and the destructor returns the whole range.
 */
#include "guarded_bytes.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

size_t PageSize()
{
#ifdef _WIN32
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    return system.dwPageSize;
#else
    return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

} // namespace

GuardedBytes::GuardedBytes(size_t capacity)
{
    const size_t page = PageSize();
    // Rounds up to whole pages and adds the guard: with 4096-byte pages, 5000 bytes give 8192 +
    // 4096 = 12288.
    size_ = (capacity + page - 1) / page * page + page;
#ifdef _WIN32
    base_ = static_cast<uint8_t *>(VirtualAlloc(nullptr, size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD before;
    ok_ = base_ != nullptr && VirtualProtect(base_ + size_ - page, page, PAGE_NOACCESS, &before) != 0;
#else
    void *mapped = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = mapped == MAP_FAILED ? nullptr : static_cast<uint8_t *>(mapped);
    ok_ = base_ != nullptr && mprotect(base_ + size_ - page, page, PROT_NONE) == 0;
#endif
    guard_ = base_ + size_ - page;
}

GuardedBytes::~GuardedBytes()
{
    // Tests the base rather than ok_, so memory whose protection failed is still released.
    if (base_ == nullptr)
        return;
#ifdef _WIN32
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, size_);
#endif
}
