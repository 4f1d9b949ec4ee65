#pragma once
// Moved to the kit.
#include "kit/png_pixels.h"
