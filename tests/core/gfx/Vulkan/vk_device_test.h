#pragma once
// The start most device tests share: the process's backend under validation, its device and
// generic queue at hand. A subclass's SetUp calls this one and returns when device is still null
// (the test was skipped or the start failed).
#include <gtest/gtest.h>

#include <string_view>

#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_framebuffer.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/gfx_transfer.h"
#include "core/gfx/gfx_framebuffer_desc.h"
#include "core/gfx/gfx_window_system.h"
#include "core/gfx/gfx_window_init.h"
#include "core/thread/UTL_runloop.h"
#include "kit/vulkan_fixture.h"

namespace skv_test {

// A 2D texture description of the format and size.
inline gfx_texture_desc target_desc(gfx_render_surface_format format, int w, int h, gfx_texture_usage usage = 0)
{
	gfx_texture_desc d;
	d.format = format;
	d.width = w;
	d.height = h;
	d.usage = usage;
	return d;
}

// A framebuffer slot of the texture's description.
inline gfx_framebuffer_attachment_desc framebuffer_slot(const gfx_texture_desc& desc)
{
	gfx_framebuffer_attachment_desc slot;
	slot.texture_desc = desc;
	return slot;
}

class vk_device_test : public vulkan_test
{
protected:
	void SetUp() override
	{
		vulkan_test::SetUp();
		if (IsSkipped() || HasFatalFailure())
			return;
		const gfx_capability_report report = start();
		gfx_vk_logical_device* started = GFX_vk_get_device();
		ASSERT_NE(started, nullptr) << report.get_message();
		device = started;
		queue = device->get_generic_queue();
	}

	// The device's last start step runs once per process; later tests find it done.
	void bring_to_life()
	{
		if (!device->get_transfer_coordinator())
			device->come_to_life();
	}

	// Waits for the generic queue, then retires what finished.
	void drain()
	{
		queue->wait_idle();
		queue->complete_inflight_buffers();
	}

	// A graphics command buffer of the calling thread, begun.
	gfx_object_handle<gfx_vk_command_buffer> recording(std::string_view name)
	{
		auto cb = gfx_object_handle<gfx_vk_command_buffer>::adopt(
			static_cast<gfx_vk_command_buffer*>(device->create_command_buffer(gfx_queue_type_graphics, name).detach()));
		cb->begin();
		return cb;
	}

	// A framebuffer whose attachments have memory and whose views exist. Storage is given slot by
	// slot, so that the blocks later tests of the same device find do not depend on attachment
	// addresses (a storage provider visits them in address order).
	gfx_object_handle<gfx_vk_framebuffer> committed_framebuffer(const gfx_framebuffer_desc& desc)
	{
		auto fb = gfx_object_handle<gfx_vk_framebuffer>::adopt(new gfx_vk_framebuffer(device, "test fb", desc));
		for (int i = 0; i < gfx_vk_framebuffer::k_attachment_count; ++i)
			if (gfx_vk_framebuffer_attachment* attachment = fb->get_attachment(i))
				attachment->allocate_storage(nullptr);
		fb->build_framebuffer_chain();
		return fb;
	}

	gfx_vk_logical_device* device = nullptr;
	gfx_vk_queue* queue = nullptr;
};

// A device that has come to life with the window system open: the base of tests that map windows.
class vk_window_test : public vk_device_test
{
protected:
	void SetUp() override
	{
		vk_device_test::SetUp();
		if (!device)
			return;
		bring_to_life();
		GFX_window_init();
		ASSERT_NE(g_gfx_display, nullptr);
	}
};

// A device that has come to life, with its transfer coordinator; every test ends settled and with
// the resource pool's deletions done.
class vk_transfer_test : public vk_device_test
{
protected:
	void SetUp() override
	{
		vk_device_test::SetUp();
		if (!device)
			return;
		bring_to_life();
		coordinator = device->get_transfer_coordinator();
	}

	void TearDown() override
	{
		if (device)
		{
			settle();
			device->get_resource_pool()->clean_up();
		}
		vk_device_test::TearDown();
	}

	// Everything encoded so far is done and visible, and the main thread's share has run.
	void settle()
	{
		device->wait_idle();
		device->wait_idle();
		if (UTL_runloop_is_inited())
			UTL_runloop_drain();
	}

	gfx_transfer_coordinator* coordinator = nullptr;
};

} // namespace skv_test
