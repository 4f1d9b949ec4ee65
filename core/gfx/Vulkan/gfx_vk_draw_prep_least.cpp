// Least draw preparation until the draw-state side lands: barriers out, topology tracked,
// viewports and scissors sent. No pipeline or descriptor work.
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_command_decode.h"
#include "core/gfx/Vulkan/gfx_vk_draw_state.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"

// Runs before a draw and sends only what has changed. Barriers go out first, a new primitive type
// marks both the topology and the pipeline dirty, and viewports follow when their dirty bit is
// set. sync_viewport clears that bit, so later draws skip the work until something sets it again.
bool gfx_vk_command_buffer::prep_drawing(uint32_t primitive, gfx_vk_draw_checkpoint*)
{
	flush_barriers();
	if (m_pipeline_desc.get(gfx_graphics_pipeline_desc::f_primitive_type) != primitive)
	{
		m_pipeline_desc.set(gfx_graphics_pipeline_desc::f_primitive_type, primitive);
		m_dynamic_dirty |= gfx_vk_dirty_topology;
		m_pipeline_dirty = true;
	}
	if (m_dynamic_dirty & gfx_vk_dirty_viewport)
		sync_viewport();
	return true;
}

void gfx_vk_command_buffer::sync_viewport()
{
	std::vector<gfx_vk_tracked_viewport> viewports;
	for (const gfx_viewport& v : m_viewports)
		viewports.push_back({float(v.x), float(v.y), float(v.width), float(v.height), v.min_depth, v.max_depth});
	std::vector<gfx_vk_tracked_scissor> scissors;
	for (const gfx_rect& r : m_scissors)
		scissors.push_back({r.x, r.y, int32_t(r.width), int32_t(r.height)});
	// The counts sent below come from this result, not from the tracked lists, because a lone
	// viewport may be doubled. Empty lists send nothing, as Vulkan requires a count above zero.
	const gfx_vk_viewport_state state =
		GFX_vk_viewport_state(viewports, scissors, m_scissor_enabled, m_flip_y, get_vk_device()->m_viewport_arrays);
	if (!state.viewports.empty())
		vkCmdSetViewport(m_command_buffer, 0, uint32_t(state.viewports.size()), state.viewports.data());
	if (!state.scissors.empty())
		vkCmdSetScissor(m_command_buffer, 0, uint32_t(state.scissors.size()), state.scissors.data());
	m_dynamic_dirty &= ~gfx_vk_dirty_viewport;
}
