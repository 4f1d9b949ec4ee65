#pragma once
// A memory controller over a fake device for the controller and budget tests: the device as the
// controller sees it, a controller whose handler and defragmentation a test can hold, and a rig
// with the pool and run loop of a frame loop around them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/thread/UTL_continuation.h"
#include "core/ui/alert.h"
#include "kit/death.h"
#include "kit/frame_loop.h"
#include "kit/vulkan_fixture.h"
#include "vk_memory_fakes.h"

namespace skv_test {

// The device as the controller sees it, over a fake device's memory layout.
class fake_memory_source : public gfx_vk_memory_source
{
public:
	explicit fake_memory_source(fake_vk_device& device) : m_fake(device) {}

	VkDevice get_device() override { return m_fake.create_info().device; }
	void get_memory_properties(VkPhysicalDeviceMemoryProperties* out) override
	{
		m_fake.functions().vkGetPhysicalDeviceMemoryProperties(VK_NULL_HANDLE, out);
	}
	uint32_t get_api_version() override { return api_version; }
	VkResult create_allocator(VmaAllocatorCreateInfo& info, VmaAllocator* out) override
	{
		seen = info;
		seen_limits.assign(info.pHeapSizeLimit, info.pHeapSizeLimit + m_fake.layout.heaps.size());
		VmaAllocatorCreateInfo real = m_fake.create_info(info.flags);
		const VmaVulkanFunctions functions = m_fake.functions();
		real.pVulkanFunctions = &functions;
		real.pHeapSizeLimit = info.pHeapSizeLimit;
		VmaAllocator inner = VK_NULL_HANDLE;
		const VkResult res = vmaCreateAllocator(&real, &inner);
		if (res != VK_SUCCESS)
			return res;
		allocator = new fake_vma_allocator(inner);
		*out = allocator;
		return VK_SUCCESS;
	}
	bool has_extension_enabled(const char* name) override
	{
		return std::find(extensions.begin(), extensions.end(), name) != extensions.end();
	}
	bool uses_buffer_device_address() override { return buffer_device_address; }
	bool has_pageable_device_local_memory() override { return pageable; }
	bool has_sparse_bindings() override { return sparse; }
	uint64_t get_sparse_page_size() override { return sparse_page; }
	uint64_t get_max_allocation_size() override { return max_allocation; }
	void flush_sparse_binds() override {}
	void wait_idle() override { ++wait_idles; }
	bool is_idle() override { return true; }

	uint32_t api_version = VK_API_VERSION_1_3;
	std::vector<std::string> extensions;
	bool buffer_device_address = false;
	bool pageable = false;
	bool sparse = false;
	uint64_t sparse_page = 65536;
	uint64_t max_allocation = UINT64_MAX;
	int wait_idles = 0;
	VmaAllocatorCreateInfo seen{};
	std::vector<VkDeviceSize> seen_limits;
	fake_vma_allocator* allocator = nullptr;

private:
	fake_vk_device& m_fake;
};

// Lets a test drive the pending queue itself and keep a defragmentation running.
class test_memory_controller : public gfx_vk_memory_controller
{
public:
	using gfx_vk_memory_controller::gfx_vk_memory_controller;

	int do_it() override
	{
		++handler_runs;
		if (hold_handler)
		{
			UTL_spin_locker lock(m_lock);
			m_handler_queued = false;
			return 0;
		}
		return gfx_vk_memory_controller::do_it();
	}
	void run_defragmentation() override
	{
		++defragmentations;
		if (!keep_defragmenting)
			gfx_vk_memory_controller::run_defragmentation();
	}

	void fill_defragmenter(gfx_vk_memory_defragmenter* defragmenter) override
	{
		if (fill)
			fill(defragmenter);
		else
			gfx_vk_memory_controller::fill_defragmenter(defragmenter);
	}

	void enqueue(gfx_vk_memory_request request)
	{
		UTL_spin_locker lock(m_lock);
		enqueue_request(std::move(request));
	}
	// One turn of the handler: the front request is tried, its callback runs after the lock.
	bool serve_one()
	{
		UTL_continuable done;
		UTL_spin_lock(m_lock);
		const bool served = handle_one_pending_allocation(&done);
		UTL_spin_unlock(m_lock);
		done.signal();
		return served;
	}

	std::atomic<bool> hold_handler{false};
	bool keep_defragmenting = false;
	// Stands in for the resource pool's filling (on a pool worker).
	std::function<void(gfx_vk_memory_defragmenter*)> fill;
	std::atomic<int> handler_runs{0};
	int defragmentations = 0;
};

// A controller over a made-up device; the pool and run loop of a frame loop around it.
struct memory_controller_rig
{
	explicit memory_controller_rig(fake_memory_layout layout,
		const std::function<void(fake_memory_source&)>& setup = {}, std::vector<const char*> options = {})
		: device(std::move(layout))
	{
		set_command_line(std::move(options));
		auto owned = std::make_unique<fake_memory_source>(device);
		source = owned.get();
		if (setup)
			setup(*source);
		controller = std::make_unique<test_memory_controller>(std::move(owned));
		set_command_line({});
	}
	~memory_controller_rig()
	{
		controller->set_defragment_forever(false);
		EXPECT_TRUE(settle_defragmentation());
		EXPECT_TRUE(frame_loop::wait_pool_idle());
		controller.reset();
	}

	// Runs the pool and the main loop until no defragmentation is running. The bound is generous:
	// on a loaded machine the pool's worker may wait long for a core, and frames cost little.
	bool settle_defragmentation(int max_frames = 20000)
	{
		return loop.frames_until([&] { return !controller->is_defragmenting() && frame_loop::wait_pool_idle(); },
			max_frames);
	}

	frame_loop loop{1, 0};
	fake_vk_device device;
	fake_memory_source* source = nullptr;
	std::unique_ptr<test_memory_controller> controller;
};

// Alerts on standard error, where death tests see them, with the log alongside.
inline void memory_alerts_to_stderr()
{
	show_alerts_on_stderr();
	MACIBM_set_alert_sink([](const MACIBM_alert_record& r) {
		std::fprintf(stderr, "alert %d;%s;%s;%s;%s\n", r.mode, r.text[0].c_str(), r.text[1].c_str(),
			r.text[2].c_str(), r.text[3].c_str());
	});
}

} // namespace skv_test
