#pragma once
// Down-sampling of a mip chain on the GPU: each level of the destination from the one above it
// in the source, recorded as compute work on the command buffer.
class gfx_command_buffer;
class gfx_texture_mip_tree;

// Records nothing yet: the down-sampling kernels come with the 2D drawing layer's compute
// shaders, and nothing this program draws reads the lower levels.
void OGL_minify(gfx_command_buffer* cb, gfx_texture_mip_tree* source, gfx_texture_mip_tree* destination, int mode,
	int count);
