// What every long read of the door (counting pages, searching documents,
// tallying the log) does between the blocks it reads, so that a caller
// sees it go on and a hang-up ends it soon.
#pragma once

#include <cstdint>

namespace door {

class LongRead {
  public:
    // spin: the spinner turns for an ANSI caller as the read goes on.
    explicit LongRead(bool spin);
    // After each block read: the spinner turned as often as for that many
    // pages passed (Animate draws every fifth), and the call serviced every
    // kBlocksPerService blocks, not once per page.
    void Block(int64_t pages);
    // One turn of the spinner for each block read.
    static constexpr int64_t kPagesPerTurn = 5;
    static constexpr int kBlocksPerService = 8;

  private:
    bool spin_;
    int blocks_ = 0;
};

}  // namespace door
