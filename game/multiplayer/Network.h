// The game reaches the two-player session through the engine's facade.
#pragma once

#include "vuz/networkenet/Network.h"
