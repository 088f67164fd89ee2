// The engine's global frame counter and per-frame statistics. The frame loop is the only writer:
// each update adds one to VESTRA_FRAME_ID and sets the statistics back to 0. Transforms stamp their
// changes with the frame id and the scene compares those stamps. Plain statics, main thread only.
#pragma once

#include <cstdint>

extern int32_t VESTRA_FRAME_ID;
extern int32_t VESTRA_MULTIPLY_SKIPS;
extern int32_t VESTRA_MULTIPLY_TOTAL;
extern int32_t VESTRA_ARRAY_NEW_COUNT;
extern int32_t VESTRA_STATE_CHANGES;
