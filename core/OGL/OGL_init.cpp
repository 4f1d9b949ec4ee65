#include "core/OGL/OGL_init.h"
