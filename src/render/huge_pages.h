#pragma once

#include <cstddef>

namespace zorblax {

/** The size of a huge page on x86-64 and arm64, and the step in which
 *  map_huge_pages hands out memory. */
constexpr std::size_t kHugePageBytes = std::size_t{2} * 1024 * 1024;

/** Fresh zeroed memory of `bytes` rounded up to whole huge pages, aligned to a
 *  huge page and marked for the kernel to back with huge pages where it can,
 *  or nullptr. On a virtual machine a fault of a small page can cost more than
 *  computing its pixels; a huge page costs one fault for 512 of them. */
std::byte* map_huge_pages(std::size_t bytes);
/** Returns memory from map_huge_pages; `bytes` as asked for there. */
void unmap_huge_pages(std::byte* memory, std::size_t bytes);

/** Rounds `bytes` up to whole huge pages. */
constexpr std::size_t huge_page_round(std::size_t bytes) {
    return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

}  // namespace zorblax
