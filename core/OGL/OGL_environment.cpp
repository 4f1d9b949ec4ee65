#include "core/OGL/OGL_environment.h"

// Nothing draws yet, so there is no block to upload.
void OGL_environment_flush() {}
