// For the engines' tests only: the cases run on both loop widths.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace engine {

// The portable loops (true) or the widest this processor runs (false).
inline auto EveryLoops() { return ::testing::Bool(); }

inline std::string LoopsName(const ::testing::TestParamInfo<bool>& i) {
    return i.param ? "Portable" : "Widest";
}

}  // namespace engine
