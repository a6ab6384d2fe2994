/*
 * Paces the spinner and call servicing by blocks read.
 */
#include "door/long_read.h"

#include "door/pages.h"
#include "kit/kit.h"

namespace door {

LongRead::LongRead(bool spin) : spin_(spin && kit::Ansi()) {}

// The count rises first, so od_kernel runs at blocks 8, 16, 24.
void LongRead::Block(int64_t pages) {
    if (spin_) AnimatePages(pages);
    if (++blocks_ % kBlocksPerService == 0) od_kernel();
}

}  // namespace door
