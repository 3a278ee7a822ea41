#include "render/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace zorblax {

std::byte* map_huge_pages(std::size_t bytes) {
    const std::size_t size = huge_page_round(bytes);
    if (size == 0) return nullptr;
    // Map one huge page more than needed and trim both ends to the alignment.
    void* raw = mmap(nullptr, size + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    const std::uintptr_t end = start + size + kHugePageBytes;
    if (aligned > start) munmap(raw, aligned - start);
    if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
    auto* memory = reinterpret_cast<std::byte*>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(memory, size, MADV_HUGEPAGE);  // a hint: without huge pages it still works
#endif
    return memory;
}

void unmap_huge_pages(std::byte* memory, std::size_t bytes) {
    if (memory != nullptr) munmap(memory, huge_page_round(bytes));
}

}  // namespace zorblax
