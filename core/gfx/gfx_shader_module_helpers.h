#pragma once
// The steps every user of a built-in shader module repeats: making the module once for the
// process, asking for its compute pipelines and encoding the records that bind and run them.
#include <cstdint>
#include <utility>
#include <vector>

#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_command.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/thread/UTL_continuation.h"

// Made by the thread's device and never destroyed: recorded command buffers may still use its
// pipelines.
inline gfx_shader_module* GFX_create_process_shader_module(const gfx_shader_module_desc& desc)
{
	return gfx_logical_device::get_tls_device()->create_shader_module(desc, nullptr).detach();
}

// One compute pipeline build, for the option values in module order, counted in group.
inline void GFX_request_compute_pipelines(gfx_shader_module* module, UTL_continuation_group* group,
	std::vector<uint32_t> values)
{
	gfx_shader_specialization_info info;
	info.specializations = std::move(values);
	module->build_compute_pipelines(nullptr, info, UTL_continuation(group));
}

// The record with its type's opcode set, encoded into cb.
template <class R>
void GFX_encode_record(gfx_command_buffer* cb, R record)
{
	record.opcode = R::k_opcode;
	cb->encode_command(record, sizeof(record));
}
