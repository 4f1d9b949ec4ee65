/*
 * Draws coloured shapes through recorded commands and reads single window pixels back from the X
 * server. A test gets its shader from coloured_shader, passes it to draw_coloured while recording
 * a frame, and checks the result with screen_pixel once the frame is presented.
 */
#include "kit/window_pixels.h"

#include <chrono>
#include <thread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_shader_module.h"
#include "core/gfx/Vulkan/gfx_vk_window_x11.h"
#include "core/gfx/gfx_window_system.h"

namespace skv_test {

// Returns the last value read even when the time runs out, so a failing test can show the actual
// colour. A window that is not an X window, or a missing image, gives 0.
uint32_t screen_pixel(skyvane_window* w, int x, int y, uint32_t expected, int tolerance)
{
	auto* x11 = dynamic_cast<gfx_window_x11*>(w->m_window.get());
	if (!x11)
		return 0;
	const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
	uint32_t value = 0;
	do
	{
		XSync(g_gfx_display, False);
		// The image is a single pixel taken at (x, y), so it is read at (0, 0) below.
		XImage* image = XGetImage(g_gfx_display, x11->get_handle(), x, y, 1, 1, AllPlanes, ZPixmap);
		if (!image)
			return 0;
		value = uint32_t(XGetPixel(image, 0, 0)) & 0xffffff;
		XDestroyImage(image);
		if (near_colour(value, expected, tolerance))
			break;
		std::this_thread::yield();
	} while (std::chrono::steady_clock::now() < until);
	return value;
}

gfx_shader* coloured_shader(gfx_logical_device* device, gfx_render_pass* pass, const char* name,
	const std::array<unsigned char, 16>& digest, gfx_shader_module*& module)
{
	if (!module)
	{
		gfx_shader_module_desc module_desc;
		module_desc.name = name;
		module_desc.expected_mapping_digest = digest;
		module_desc.stages = {1, 2};
		// Detaching leaves the caller's pointer holding the reference, so the module outlives this
		// call and is reused by the next one.
		module = GFX_vk_create_shader_module(static_cast<gfx_vk_logical_device*>(device), module_desc, nullptr).detach();
	}
	gfx_graphics_pipeline_desc state;
	state.set(gfx_graphics_pipeline_desc::f_primitive_type, gfx_prim_triangles);
	state.set(gfx_graphics_pipeline_desc::f_color_mask, gfx_color_mask_rgba);
	// The vertex components go into the upper 32 bits of the key, beside the primitive type and
	// colour mask set above.
	state.value |= uint64_t(gfx_v3_c4.components().value) << 32;
	// Pipelines are built before the lookup, with the same pass and an equally empty
	// specialization.
	static_cast<gfx_vk_shader_module*>(module)->build_pipelines_SYNC(state, pass, gfx_shader_specialization_info{});
	return module->get_shader(gfx_shader_specialization_info{}, pass);
}

void draw_coloured(gfx_command_buffer* cb, gfx_shader* shader, gfx_memory_ref vertices, gfx_primitive_type primitive,
	uint32_t count)
{
	encode_record(cb, gfx_op_blend_enable, gfx_command_set_blend_enabled{});
	encode_record(cb, gfx_op_cull_enable, gfx_command_set_cull_enabled{});
	gfx_command_bind_shader bind{};
	bind.shader = shader;
	encode_record(cb, gfx_op_bind_shader, bind);
	gfx_command_bind_vertices bound{};
	bound.format = gfx_v3_c4;
	bound.vertices = vertices;
	encode_record(cb, gfx_op_bind_vertices, bound);
	gfx_command_draw draw{};
	draw.primitive = primitive;
	draw.vertex_count = count;
	draw.instance_count = 1;
	encode_record(cb, gfx_op_draw, draw);
}

} // namespace skv_test
