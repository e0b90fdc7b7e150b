// The native (sanitizer) build sees only the portable core of the platform layer.
#pragma once

#include "USysCore.h"
