#include "render/tile_memory.h"

#include "render/huge_pages.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace zorblax {

namespace {

constexpr std::size_t kSlabBytes = kHugePageBytes;
/** Fully free slabs kept rather than returned (12 MiB, more than the tiles of a
 *  full-screen canvas at device pixel ratio 2), so that a zoom step, which frees
 *  one view's tiles and then fills the next, does not give back and fetch again. */
constexpr int kSpareSlabs = 6;
constexpr std::size_t kAlign = 64;

/** What the first block of every slab holds: whose slab it is. */
struct SlabHeader {
    TileMemory* owner;
};

std::byte* slab_of(const std::byte* block) {
    return reinterpret_cast<std::byte*>(reinterpret_cast<std::uintptr_t>(block) & ~(kSlabBytes - 1));
}

}  // namespace

TileMemory::TileMemory(std::size_t block_bytes)
    : block_bytes_((std::max(block_bytes, sizeof(SlabHeader)) + kAlign - 1) / kAlign * kAlign) {}

TileMemory::~TileMemory() {
    for (const Slab& slab : slabs_) unmap_huge_pages(slab.base, kSlabBytes);
}

std::size_t TileMemory::slab_count() const {
    std::lock_guard lock(mutex_);
    return slabs_.size();
}

QImage TileMemory::image(QSize size, QImage::Format format) {
    const int depth = QImage::toPixelFormat(format).bitsPerPixel() / 8;
    const qsizetype line = static_cast<qsizetype>(size.width()) * depth;
    const auto bytes = static_cast<std::size_t>(line) * std::max(size.height(), 0);
    // The slab's first block holds its header, so a block must leave room for a second.
    std::byte* block = bytes <= block_bytes_ && 2 * block_bytes_ <= kSlabBytes && depth > 0 ? take() : nullptr;
    if (block == nullptr) return QImage(size, format);
    return QImage(reinterpret_cast<uchar*>(block), size.width(), size.height(), line, format, &TileMemory::release, block);
}

std::byte* TileMemory::take() {
    std::lock_guard lock(mutex_);
    // The fullest slab with room first, so that the emptier ones can drain and go back.
    Slab* best = nullptr;
    for (Slab& slab : slabs_) {
        if (!slab.free.empty() && (best == nullptr || slab.used > best->used)) best = &slab;
    }
    if (best == nullptr) {
        std::byte* base = map_huge_pages(kSlabBytes);
        if (base == nullptr) return nullptr;
        new (base) SlabHeader{this};
        Slab slab{base, {}, 0};
        const std::size_t blocks = kSlabBytes / block_bytes_;
        slab.free.reserve(blocks - 1);
        for (std::size_t i = blocks - 1; i >= 1; --i) slab.free.push_back(base + i * block_bytes_);
        slabs_.push_back(std::move(slab));
        best = &slabs_.back();
    }
    std::byte* block = best->free.back();
    best->free.pop_back();
    ++best->used;
    return block;
}

void TileMemory::give_back(std::byte* block) {
    std::lock_guard lock(mutex_);
    std::byte* base = slab_of(block);
    const auto it = std::find_if(slabs_.begin(), slabs_.end(), [&](const Slab& slab) { return slab.base == base; });
    if (it == slabs_.end()) return;
    it->free.push_back(block);
    if (--it->used > 0) return;
    const auto spare = std::count_if(slabs_.begin(), slabs_.end(), [](const Slab& slab) { return slab.used == 0; });
    if (spare <= kSpareSlabs) return;
    unmap_huge_pages(it->base, kSlabBytes);
    slabs_.erase(it);
}

void TileMemory::release(void* info) {
    auto* block = static_cast<std::byte*>(info);
    reinterpret_cast<SlabHeader*>(slab_of(block))->owner->give_back(block);
}

}  // namespace zorblax
