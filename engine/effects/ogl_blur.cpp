#include "engine/effects/ogl_blur.h"

void ogl_blur_init(UTL_continuation_group*) {}
