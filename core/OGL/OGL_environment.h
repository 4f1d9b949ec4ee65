#pragma once
// The environment uniform block (colour table and other per-frame values) that draws read.

// Makes the current environment, colour table included, visible to the next draws.
void OGL_environment_flush();

class gfx_buffer_streaming;
// The environment block draws bind; null until the owner of the block installs it.
gfx_buffer_streaming* OGL_environment_get_ubo();
void OGL_environment_set_ubo(gfx_buffer_streaming* buffer);
