#pragma once

#include <QImage>
#include <QSize>

#include <cstddef>
#include <mutex>
#include <vector>

namespace zorblax {

/** Memory for many small images of one size (the viewer's tiles), carved out of
 *  2 MiB slabs that the kernel may back with huge pages. A freshly allocated
 *  small image costs a page fault for every 4 KiB on first touch, which on a
 *  virtual machine can cost more than resampling its pixels; a slab costs one.
 *  A slab whose blocks are all free goes back to the system, except for a
 *  few kept for the next burst.
 *
 *  Thread-safe. Images may outlive the TileMemory that made them only if it is
 *  never destroyed, which is how ZoomTiles uses one. */
class TileMemory {
public:
    /** Blocks of `block_bytes` (rounded up to 64 bytes), at most a slab. */
    explicit TileMemory(std::size_t block_bytes);
    ~TileMemory();
    TileMemory(const TileMemory&) = delete;
    TileMemory& operator=(const TileMemory&) = delete;

    /** A new image (pixels not set) whose lines are `size.width()` pixels apart
     *  in a block of this memory; a plain QImage when it does not fit a block. */
    QImage image(QSize size, QImage::Format format);

    std::size_t slab_count() const;

private:
    struct Slab {
        std::byte* base;
        std::vector<std::byte*> free;
        int used = 0;
    };

    std::byte* take();
    void give_back(std::byte* block);
    static void release(void* info);

    std::size_t block_bytes_;
    mutable std::mutex mutex_;
    std::vector<Slab> slabs_;
};

}  // namespace zorblax
