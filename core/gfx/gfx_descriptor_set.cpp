/*
 * Looks up the bindings of a shader layout, picks those of one set for an update template, and
 * lets descriptor sets be written and bound through such templates. A layout makes a template
 * through its module's device, and the template keeps its own copies of the matching bindings. A
 * streaming set then goes through write_descriptor_set, which calls the template only when needed,
 * and bind, which records the set itself into the command buffer.
 */
#include "core/gfx/gfx_descriptor_set.h"

#include <cstring>

#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_command.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_shader_module.h"

const gfx_binding_desc* gfx_descriptor_set_layout::lookup_binding_desc(std::string_view name) const
{
	for (const gfx_binding_desc& b : m_desc.bindings)
		if (b.name == name)
			return &b;
	return nullptr;
}

const gfx_binding_desc* gfx_descriptor_set_layout::lookup_binding_desc(uint32_t set, uint32_t slot) const
{
	for (const gfx_binding_desc& b : m_desc.bindings)
		if (b.set == set && b.slot == slot)
			return &b;
	return nullptr;
}

// An empty handle comes back before the module is looked at, so a layout without a module can
// still be asked about a set that has no bindings.
gfx_object_handle<gfx_descriptor_set_update_template> gfx_descriptor_set_layout::create_update_template_for_set(
	uint32_t set)
{
	gfx_descriptor_set_update_template_desc desc;
	desc.flag = 0;
	desc.set = set;
	for (const gfx_binding_desc& b : m_desc.bindings)
		if (b.set == set)
			desc.entries.push_back({b.slot, 0});
	if (desc.entries.empty())
		return {};
	GFX_ASSERT(m_module && m_module->get_device());
	return m_module->get_device()->create_descriptor_set_update_template(this, desc);
}

gfx_descriptor_set_update_template::gfx_descriptor_set_update_template(gfx_descriptor_set_layout* layout,
	const gfx_descriptor_set_update_template_desc& desc)
	: gfx_object("gfx_descriptor_set_update_template"), m_layout(layout), m_flag(desc.flag), m_set(desc.set),
	  m_entries(desc.entries)
{
	// The outer loop runs over the layout, so entries for slots 3 and 1 yield bindings 1 and 3.
	// The break keeps a slot named twice from adding its binding twice, and an entry whose slot
	// the layout lacks adds nothing.
	for (const gfx_binding_desc& b : layout->m_desc.bindings)
	{
		if (b.set != m_set)
			continue;
		for (const auto& e : m_entries)
		{
			if (e.slot == b.slot)
			{
				m_bindings.push_back(b);
				break;
			}
		}
	}
}

void gfx_descriptor_set_update_template::set_descriptor_set_handle(gfx_descriptor_set* set, uint64_t handle)
{
	set->set_handle(handle);
}

gfx_command_buffer* gfx_descriptor_set_streaming::get_command_buffer()
{
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	return device ? device->get_active_command_buffer() : nullptr;
}

void gfx_descriptor_set_streaming::write_descriptor_set(gfx_command_buffer* cb,
	const gfx_descriptor_set_pipeline_layout* layout, const void* data, uint32_t set)
{
	GFX_ASSERT(set < 4);
	gfx_descriptor_set_update_template* update = layout->m_templates[set].get();
	GFX_ASSERT(update);
	const uint64_t generation = cb->get_generation();
	// The generation is compared first, so a set last written for an older generation is rewritten
	// without asking the template whether its contents match.
	if (m_generation >= generation && update->can_reuse_descriptor_set(this, data))
		return;
	update->write_descriptor_set(this, data);
	m_generation = generation;
}

void gfx_descriptor_set_streaming::bind(gfx_command_buffer* cb, const gfx_descriptor_set_pipeline_layout*)
{
	gfx_command_bind_descriptor_set record;
	// Clears padding and any field not set below, because the record is encoded as sizeof(record)
	// raw bytes.
	std::memset(static_cast<void*>(&record), 0, sizeof(record));
	record.opcode = gfx_op_bind_descriptor_set;
	record.set = this;
	cb->encode_command(record, sizeof(record));
}

gfx_descriptor_set_static::gfx_descriptor_set_static(gfx_logical_device* device, gfx_descriptor_set_layout* layout,
	uint32_t set)
	: gfx_descriptor_set(device ? device->get_root_queue() : nullptr, 1), gfx_resource(device, ""), m_layout(layout),
	  m_set(set)
{
}
