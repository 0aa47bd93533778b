// Numbered work spread over a small pool of threads and taken back in order: every item goes
// through the stages one after the other, on whichever worker is free (a free worker takes, of
// the items that can go on, the one whose next stage comes earliest, the lowest such item), and
// is handed to the caller's `finish` on the calling thread in item order as soon as it and every
// item before it are through. Only a window of items is in flight at a time, so the memory held grows with the
// pool, not with the number of items.
#pragma once

#include <functional>
#include <vector>

namespace animora {

struct TPipelineStage {
    // Does this stage's work on `item`. `slot` (0 .. window - 1) is the same for an item in all
    // of its stages and is never shared by two items in flight, so a stage may keep buffers per
    // slot and reuse them for the items that come later in that slot.
    std::function<void(int item, int slot)> Run;
    // True for a stage that items pass one at a time and in item order (say, one that carries
    // state from each item to the next); the others run for several items at once.
    bool Ordered = false;
};

// The number of workers that keeps busy every CPU this process may use (at least 1), or the
// number ANIMORA_THREADS gives (FindWorkerCount in platform/cpus.h).
int DefaultWorkerCount();

// Runs items 0 .. count - 1 through `stages` on `workers` threads (DefaultWorkerCount() for 0 or
// less; never more threads than items) with at most `window` items started and not yet finished
// (at least 1; 0 or less: twice the workers), then calls `finish(item, slot)` for each on the
// calling thread, in item order. The calling thread only finishes; the stages run on the workers,
// which take no asynchronous signals (they are left to the calling thread).
//
// A failure is reported as the same work done one item after another would report it: when a
// stage throws for item i, no item after i is started any more, the items before i are still
// finished, and then the exception passes on to the caller. An exception from `finish` stops all
// work at once and passes on. Either way every worker has ended before this returns or throws.
void RunOrderedPipeline(int count, const std::vector<TPipelineStage>& stages,
                        const std::function<void(int item, int slot)>& finish, int workers = 0, int window = 0);

} // namespace animora
