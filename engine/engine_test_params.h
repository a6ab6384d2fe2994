// For the engines' tests only: the cases that run on both loop widths, with
// the work whole and in three parts side by side.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>

namespace engine {

// The portable loops (or the widest), and the parts the work is cut into
// (0: as its size and the processors call for).
using LoopsAndParts = std::tuple<bool, int>;

inline auto EveryLoopsAndParts() {
    return ::testing::Combine(::testing::Values(false, true), ::testing::Values(0, 3));
}

inline std::string LoopsAndPartsName(const ::testing::TestParamInfo<LoopsAndParts>& i) {
    return std::string(std::get<0>(i.param) ? "Portable" : "Widest") +
           (std::get<1>(i.param) ? "InParts" : "Whole");
}

}  // namespace engine
