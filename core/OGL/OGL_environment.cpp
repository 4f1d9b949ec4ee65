#include "core/OGL/OGL_environment.h"

// Nothing draws yet, so there is no block to upload.
void OGL_environment_flush() {}

namespace {
gfx_buffer_streaming* s_environment_ubo = nullptr;
}

gfx_buffer_streaming* OGL_environment_get_ubo()
{
	return s_environment_ubo;
}

void OGL_environment_set_ubo(gfx_buffer_streaming* buffer)
{
	s_environment_ubo = buffer;
}
