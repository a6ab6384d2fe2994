// The graphics question and the title screen, at the start of a call.
#pragma once

namespace door {

void AskGraph();
void TitleScreen();

}  // namespace door
