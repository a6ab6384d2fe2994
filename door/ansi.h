// ANSI pictures.
#pragma once

#include <cstdint>

namespace door {

// An ANSI picture (filenum[position]) sent whole, then the offer to
// download it.
void ShowAnsi(int16_t position);

}  // namespace door
