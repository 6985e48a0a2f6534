// What the kernel says about a test's memory: whether it can populate pages on request, and
// whether a stretch of a mapping is resident (mincore).
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <vector>

namespace veska::test {

inline constexpr std::size_t PAGE_BYTES = 4096;

// Whether this kernel populates pages on request (MADV_POPULATE_WRITE, Linux 5.14 and later).
inline bool kernel_populates_pages() {
    void* probe =
        ::mmap(nullptr, PAGE_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (probe == MAP_FAILED) {
        return false;
    }
    const bool populates = ::madvise(probe, PAGE_BYTES, MADV_POPULATE_WRITE) == 0;
    ::munmap(probe, PAGE_BYTES);
    return populates;
}

// Whether every page of [from, to) of the page-aligned block at data is resident (all) or none
// is (!all); offsets in bytes, multiples of the page size.
inline bool pages_resident(const void* data, std::size_t from, std::size_t to, bool all = true) {
    std::vector<unsigned char> pages((to - from) / PAGE_BYTES);
    auto* start = static_cast<std::byte*>(const_cast<void*>(data)) + from;
    if (::mincore(start, to - from, pages.data()) != 0) {
        return false;
    }
    for (unsigned char page : pages) {
        if (((page & 1u) != 0) != all) {
            return false;
        }
    }
    return true;
}

} // namespace veska::test
