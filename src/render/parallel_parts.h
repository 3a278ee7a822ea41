#pragma once

#include <functional>

namespace zorblax {

/** How many parts a piece of work is worth splitting into: the number of
 *  processor cores (at least 1). */
int parallel_part_count();

/** Runs `work(0)` .. `work(parts - 1)` and returns when all have finished. The
 *  calling thread takes parts too; the others go to helper threads that are
 *  started once and kept, so their per-thread buffers stay warm from call to call. `work` must not call run_parallel_parts itself.
 *  Used for the short bursts of a redraw, which must finish within a frame. */
void run_parallel_parts(int parts, const std::function<void(int part)>& work);

}  // namespace zorblax
