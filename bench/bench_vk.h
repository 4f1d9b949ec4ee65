#pragma once
// What the GPU benchmarks share: the process's device started through the test kit (without
// validation, which would dominate the timing) and an offscreen rgba8 target to record into.
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/Vulkan/gfx_vk_render_pass.h"
#include "core/gfx/gfx_framebuffer_desc.h"
#include "core/thread/UTL_runloop.h"
#include "kit/command_line.h"

namespace skv_bench {

// The device, started and come to life on first use; null without a Vulkan driver.
inline gfx_vk_logical_device* start_device()
{
	static gfx_vk_logical_device* device = [] {
		if (GFX_vk_volk_init() != VK_SUCCESS)
			return static_cast<gfx_vk_logical_device*>(nullptr);
		skv_test::set_command_line({"--force_run", "--gfx_failure_is_an_option"});
		GFX_VK_init();
		gfx_vk_logical_device* d = GFX_vk_get_device();
		if (d && !d->get_transfer_coordinator())
			d->come_to_life();
		return d;
	}();
	return device;
}

// An offscreen rgba8 pass and framebuffer of one size.
struct target
{
	gfx_object_handle<gfx_render_pass> pass;
	gfx_object_handle<gfx_framebuffer> fb;

	void make(gfx_vk_logical_device* device, int width, int height)
	{
		gfx_render_pass_desc desc;
		desc.color[0] = {gfx_render_surface_format::rgba8, 1, 2, 0, 0};
		pass = device->create_render_pass(desc, "bench pass");
		gfx_texture_desc texture;
		texture.format = gfx_render_surface_format::rgba8;
		texture.width = width;
		texture.height = height;
		texture.usage = gfx_texusage_render_target;
		gfx_framebuffer_desc fb_desc;
		fb_desc.color(0).texture_desc = texture;
		gfx_object_handle<gfx_storage_provider> provider = device->create_storage_provider();
		fb = device->create_framebuffer(fb_desc, provider.get(), "bench fb");
		provider->commit_now_or_fail();
	}

	// A command buffer of the device's, begun, pushed and inside the pass.
	gfx_object_handle<gfx_vk_command_buffer> begin(gfx_vk_logical_device* device) const
	{
		auto cb = gfx_object_handle<gfx_vk_command_buffer>::adopt(static_cast<gfx_vk_command_buffer*>(
			device->create_command_buffer(gfx_queue_type_graphics, "bench").detach()));
		cb->begin();
		device->push_command_buffer(cb.get());
		cb->begin_render_pass(pass.get(), fb.get(), gfx_render_pass_begin_desc{}, "bench pass");
		return cb;
	}

	// Ends the pass, submits and waits for the queue. With next_frame the device also starts a
	// new frame, so what was streamed into this one is retired.
	static void finish(gfx_vk_logical_device* device, gfx_vk_command_buffer* cb, bool next_frame)
	{
		gfx_command_end_render_pass end{};
		end.opcode = gfx_op_end_render_pass;
		cb->encode_command(end, sizeof(end));
		cb->pop_marker();
		device->pop_command_buffer();
		cb->end();
		cb->submit();
		device->get_generic_queue()->wait_idle();
		device->get_generic_queue()->complete_inflight_buffers();
		if (next_frame)
		{
			device->mark_end_of_frame();
			device->mark_start_of_frame(nullptr);
		}
		UTL_runloop_drain();
	}
};

} // namespace skv_bench
