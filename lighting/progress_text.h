// The words in which both programs tell how far a lighting run is: the
// dialog's progress window and the command line's progress line say the
// same thing the same way.
#pragma once

#include <string>

#include "lighting/light_rooms.h"

namespace vesmarel {

// "41 % of 32,767 statics": the share of the statics handed over so far
// that are lit.
std::string staticsShareText(const LightingProgress& progress);

// "room 3 of 12, 41 % of 32,767 statics, about 6 s left" after `seconds` of
// the run: which room is being lit when there are several (counting from 1
// the rooms begun), the share of the statics lit, and the time left at the
// pace so far once some but not all are lit.
std::string lightingProgressText(const LightingProgress& progress, double seconds);

}  // namespace vesmarel
