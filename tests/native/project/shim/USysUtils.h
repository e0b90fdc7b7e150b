// The native (sanitizer, fuzzing) build sees only the portable core of the platform layer.
#pragma once

#include "UStrCore.h"
#include "USysCore.h"
