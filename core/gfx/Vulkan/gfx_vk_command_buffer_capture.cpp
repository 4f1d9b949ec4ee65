// What a command buffer tells an armed frame capture: after each pass and dispatch, the images it
// read and wrote. The entries are only built when a capture is armed.
#include "core/gfx/Vulkan/gfx_vk_command_buffer_capture.h"

#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_set_pool.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_utilities.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer_attachment.h"
#include "core/gfx/Vulkan/gfx_vk_image.h"

namespace {

typedef gfx_frame_capture_operation_desc::entry capture_entry;

// The last field is the list's size before the push, so a list filled by several calls keeps one
// running count: with two entries present, the next one gets 2.
void add(std::vector<capture_entry>& entries, gfx_bindable_image* image, bool read, bool written)
{
	entries.push_back({image, uint8_t(read), uint8_t(written), uint32_t(entries.size())});
}

} // namespace

// An entry is added for each attachment that has a format, even when its image is null, so callers
// without a framebuffer still get the load and store pattern.
std::vector<capture_entry> GFX_vk_render_pass_capture_entries(const gfx_render_pass_desc& desc,
	const std::function<gfx_bindable_image*(uint32_t)>& color_target, gfx_bindable_image* depth)
{
	std::vector<capture_entry> entries;
	for (uint32_t i = 0; i < gfx_max_color_attachments; ++i)
	{
		const gfx_render_pass_color_attachment& c = desc.color[i];
		// Attachments are taken as packed from index 0: with formats in slots 0 and 2 only, slot 2
		// is not listed.
		if (c.format == gfx_render_surface_format::none)
			break;
		add(entries, color_target(i), c.load_action == gfx_load_action_load, c.store_action != 0);
	}
	const gfx_render_pass_depth_attachment& d = desc.depth;
	// A format that passes both tests gives two entries for the same image, because each aspect
	// has its own load and store action. Depth cleared and stored with stencil loaded and not
	// stored gives read 0, written 1, then read 1, written 0.
	if (GFX_vk_is_depth_format(d.format))
		add(entries, depth, d.load_action == gfx_load_action_load, d.store_action != 0);
	if (GFX_vk_is_stencil_format(d.format))
		add(entries, depth, d.stencil_load_action == int32_t(gfx_load_action_load), d.stencil_store_action != 0);
	return entries;
}

std::vector<capture_entry> GFX_vk_rendering_capture_entries(const gfx_rendering_info& info)
{
	std::vector<capture_entry> entries;
	for (const gfx_rendering_attachment& c : info.color)
	{
		if (!c.image)
			break;
		add(entries, c.image, c.load_action == gfx_load_action_load, c.store_action != 0);
	}
	// Depth and stencil are tested separately, so a missing depth image does not hide the stencil
	// one.
	for (const gfx_rendering_attachment* a : {&info.depth, &info.stencil})
		if (a->image)
			add(entries, a->image, a->load_action == gfx_load_action_load, a->store_action != 0);
	return entries;
}

void GFX_vk_append_set_capture_entries(std::vector<capture_entry>& entries, const std::vector<gfx_binding_desc>& bindings,
	uint32_t set, const gfx_vk_descriptor_slot* slots)
{
	for (const gfx_binding_desc& b : bindings)
	{
		// The type test has to come before the cast below, since bound_object carries no type of
		// its own.
		if (b.set != set || (b.type != 1 && b.type != 3 && b.type != 4))
			continue;
		// first_element indexes the slots of the whole set: a binding with first_element 5 and
		// element_count 3 reads slots 5, 6 and 7. Elements with no object are skipped.
		for (uint32_t i = 0; i < b.element_count; ++i)
			if (auto* image = reinterpret_cast<gfx_bindable_image*>(slots[b.first_element + i].bound_object))
				add(entries, image, true, b.type == 4);
	}
}

void gfx_vk_command_buffer::offer_render_pass_capture(const gfx_render_pass_desc& desc, gfx_vk_framebuffer* fb)
{
	// The lambda holds its inputs by reference, so it must run before this method returns.
	produce_frame_capture_data([&] {
		gfx_frame_capture_operation_desc op;
		op.kind = gfx_frame_capture_render_pass;
		op.name = m_pass_name;
		// A multisampled colour attachment leaves its result in its resolve attachment.
		auto target = [fb](uint32_t i) -> gfx_bindable_image* { return fb ? fb->get_color_target(int(i)) : nullptr; };
		op.entries = GFX_vk_render_pass_capture_entries(desc, target,
			fb ? fb->get_attachment(gfx_vk_framebuffer::k_depth_index) : nullptr);
		return op;
	});
}

void gfx_vk_command_buffer::offer_rendering_capture(const gfx_rendering_info& info)
{
	produce_frame_capture_data([&] {
		gfx_frame_capture_operation_desc op;
		op.kind = gfx_frame_capture_render_pass;
		op.name = m_pass_name;
		op.entries = GFX_vk_rendering_capture_entries(info);
		return op;
	});
}

void gfx_vk_command_buffer::offer_dispatch_capture()
{
	produce_frame_capture_data([&] {
		gfx_frame_capture_operation_desc op;
		op.kind = gfx_frame_capture_compute;
		op.name = m_pass_name;
		// Descriptor-buffer records keep driver bytes only: their images cannot be named.
		if (m_uses_descriptor_buffers || !m_current_layout)
			return op;
		// Runs after bind_descriptor_sets in dispatch, so a generation of -1 here marks a set that
		// was not bound for this dispatch. The early return above still offers the operation, with
		// its name and no entries.
		for (uint32_t i = m_first_set; i < m_set_count && i < 4; ++i)
		{
			const gfx_vk_descriptor_set_wrapper* wrapper = m_bound_sets[i];
			if (m_bound_generations[i] == -1 || !wrapper || !wrapper->m_slots)
				continue;
			GFX_vk_append_set_capture_entries(op.entries, m_current_layout->get_desc().bindings, i, wrapper->m_slots);
		}
		return op;
	});
}
