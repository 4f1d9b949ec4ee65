#pragma once
// Pieces every pass of the drawing layer needs to set up its shaders and record its work.
#include "core/gfx/gfx_command.h"
#include "core/gfx/gfx_command_buffer.h"

class gfx_shader_module;
struct gfx_shader_module_desc;

// Made by the calling thread's device, which must make shader modules. Lives as long as the
// process: recorded command buffers may still use its pipelines.
gfx_shader_module* OGL_create_shader_module(const gfx_shader_module_desc& desc);

// Encodes record into cb under op.
template <class R>
void OGL_encode(gfx_command_buffer* cb, gfx_opcode op, R record)
{
	record.opcode = op;
	cb->encode_command(record, sizeof(record));
}
