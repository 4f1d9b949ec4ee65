// Buffers, streaming chunks, images and transfers on Mesa's software driver under the validation
// layers. The driver is a CPU device with one queue family, so GPU-only static buffers take the
// staged road and the asynchronous transfer pipe records on the root queue, acquire included.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_buffer_allocator.h"
#include "core/gfx/Vulkan/gfx_vk_command_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_image.h"
#include "core/gfx/Vulkan/gfx_vk_instance.h"
#include "core/gfx/Vulkan/gfx_vk_logical_device.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/Vulkan/gfx_vk_physical_device.h"
#include "core/gfx/Vulkan/gfx_vk_queue.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/Vulkan/gfx_vk_transfer.h"
#include "core/thread/UTL_runloop.h"
#include "kit/death.h"
#include "kit/runloop_owner.h"
#include "kit/vulkan_fixture.h"
#include "vk_memory_fakes.h"

namespace {

using fmt = gfx_render_surface_format;

// Each test gets a started device, a running main run loop and a transfer coordinator of its own,
// installed on the device so that buffer uploads go through it. Tests record work, call step or
// settle to push it through the GPU, then look at host memory or at the tracked state.
class VkResourcesLavapipe : public skv_test::vulkan_test
{
protected:
	void SetUp() override
	{
		vulkan_test::SetUp();
		// A skip or a fatal failure inside the base SetUp merely returns from that function, so it
		// has to be checked here before the device is used.
		if (IsSkipped() || HasFatalFailure())
			return;
		const gfx_capability_report report = start();
		device = GFX_vk_get_device();
		// On failure device stays null, and TearDown relies on that to leave out the device work.
		ASSERT_NE(device, nullptr) << report.get_message();
		runloop.start();
		coordinator = std::make_unique<gfx_vk_transfer_coordinator>(device, device->get_generic_queue(),
			device->get_vk_transfer_queue());
		// The device's own coordinator, when an earlier test brought it to life, comes back after.
		previous_coordinator = device->get_transfer_coordinator();
		device->set_transfer_coordinator(coordinator.get());
	}

	// The order matters. Outstanding uploads need the coordinator, so they settle first; the
	// device must stop pointing at the coordinator before it is destroyed; the run loop goes last
	// because settle drains it.
	void TearDown() override
	{
		if (device)
		{
			settle();
			device->set_transfer_coordinator(previous_coordinator);
			coordinator.reset();
			device->wait_idle();
		}
		runloop.stop();
		vulkan_test::TearDown();
	}

	// One coordinator flush, the GPU finished, the main run loop's posted work done.
	void step()
	{
		// Recorded transfers are not submitted until the flush, so waiting first would find
		// nothing to wait for. The drain comes last because finished work may have posted to the
		// run loop.
		coordinator->flush();
		device->wait_idle();
		UTL_runloop_drain();
	}
	// Enough steps for asynchronous work: the transfer, then its acquire.
	void settle()
	{
		// Work recorded while one step drains the run loop is picked up by the flush of the next,
		// so a single step is not enough.
		step();
		step();
		step();
	}

	// Copies the first size bytes of the buffer into host memory through a readback buffer.
	std::vector<uint8_t> read_back(gfx_buffer* buffer, uint64_t size)
	{
		// With no usage bits the readback buffer is plain host memory and is ready without an
		// upload.
		auto readback = make_handle<gfx_vk_readback_buffer>(device, "Readback", size, gfx_buffer_usage_none);
		EXPECT_TRUE(readback->m_inner->is_signalled());
		gfx_object_handle<gfx_command_buffer> cb = device->create_command_buffer(gfx_queue_type_graphics, "Read back");
		cb->begin();
		bool done = false;
		// The continuation runs inline and writes to a local variable, so the wait for the device
		// below must come before this function returns.
		readback->readback_buffer(cb.get(), buffer, 0, UTL_make_continuation(ctx_inline, [&done] { done = true; }));
		cb->end();
		cb->submit();
		device->wait_idle();
		EXPECT_TRUE(done);
		const auto* p = static_cast<const uint8_t*>(readback->get_ptr());
		// The bytes are copied out because the readback buffer is released on return.
		return std::vector<uint8_t>(p, p + size);
	}

	// Copies one mip level through a readback transfer buffer. The caller passes the byte size of
	// that level: 64 for a 4x4 image with 4 bytes per texel.
	std::vector<uint8_t> read_image(gfx_vk_image* image, uint64_t size, uint32_t mip = 0)
	{
		gfx_object_handle<gfx_transfer_buffer> out =
			coordinator->create_transfer_buffer(gfx_buffer_usage_none, gfx_transfer_readback, size, "Image out");
		const gfx_memory_ref ref = out->fetch_ref();
		const gfx_texture_desc& d = image->get_desc();
		gfx_buffer_image_copy c;
		c.mip_level = mip;
		// Shifting can reach zero on the shorter side, and an extent of zero is invalid. For 64x32
		// at mip 6 the width is 1 and the height is 32 >> 6 = 0, raised to 1.
		c.width = std::max(uint32_t(d.width) >> mip, 1u);
		c.height = std::max(uint32_t(d.height) >> mip, 1u);
		c.depth = 1;
		coordinator->encode_transfers(gfx_transfer_execution_root, [&](gfx_transfer_encoder* e) {
			static_cast<gfx_vk_transfer_encoder*>(e)->copy_image_to_buffer(image, ref, {c});
		});
		// The host pointer holds the texels only after the copy was submitted and finished.
		step();
		const auto* p = static_cast<const uint8_t*>(out->m_host_data);
		return std::vector<uint8_t>(p, p + size);
	}

	// The constructor makes the image, and create_image then gives it memory and a view before
	// returning. Note that mips is the descriptor's mipmapped flag, not a level count: 1 asks for
	// the full chain.
	gfx_object_handle<gfx_vk_image> make_image(fmt format, int32_t w, int32_t h, gfx_texture_usage usage, uint32_t mips = 0)
	{
		gfx_texture_desc d;
		d.format = format;
		d.width = w;
		d.height = h;
		d.usage = usage;
		d.mipmapped = mips;
		auto image = make_handle<gfx_vk_image>(device, "Image", d, nullptr);
		EXPECT_EQ(image->create_image(0), VK_SUCCESS);
		return image;
	}

	// Gives an upload buffer already holding the bytes. They are written through the host pointer
	// before a copy is recorded, so no further call is needed to fill it.
	gfx_object_handle<gfx_transfer_buffer> staged(const std::vector<uint8_t>& bytes)
	{
		gfx_object_handle<gfx_transfer_buffer> buffer =
			coordinator->create_transfer_buffer(gfx_buffer_usage_none, gfx_transfer_upload, bytes.size(), "Staged");
		std::memcpy(buffer->m_host_data, bytes.data(), bytes.size());
		return buffer;
	}

	// Borrowed: the device belongs to the library and outlives the coordinator created on it.
	gfx_vk_logical_device* device = nullptr;
	std::unique_ptr<gfx_vk_transfer_coordinator> coordinator;
	skv_test::runloop_owner runloop;
	gfx_transfer_coordinator* previous_coordinator = nullptr;
};

// Since 13 is odd, the bytes do not repeat within 256 entries, which exposes shifted copies. Two
// different seeds differ at every index, which exposes stale contents. With seed 5 the run starts
// 5, 18, 31, and index 20 wraps from 265 to 9.
std::vector<uint8_t> pattern(size_t n, uint8_t seed)
{
	std::vector<uint8_t> v(n);
	for (size_t i = 0; i < n; ++i)
		v[i] = uint8_t(i * 13 + seed);
	return v;
}

// Follows a GPU-only buffer through its states: no storage, staging buffer visible, device buffer
// created but not filled, and finally uploaded with the staging buffer gone.
TEST_F(VkResourcesLavapipe, GpuOnlyStaticBufferIsStagedThenUploaded)
{
	ASSERT_NE(device->get_vk_physical_device()->m_properties.deviceType, VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU);
	auto buffer = make_handle<gfx_vk_buffer_static>(device, "Static", nullptr, 256, gfx_buffer_usage_vertex,
		VMA_MEMORY_USAGE_GPU_ONLY, 0);
	EXPECT_EQ(buffer->get_buffer(), VK_NULL_HANDLE);
	// Before there is storage the reference carries an all-ones buffer value rather than zero, so
	// a test against null does not detect this state.
	gfx_memory_ref ref = buffer->fetch_ref();
	EXPECT_EQ(ref.buffer, ~uint64_t(0));
	EXPECT_EQ(ref.size, 0u);
	EXPECT_EQ(ref.offset, 0u);
	EXPECT_EQ(ref.address, 0u);
	EXPECT_TRUE(buffer->is_poolable());

	const std::vector<uint8_t> bytes = pattern(256, 5);
	std::memcpy(buffer->begin_specify(), bytes.data(), bytes.size());
	ASSERT_TRUE(buffer->has_staging());
	// From begin_specify until the upload lands, users of the reference are given the staging
	// buffer.
	EXPECT_EQ(buffer->fetch_ref().buffer, buffer->m_staging->fetch_ref().buffer);
	buffer->end_specify();
	ASSERT_NE(buffer->get_buffer(), VK_NULL_HANDLE);
	// The device buffer exists at this point, but its copy has yet to run, so it must not count as
	// ready.
	EXPECT_FALSE(buffer->is_signalled());

	settle();
	EXPECT_TRUE(buffer->is_signalled());
	// A buffer that can't be specified again has no more use for its staging memory and lets it go
	// once the upload is done.
	EXPECT_FALSE(buffer->has_staging());
	EXPECT_TRUE(buffer->is_registered());
	ref = buffer->fetch_ref();
	EXPECT_EQ(ref.buffer, reinterpret_cast<uint64_t>(buffer->get_buffer()));
	EXPECT_EQ(ref.size, 256u);
	EXPECT_EQ(read_back(buffer.get(), 256), bytes);
}

// The choice between immediate storage and staging is made in the constructor and follows the
// device class, not the reported type: an integrated type rated class 3 is still staged, while
// class 2 gets storage although its type is CPU.
TEST_F(VkResourcesLavapipe, OnlyAnIntegratedClassDeviceGivesGpuOnlyBuffersStorageAtOnce)
{
	gfx_vk_physical_device* pd = device->get_vk_physical_device();
	// These fields belong to the live physical device that later tests share, so the real values
	// are kept for restoring.
	const int32_t saved_class = pd->m_device_class;
	const VkPhysicalDeviceType saved_type = pd->m_properties.deviceType;
	struct row
	{
		int32_t device_class;
		VkPhysicalDeviceType type;
		bool storage_at_once;
	};
	// "--gfx_external_gpu" rates every device class 3, an integrated one included.
	for (const row& r : {row{2, VK_PHYSICAL_DEVICE_TYPE_CPU, true}, row{3, VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, false},
			 row{4, VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, false}})
	{
		pd->m_device_class = r.device_class;
		pd->m_properties.deviceType = r.type;
		auto buffer = make_handle<gfx_vk_buffer_static>(device, "Class", nullptr, 256, gfx_buffer_usage_vertex,
			VMA_MEMORY_USAGE_GPU_ONLY, 0);
		// Restored before the check and before the buffer is released, so that nothing but the
		// constructor sees the pretended device.
		pd->m_device_class = saved_class;
		pd->m_properties.deviceType = saved_type;
		EXPECT_EQ(buffer->get_buffer() != VK_NULL_HANDLE, r.storage_at_once) << "class " << r.device_class;
	}
}

namespace {

// Has the exact signature of vkCreateImage so that it can replace the loaded function pointer. It
// fails without writing the image handle.
VKAPI_ATTR VkResult VKAPI_CALL refuse_image_creation(VkDevice, const VkImageCreateInfo*, const VkAllocationCallbacks*,
	VkImage*)
{
	return VK_ERROR_OUT_OF_HOST_MEMORY;
}

} // namespace

// A failing Vulkan call must stop with an alert quoting the call itself; the test provokes that
// from the image constructor.
TEST_F(VkResourcesLavapipe, ARefusedImageNamesItsCall)
{
	// The threadsafe style starts the test binary anew for the child instead of continuing after a
	// bare fork, which matters in a process where the driver has threads running.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	gfx_texture_desc desc;
	desc.format = gfx_render_surface_format::rgba8;
	desc.width = desc.height = 4;
	desc.usage = gfx_texusage_sampler;
	// The function pointer is replaced inside the death statement, so the change ends with the
	// child and the parent keeps the real vkCreateImage.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			vkCreateImage = refuse_image_creation;
			gfx_vk_image refused(device, "refused", desc, nullptr);
		},
		"Expression: vkCreateImage\\(device->get_device\\(\\), &create_info, g_vk_allocation_callbacks, &m_image\\)");
}

TEST_F(VkResourcesLavapipe, SparseBindsDoneBeforeTheUploadLeaveTheStagedReference)
{
	// With sparse binding the binds of a staged buffer are usually done before its upload has
	// landed; until then users must keep reading the staging buffer.
	auto buffer = make_handle<gfx_vk_buffer_static>(device, "Staged", nullptr, 256, gfx_buffer_usage_storage,
		VMA_MEMORY_USAGE_GPU_ONLY, 0);
	const std::vector<uint8_t> bytes = pattern(256, 11);
	std::memcpy(buffer->begin_specify(), bytes.data(), bytes.size());
	// Taken before end_specify so that the later references can be compared with the staging
	// buffer.
	const gfx_memory_ref staged = buffer->fetch_ref();
	buffer->end_specify();
	ASSERT_NE(buffer->get_buffer(), VK_NULL_HANDLE);
	ASSERT_EQ(buffer->fetch_ref().buffer, staged.buffer);

	gfx_memory_resource* resource = buffer.get();
	// Cleared so that the check further down proves finish_sparse_binds wrote the address, rather
	// than finding one left from creation.
	resource->m_address = 0;
	const int32_t references = buffer->get_ref_count();
	// finish_sparse_binds gives up one reference when it is done. The extra retain stands for the
	// one a pending bind would hold; without it the call would use up the handle's own.
	buffer->retain();
	buffer->finish_sparse_binds();
	EXPECT_EQ(buffer->get_ref_count(), references);
	const uint64_t address = device->get_device_address(buffer->get_buffer());
	EXPECT_EQ(resource->m_address, address);
	// The result is deliberately mixed: buffer, size and offset still describe the staging memory,
	// while the address is already that of the device buffer.
	const gfx_memory_ref ref = buffer->fetch_ref();
	EXPECT_EQ(ref.buffer, staged.buffer);
	EXPECT_EQ(ref.size, staged.size);
	EXPECT_EQ(ref.offset, staged.offset);
	EXPECT_EQ(ref.address, address);

	// Once the upload has landed, the reference moves to the device buffer as it does without
	// sparse binding.
	settle();
	EXPECT_EQ(buffer->fetch_ref().buffer, reinterpret_cast<uint64_t>(buffer->get_buffer()));
	EXPECT_EQ(read_back(buffer.get(), 256), bytes);
}

TEST_F(VkResourcesLavapipe, StorageWithoutContents)
{
	// provide_storage gives memory at once (no thread pool here); end_specify without contents
	// does the same instead of copying from nowhere.
	for (bool provide : {true, false})
	{
		SCOPED_TRACE(provide ? "provide_storage" : "end_specify");
		auto buffer = make_handle<gfx_vk_buffer_static>(device, "Empty", nullptr, 512,
			gfx_buffer_usage_storage, VMA_MEMORY_USAGE_GPU_ONLY, 0);
		// Both calls have to end in the same state, so the checks below are shared by the two
		// rounds.
		provide ? buffer->provide_storage() : buffer->end_specify();
		settle();
		ASSERT_NE(buffer->get_buffer(), VK_NULL_HANDLE);
		EXPECT_TRUE(buffer->is_signalled());
		EXPECT_TRUE(buffer->is_registered());
		EXPECT_EQ(buffer->fetch_ref().buffer, reinterpret_cast<uint64_t>(buffer->get_buffer()));
		EXPECT_EQ(buffer->fetch_ref().size, 512u);
		// Asking again for storage that is already there must leave the buffer ready.
		buffer->provide_storage();
		EXPECT_TRUE(buffer->is_signalled());
	}
}

// A buffer marked respecifiable keeps its staging memory between uploads, and each begin_specify
// opens a new round that ends when the new contents have landed.
TEST_F(VkResourcesLavapipe, RespecifiableBufferKeepsItsStagingBuffer)
{
	auto buffer = make_handle<gfx_vk_buffer_static>(device, "Again", nullptr, 128,
		gfx_buffer_usage(gfx_buffer_usage_storage | gfx_buffer_usage_respecifiable), VMA_MEMORY_USAGE_GPU_ONLY, 0);
	EXPECT_FALSE(buffer->is_poolable());
	void* first = buffer->begin_specify();
	std::memcpy(first, pattern(128, 1).data(), 128);
	buffer->end_specify();
	settle();
	ASSERT_TRUE(buffer->is_signalled());
	ASSERT_TRUE(buffer->has_staging());

	void* second = buffer->begin_specify();
	// The same pointer comes back, so the staging memory was reused and not allocated again.
	EXPECT_EQ(second, first);
	// begin_specify withdraws readiness at once, so waiting on the buffer now means waiting for
	// the second upload.
	EXPECT_FALSE(buffer->is_signalled());
	// The device buffer stays what users see while the new contents are written.
	EXPECT_EQ(buffer->fetch_ref().buffer, reinterpret_cast<uint64_t>(buffer->get_buffer()));
	std::memcpy(second, pattern(128, 9).data(), 128);
	buffer->end_specify();
	settle();
	EXPECT_TRUE(buffer->is_signalled());
	EXPECT_TRUE(buffer->has_staging());
	EXPECT_FALSE(buffer->is_registered());
	// Seed 9 instead of 1 shows that the second upload replaced the first.
	EXPECT_EQ(read_back(buffer.get(), 128), pattern(128, 9));
}

// CPU_COPY memory is mapped from creation, so the caller writes straight into the buffer and there
// is no upload. That is why no settle is needed before the buffer is ready.
TEST_F(VkResourcesLavapipe, CpuCopyBufferIsVisibleAtEndSpecify)
{
	auto buffer = make_handle<gfx_vk_buffer_static>(device, "Host", nullptr, 64, gfx_buffer_usage_index,
		VMA_MEMORY_USAGE_CPU_COPY, 0);
	ASSERT_NE(buffer->get_buffer(), VK_NULL_HANDLE);
	ASSERT_NE(buffer->get_mapped(), nullptr);
	EXPECT_EQ(buffer->fetch_ref().size, 64u);
	EXPECT_EQ(buffer->begin_specify(), buffer->get_mapped());
	std::memcpy(buffer->get_mapped(), pattern(64, 3).data(), 64);
	buffer->end_specify();
	EXPECT_TRUE(buffer->is_signalled());
	// A repeated end_specify without a begin_specify in between has to be harmless.
	buffer->end_specify();
	EXPECT_TRUE(buffer->is_signalled());
	EXPECT_FALSE(buffer->is_registered());
	EXPECT_EQ(read_back(buffer.get(), 64), pattern(64, 3));
}

// An aliasing buffer sits in memory that somebody else allocated, so the three calls that would
// provide storage or contents are fatal on it.
TEST_F(VkResourcesLavapipe, AliasedBufferRefusesContents)
{
	VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
	// Large enough for the 1024-byte buffer placed at offset 4096 below.
	info.allocationSize = 65536;
	VkMemoryAllocateFlagsInfo flags{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO};
	flags.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
	// Vulkan requires this flag on memory bound to buffers with a device address, and allows it
	// only when the feature is enabled, hence the condition.
	if (device->get_enabled_features12().bufferDeviceAddress)
		info.pNext = &flags;
	VkDeviceMemory memory = VK_NULL_HANDLE;
	ASSERT_EQ(vkAllocateMemory(device->get_device(), &info, g_vk_allocation_callbacks, &memory), VK_SUCCESS);
	{
		auto buffer = make_handle<gfx_vk_aliasing_buffer_static>(device, "Aliased", nullptr,
			1024, gfx_buffer_usage_storage, memory, 4096);
		const gfx_memory_ref ref = buffer->fetch_ref();
		EXPECT_EQ(ref.buffer, reinterpret_cast<uint64_t>(buffer->m_buffer));
		EXPECT_EQ(ref.size, 1024u);
		// The reference offset counts from the start of the buffer, not of the memory, so the 4096
		// does not appear in it.
		EXPECT_EQ(ref.offset, 0u);
		struct row
		{
			// Lambdas without captures convert to plain function pointers, which lets one table
			// hold the three calls.
			void (*call)(gfx_vk_aliasing_buffer_static*);
			const char* text;
		};
		const row rows[] = {
			{[](gfx_vk_aliasing_buffer_static* b) { b->begin_specify(); }, "begin_specify\\(\\) can't be called on an aliased buffer"},
			{[](gfx_vk_aliasing_buffer_static* b) { b->end_specify(); }, "end_specify\\(\\) can't be called on an aliased buffer"},
			{[](gfx_vk_aliasing_buffer_static* b) { b->provide_storage(); },
				"provide_storage\\(\\) can't be called on an aliased buffer"},
		};
		// Each call dies in a child process of its own, so the parent's buffer stays usable for
		// the next row.
		for (const row& r : rows)
			EXPECT_DEATH(
				{
					skv_test::show_alerts_on_stderr();
					r.call(buffer.get());
				},
				r.text);
	}
	// The buffer goes once the queues have passed, before its memory does.
	device->wait_idle();
	vkFreeMemory(device->get_device(), memory, g_vk_allocation_callbacks);
}

// The usage bits choose the memory: none gives CPU_ONLY from pool 1, storage gives GPU_TO_CPU. In
// both cases the readback object works through m_inner.
TEST_F(VkResourcesLavapipe, ReadbackBufferWithoutUsageIsHostMemory)
{
	auto readback = make_handle<gfx_vk_readback_buffer>(device, "Back", 32, gfx_buffer_usage_none);
	EXPECT_EQ(readback->m_inner->m_memory_usage, uint32_t(VMA_MEMORY_USAGE_CPU_ONLY));
	EXPECT_EQ(readback->m_inner->m_pool, 1u);
	EXPECT_EQ(readback->m_inner->m_region, gfx_memory_region_host);
	EXPECT_TRUE(readback->m_inner->is_signalled());
	auto storage = make_handle<gfx_vk_readback_buffer>(device, "Back", 32, gfx_buffer_usage_storage);
	EXPECT_EQ(storage->m_inner->m_memory_usage, uint32_t(VMA_MEMORY_USAGE_GPU_TO_CPU));
}

// The device's memory, with an allocator that refuses what the test asks it to.
class refusing_source final : public gfx_vk_memory_source
{
public:
	// out is the test's own pointer. It is filled in when the controller asks for its allocator,
	// which gives the test access to the refusal hook.
	refusing_source(gfx_vk_logical_device* device, skv_test::fake_vma_allocator** out) : m_device(device), m_out(out) {}

	VkDevice get_device() override { return m_device->get_device(); }
	void get_memory_properties(VkPhysicalDeviceMemoryProperties* out) override
	{
		vkGetPhysicalDeviceMemoryProperties(m_device->get_vk_physical_device()->get_device(), out);
	}
	uint32_t get_api_version() override { return m_device->get_vk_physical_device()->get_api_version(); }
	// Creates a real VMA allocator on the test device and wraps it, so that allocations which are
	// not refused get usable memory.
	VkResult create_allocator(VmaAllocatorCreateInfo& info, VmaAllocator* out) override
	{
		info.physicalDevice = m_device->get_vk_physical_device()->get_device();
		info.device = m_device->get_device();
		info.instance = g_vk_instance->get_instance();
		info.pAllocationCallbacks = g_vk_allocation_callbacks;
		// Lives on this stack frame, which is why pVulkanFunctions is cleared again after the
		// allocator is created: info belongs to the caller and would otherwise keep a dangling
		// pointer.
		VmaVulkanFunctions functions{};
		vmaImportVulkanFunctionsFromVolk(&info, &functions);
		info.pVulkanFunctions = &functions;
		VmaAllocator real = VK_NULL_HANDLE;
		const VkResult res = vmaCreateAllocator(&info, &real);
		info.pVulkanFunctions = nullptr;
		*m_out = new skv_test::fake_vma_allocator(real);
		*out = *m_out;
		return res;
	}
	bool has_extension_enabled(const char* name) override { return m_device->has_extension_enabled(name); }
	bool uses_buffer_device_address() override { return m_device->get_enabled_features12().bufferDeviceAddress; }
	bool has_pageable_device_local_memory() override { return false; }
	// With sparse bindings reported as off, flush_sparse_binds has nothing to do and can stay
	// empty.
	bool has_sparse_bindings() override { return false; }
	uint64_t get_sparse_page_size() override { return 65536; }
	uint64_t get_max_allocation_size() override { return UINT64_MAX; }
	void flush_sparse_binds() override {}
	void wait_idle() override { m_device->wait_idle(); }
	bool is_idle() override { return m_device->is_idle(); }

private:
	gfx_vk_logical_device* m_device;
	skv_test::fake_vma_allocator** m_out;
};

// Drives the chunk allocator through a refused first choice, a total refusal and a device-local
// chunk without a host pointer, then checks how ranges are traced back to their chunk.
TEST_F(VkResourcesLavapipe, StreamingChunks)
{
	skv_test::fake_vma_allocator* fake = nullptr;
	// The controller creates its allocator while it is being constructed, so fake is set by the
	// next line. It is declared before the chunk allocators and so outlives them.
	gfx_vk_memory_controller controller(std::make_unique<refusing_source>(device, &fake));
	ASSERT_NE(fake, nullptr);
	std::vector<uint32_t> asked;
	bool refuse_all = false;
	// Notes the memory usage of each attempt. It holds refuse_all and asked by reference, so the
	// test can change its behaviour later without installing another hook.
	fake->refuse = [&](const VkMemoryRequirements&, const VmaAllocationCreateInfo& info, size_t) {
		asked.push_back(info.usage);
		return refuse_all || info.usage == VMA_MEMORY_USAGE_CPU_TO_GPU;
	};

	auto host = make_handle<gfx_vk_buffer_allocator>(device, &controller, gfx_buffer_usage_constant, false, 0);
	EXPECT_EQ(host->get_memory_usage(), uint32_t(VMA_MEMORY_USAGE_CPU_TO_GPU));
	EXPECT_EQ(host->get_allocation_flags(), uint32_t(VMA_ALLOCATION_CREATE_MAPPED_BIT));
	gfx_buffer_allocator::buffer_allocation* chunk = host->allocate_buffer(4096);
	ASSERT_NE(chunk, nullptr);
	// Two attempts in this order show the fallback: CPU_TO_GPU was refused, then CPU_COPY was
	// tried and accepted.
	EXPECT_EQ(asked, (std::vector<uint32_t>{VMA_MEMORY_USAGE_CPU_TO_GPU, VMA_MEMORY_USAGE_CPU_COPY}));
	EXPECT_NE(chunk->m_host_base, nullptr);
	EXPECT_EQ(chunk->m_capacity, 4096u);
	EXPECT_EQ(chunk->m_used, 0u);
	// The pointer and the reference describe the same range, offset 256 and 64 bytes long, once
	// for the host and once for the GPU.
	auto [host_ptr, ref] = host->prepare_allocation(chunk, 256, 64);
	EXPECT_EQ(host_ptr, chunk->m_host_base + 256);
	EXPECT_EQ(ref.buffer, chunk->m_buffer);
	EXPECT_EQ(ref.offset, 256u);
	EXPECT_EQ(ref.size, 64u);
	std::memset(host_ptr, 0x5A, 64);

	// Nothing left: no chunk, and no buffer left behind (validation would report it at exit).
	refuse_all = true;
	asked.clear();
	EXPECT_EQ(host->allocate_buffer(4096), nullptr);
	// Both usages must be tried before the allocator gives up and returns null.
	EXPECT_EQ(asked, (std::vector<uint32_t>{VMA_MEMORY_USAGE_CPU_TO_GPU, VMA_MEMORY_USAGE_CPU_COPY}));
	refuse_all = false;

	auto local = make_handle<gfx_vk_buffer_allocator>(device, &controller, gfx_buffer_usage_vertex, true, 0);
	EXPECT_EQ(local->get_memory_usage(), uint32_t(VMA_MEMORY_USAGE_GPU_ONLY));
	EXPECT_EQ(local->get_allocation_flags(), 0u);
	gfx_buffer_allocator::buffer_allocation* device_chunk = local->allocate_buffer(1024);
	ASSERT_NE(device_chunk, nullptr);
	EXPECT_EQ(device_chunk->m_host_base, nullptr);
	// Without a host base the returned pointer is the bare offset, 96, and must not be
	// dereferenced.
	EXPECT_EQ(local->prepare_allocation(device_chunk, 96, 16).first, reinterpret_cast<void*>(uintptr_t(96)));

	// Only the current chunk is found; the last range is the one ending at the used bytes.
	device_chunk->m_used = 112;
	local->m_current = device_chunk;
	const gfx_memory_ref last = local->prepare_allocation(device_chunk, 96, 16).second;
	const gfx_memory_ref earlier = local->prepare_allocation(device_chunk, 32, 16).second;
	EXPECT_TRUE(local->is_last_allocation(device_chunk, last));
	EXPECT_FALSE(local->is_last_allocation(device_chunk, earlier));
	EXPECT_EQ(local->find_allocation_for_memory(last), device_chunk);
	// This range lies in the other allocator's chunk, so it must not be found here.
	EXPECT_EQ(local->find_allocation_for_memory(ref), nullptr);
	// Cleared before the chunk is freed, so that the allocator is not left pointing at it.
	local->m_current = nullptr;

	local->free_buffer(device_chunk);
	host->free_buffer(chunk);
}

// Compares the two ways to give an image memory, directly and with a continuation, and checks the
// creation info for mips and cubes.
TEST_F(VkResourcesLavapipe, ImagesSynchronousAndAsynchronous)
{
	auto image = make_image(fmt::rgba8, 64, 32, gfx_texusage_sampler, 1);
	EXPECT_NE(image->get_view(), VK_NULL_HANDLE);
	EXPECT_NE(image->get_allocation(), nullptr);
	EXPECT_GT(image->get_memory_size(), 0u);
	EXPECT_EQ(image->get_layout(), VK_IMAGE_LAYOUT_UNDEFINED);
	// The larger side decides: 64 halves six times before reaching 1, which makes 7 levels.
	EXPECT_EQ(image->get_image_create_info().mipLevels, 7u);

	gfx_texture_desc d;
	d.format = fmt::alpha8;
	d.width = 4;
	d.height = 4;
	d.usage = gfx_texusage_sampler;
	auto later = make_handle<gfx_vk_image>(device, "Later", d, nullptr);
	// The constructor alone gives neither memory nor a view; both wait for create_image.
	EXPECT_EQ(later->get_view(), VK_NULL_HANDLE);
	bool ready = false;
	// ready is a local captured by reference, so the step below has to complete the request before
	// the test ends.
	later->create_image(0, UTL_make_continuation(ctx_inline, [&] { ready = true; }));
	step();
	EXPECT_TRUE(ready);
	EXPECT_NE(later->get_view(), VK_NULL_HANDLE);

	// A cube of one layer is six faces.
	d.type = gfx_texture_type_cube;
	d.format = fmt::rgba8;
	auto cube = make_handle<gfx_vk_image>(device, "Cube", d, nullptr);
	// The layer count is settled in the constructor, before the image has memory.
	EXPECT_EQ(cube->get_image_create_info().arrayLayers, 6u);
	EXPECT_TRUE(cube->get_image_create_info().flags & VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT);
	EXPECT_EQ(cube->create_image(0), VK_SUCCESS);
}

// Keeps the reported layouts in order, so a test can compare the whole sequence and notice a
// missing or an extra report.
struct recording_delegate : gfx_image_delegate
{
	void image_did_change_layout(VkImageLayout layout) override { layouts.push_back(layout); }
	std::vector<VkImageLayout> layouts;
};

// Clears a colour image and a combined depth and stencil image, then reads the results back to see
// that both aspects were written.
TEST_F(VkResourcesLavapipe, ClearsAndReadsBackImages)
{
	auto colour = make_image(fmt::rgba8, 4, 4, gfx_texusage_sampler);
	recording_delegate delegate;
	colour->set_delegate(&delegate);
	coordinator->encode_transfers(gfx_transfer_execution_root, [&](gfx_transfer_encoder* e) {
		colour->clear_image(static_cast<gfx_vk_transfer_encoder*>(e)->get_command_buffer(), 1.0f, 0.0f, 0.5f, 1.0f,
			VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
	});
	// No step has run yet: layouts are reported while commands are recorded, not when the GPU
	// executes them. The clear passes through GENERAL before the requested layout.
	EXPECT_EQ(delegate.layouts,
		(std::vector<VkImageLayout>{VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL}));
	const std::vector<uint8_t> texels = read_image(colour.get(), 64);
	for (size_t i = 0; i < 64; i += 4)
	{
		EXPECT_EQ(texels[i], 255);
		EXPECT_EQ(texels[i + 1], 0);
		// 0.5 of 255 is 127.5, so either rounding is accepted.
		EXPECT_NEAR(texels[i + 2], 128, 1);
		EXPECT_EQ(texels[i + 3], 255);
	}
	// The read restored the layout the image was in.
	EXPECT_EQ(colour->get_layout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);

	auto depth = make_image(fmt::depth24_stencil8, 4, 4, gfx_texusage_render_target);
	EXPECT_EQ(depth->get_aspect(), VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT));
	// One stencil byte for each of the 4x4 texels.
	gfx_object_handle<gfx_transfer_buffer> stencil =
		coordinator->create_transfer_buffer(gfx_buffer_usage_none, gfx_transfer_readback, 16, "Stencil");
	coordinator->encode_transfers(gfx_transfer_execution_root, [&](gfx_transfer_encoder* e) {
		auto* encoder = static_cast<gfx_vk_transfer_encoder*>(e);
		VkCommandBuffer raw = encoder->get_command_buffer()->get_command_buffer();
		const VkImageSubresourceRange all{depth->get_aspect(), 0, 1, 0, 1};
		// Stencil starts at 0x55 so that the clear has something to undo.
		encoder->set_layout(depth.get(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
		// set_layout just queues its barrier in the batch. The raw clear that follows goes around
		// the batch, so the barrier must be written out first.
		encoder->flush_barriers();
		const VkClearDepthStencilValue start{1.0f, 0x55};
		vkCmdClearDepthStencilImage(raw, depth->get_image(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &start, 1, &all);
		// The first value is the depth, and stencil is expected to be cleared to 0 along with it.
		// The final layout is TRANSFER_SRC_OPTIMAL because the raw copy below names it.
		depth->clear_image(encoder->get_command_buffer(), 0.5f, 0, 0, 0, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
		VkBufferImageCopy region{};
		// A buffer copy may address just one aspect of a combined format, so stencil is copied
		// here and depth is read separately afterwards.
		region.imageSubresource = {VK_IMAGE_ASPECT_STENCIL_BIT, 0, 0, 1};
		region.imageExtent = {4, 4, 1};
		vkCmdCopyImageToBuffer(raw, depth->get_image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
			reinterpret_cast<VkBuffer>(stencil->fetch_ref().buffer), 1, &region);
		encoder->set_layout(depth.get(), VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
	});
	EXPECT_EQ(depth->get_layout(), VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
	step();
	EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(stencil->m_host_data), static_cast<uint8_t*>(stencil->m_host_data) + 16),
		std::vector<uint8_t>(16, 0));
	const std::vector<uint8_t> words = read_image(depth.get(), 64);
	uint32_t first = 0;
	std::memcpy(&first, words.data(), 4);
	// Depth is in the low 24 bits of each word, so the upper byte is masked off before scaling by
	// 0xFFFFFF.
	EXPECT_NEAR(double(first & 0xFFFFFF) / 0xFFFFFF, 0.5, 1e-4);
}

// Follows transitions through the image object, which tracks and reports its layout, and then
// through raw recorders, which are given bare handles.
TEST_F(VkResourcesLavapipe, TransitionsRecordThroughTheBatch)
{
	auto image = make_image(fmt::rgba8, 4, 4, gfx_texusage_sampler | gfx_texusage_render_target);
	recording_delegate delegate;
	image->set_delegate(&delegate);
	coordinator->encode_transfers(gfx_transfer_execution_root, [&](gfx_transfer_encoder* e) {
		gfx_vk_command_buffer* cb = static_cast<gfx_vk_transfer_encoder*>(e)->get_command_buffer();
		// Undefined to undefined records nothing and tells nobody.
		image->perform_transition(cb, gfx_vk_layout_transition{});
		EXPECT_TRUE(delegate.layouts.empty());
		gfx_vk_layout_transition t;
		t.new_layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
		image->perform_transition(cb, t);
		t.new_layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
		// The flag says the old contents need not survive, yet the new layout still has to be
		// reported.
		image->perform_transition(cb, t, gfx_vk_transition_discard_contents);
	});
	EXPECT_EQ(delegate.layouts, (std::vector<VkImageLayout>{VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
									VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL}));
	// Takes no command buffer: it changes the tracked layout without recording anything, for cases
	// where the image got there by other means.
	image->assume_transition(VK_IMAGE_LAYOUT_GENERAL);
	image->reset_to_undefined_layout();
	EXPECT_EQ(delegate.layouts.back(), VK_IMAGE_LAYOUT_UNDEFINED);
	// Row 0 of the barrier table is the undefined layout, so this depends on the table order
	// checked by the rules test.
	EXPECT_EQ(image->get_introspection().row, &s_image_barrier_access[0]);
	step();

	// The raw recorders go around the batch, one barrier per transition in one call.
	auto other = make_image(fmt::rgba8, 4, 4, gfx_texusage_sampler);
	coordinator->encode_transfers(gfx_transfer_execution_root, [&](gfx_transfer_encoder* e) {
		VkCommandBuffer raw = static_cast<gfx_vk_transfer_encoder*>(e)->get_command_buffer()->get_command_buffer();
		// Old layouts are left at their default, so both transitions may start from whatever state
		// the images are in.
		std::vector<gfx_vk_image_transition> list(2);
		for (int i = 0; i < 2; ++i)
		{
			list[i].image = (i ? other : image)->get_image();
			list[i].range = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
			list[i].new_layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
		}
		GFX_vk_set_image_layout(raw, list);
		gfx_vk_image_transition back = list[1];
		back.old_layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
		back.new_layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
		unsigned src = 0, dst = 0;
		// Builds the barrier and stage masks without recording them. The call after the checks is
		// the one that records the transition.
		const VkImageMemoryBarrier b = GFX_vk_barrier_for_transition(back, src, dst);
		EXPECT_EQ(b.image, other->get_image());
		// Ignored families mean a plain layout change without an ownership transfer.
		EXPECT_EQ(b.srcQueueFamilyIndex, VK_QUEUE_FAMILY_IGNORED);
		EXPECT_EQ(b.srcAccessMask, VkAccessFlags(VK_ACCESS_TRANSFER_WRITE_BIT));
		EXPECT_EQ(b.dstAccessMask, VkAccessFlags(VK_ACCESS_SHADER_READ_BIT));
		GFX_vk_set_image_layout(raw, back);
	});
	step();
}

// A wrapper borrows handles from the object that made them. Destroying it must leave image, view,
// buffer and memory alone.
TEST_F(VkResourcesLavapipe, WrappedHandlesStayWithTheirOwner)
{
	auto owner = make_image(fmt::rgba8, 4, 4, gfx_texusage_sampler);
	recording_delegate delegate;
	{
		// Starts out in the layout given by the caller and reports no allocation or size, because
		// the memory belongs to the owner.
		auto wrapped = make_handle<gfx_vk_image>(device, "Wrapped", owner->get_desc(), &delegate,
			owner->get_image(), owner->get_view(), VK_IMAGE_LAYOUT_GENERAL, false);
		EXPECT_EQ(wrapped->get_layout(), VK_IMAGE_LAYOUT_GENERAL);
		EXPECT_EQ(wrapped->get_allocation(), nullptr);
		EXPECT_EQ(wrapped->get_memory_size(), 0u);
	}
	auto buffer = make_handle<gfx_vk_buffer_static>(device, "Real", nullptr, 64, gfx_buffer_usage_vertex,
		VMA_MEMORY_USAGE_CPU_COPY, 0);
	// Describes bytes 16 to 48 of the real buffer; the wrapper must take its offset and size from
	// this reference and not from the whole buffer.
	gfx_memory_ref part = buffer->fetch_ref();
	part.offset = 16;
	part.size = 32;
	{
		auto wrapper = make_handle<gfx_vk_buffer_static>(device, "Wrapper", part, gfx_memory_region_device,
			buffer->get_allocation(), gfx_buffer_usage_vertex);
		EXPECT_EQ(wrapper->fetch_ref().offset, 16u);
		EXPECT_EQ(wrapper->get_buffer(), buffer->get_buffer());
		EXPECT_EQ(wrapper->m_size, 32u);
		EXPECT_FALSE(wrapper->is_poolable());
	}
	// Releases can be held back until the queues have passed, so the wait makes the wrappers'
	// release happen before the owners are used again.
	device->wait_idle();
	// Both still work after their wrappers went.
	std::memcpy(buffer->get_mapped(), pattern(64, 2).data(), 64);
	buffer->end_specify();
	EXPECT_EQ(read_back(buffer.get(), 64), pattern(64, 2));
	// The image was never written, so its texels are not compared. The point is that a copy from
	// it can still be recorded and run.
	EXPECT_EQ(read_image(owner.get(), 64).size(), 64u);
}

TEST_F(VkResourcesLavapipe, FillAndCopyBuffers)
{
	gfx_object_handle<gfx_transfer_buffer> target =
		coordinator->create_transfer_buffer(gfx_buffer_usage_none, gfx_transfer_readback, 64, "Filled");
	gfx_object_handle<gfx_transfer_buffer> source = staged(pattern(64, 7));
	gfx_object_handle<gfx_transfer_buffer> copy =
		coordinator->create_transfer_buffer(gfx_buffer_usage_none, gfx_transfer_readback, 64, "Copied");
	coordinator->encode_transfers(gfx_transfer_execution_root, [&](gfx_transfer_encoder* e) {
		EXPECT_EQ(static_cast<gfx_vk_transfer_encoder*>(e)->get_command_buffer()->get_name(), "Transfers");
		e->fill_buffer(target->fetch_ref(), 0xAB);
		// A fill leaves a memory barrier waiting in the encoder, so that later commands can be
		// ordered after its write.
		EXPECT_TRUE(static_cast<gfx_vk_transfer_encoder*>(e)->has_pending_memory_barrier());
		e->copy_buffer(source->fetch_ref(), copy->fetch_ref(), 64);
	});
	step();
	const auto* words = static_cast<const uint32_t*>(target->m_host_data);
	// The fill value is a byte repeated over the range: 64 bytes read as 16 words of 0xABABABAB.
	for (int i = 0; i < 16; ++i)
		EXPECT_EQ(words[i], 0xABABABABu);
	EXPECT_EQ(std::memcmp(copy->m_host_data, pattern(64, 7).data(), 64), 0);
}

// Sends four texels through a buffer upload, an image copy and a flipped blit in one encoder, so
// each later command depends on the barriers placed after the earlier ones.
TEST_F(VkResourcesLavapipe, ImageCopiesAndFlippedBlit)
{
	// Rows of 2 texels, 4 bytes each: row 0 = A B, row 1 = C D.
	const std::vector<uint8_t> texels = pattern(16, 40);
	gfx_object_handle<gfx_transfer_buffer> source = staged(texels);
	auto first = make_image(fmt::rgba8, 2, 2, gfx_texusage_sampler);
	auto second = make_image(fmt::rgba8, 2, 2, gfx_texusage_sampler);
	auto flipped = make_image(fmt::rgba8, 2, 2, gfx_texusage_sampler);
	gfx_buffer_image_copy region;
	region.width = region.height = 2;
	region.depth = 1;
	gfx_image_copy copy;
	copy.layer_count = 1;
	copy.width = copy.height = 2;
	copy.depth = 1;
	gfx_image_blit blit;
	blit.src_width = blit.src_height = 2;
	blit.src_depth = 1;
	blit.layer_count = 1;
	blit.flip = 1;
	coordinator->encode_transfers(gfx_transfer_execution_root, [&](gfx_transfer_encoder* e) {
		auto* encoder = static_cast<gfx_vk_transfer_encoder*>(e);
		encoder->copy_buffer_to_image(source->fetch_ref(), first.get(), nullptr, {region});
		encoder->copy_image_to_image(first.get(), second.get(), {copy});
		// Nearest filtering at equal size copies texels exactly, which allows a comparison byte by
		// byte.
		encoder->blit_image_to_image(first.get(), flipped.get(), {blit}, gfx_filter_nearest);
	});
	// The image is used as a copy destination and twice as a source, and must still end in its
	// resting layout.
	EXPECT_EQ(first->get_layout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
	EXPECT_EQ(read_image(first.get(), 16), texels);
	EXPECT_EQ(read_image(second.get(), 16), texels);
	// A flip swaps whole rows and keeps the order inside them: bytes 8 to 15 come first, then 0 to
	// 7, giving C D, A B.
	std::vector<uint8_t> upside_down(texels.begin() + 8, texels.end());
	upside_down.insert(upside_down.end(), texels.begin(), texels.begin() + 8);
	EXPECT_EQ(read_image(flipped.get(), 16), upside_down);
}

// Work on the transfer pipe takes two submissions, the transfer itself and an acquire on the
// graphics queue. Neither visibility nor the final layout may be reported before the second.
TEST_F(VkResourcesLavapipe, AsynchronousPipeNeedsTheAcquire)
{
	gfx_transfer_encoder* seen[2] = {};
	int visible = 0, complete = 0;
	auto image = make_image(fmt::rgba8, 2, 2, gfx_texusage_sampler);
	for (int i = 0; i < 2; ++i)
		coordinator->encode_transfers(gfx_transfer_execution_transfer_queue, [&, i](gfx_transfer_encoder* e) {
			seen[i] = e;
			e->add_visibility_continuation(UTL_make_continuation(ctx_inline, [&] { ++visible; }));
			e->add_continuation(UTL_make_continuation(ctx_inline, [&] { ++complete; }));
			if (i == 0)
				static_cast<gfx_vk_transfer_encoder*>(e)->set_final_layout(image.get(),
					VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
		});
	// Both calls get the same encoder, so they are collected into one submission and become
	// visible together.
	EXPECT_EQ(seen[0], seen[1]);
	EXPECT_TRUE(coordinator->has_work());
	// Submitted but not yet acquired on the graphics queue: nothing is visible.
	coordinator->flush();
	EXPECT_EQ(visible, 0);
	// The tracked layout stays behind until the acquire, since the graphics queue can't use the
	// final layout earlier.
	EXPECT_EQ(image->get_layout(), VK_IMAGE_LAYOUT_UNDEFINED);
	// The idle wait keeps flushing until the acquire has run too.
	step();
	EXPECT_EQ(visible, 2);
	EXPECT_EQ(complete, 2);
	EXPECT_EQ(image->get_layout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
	EXPECT_FALSE(coordinator->has_work());

	// An unknown execution records nothing.
	bool called = false;
	coordinator->encode_transfers(7, [&](gfx_transfer_encoder*) { called = true; });
	EXPECT_FALSE(called);
}

// Without a transfer queue both executions share one pipe. No acquire is needed, so visibility
// comes as soon as the function has been recorded.
TEST_F(VkResourcesLavapipe, WithoutTransferQueueBothExecutionsAreSynchronous)
{
	gfx_vk_transfer_coordinator single(device, device->get_generic_queue(), nullptr);
	EXPECT_EQ(single.get_async_pipe(), single.get_sync_pipe());
	int visible = 0, complete = 0;
	single.encode_transfers(gfx_transfer_execution_transfer_queue, [&](gfx_transfer_encoder* e) {
		e->add_visibility_continuation(UTL_make_continuation(ctx_inline, [&] { ++visible; }));
		e->add_continuation(UTL_make_continuation(ctx_inline, [&] { ++complete; }));
	});
	EXPECT_EQ(visible, 1);
	// Visibility concerns the order of commands on the queue; completion means that the GPU has
	// finished, which can't be the case before the flush.
	EXPECT_EQ(complete, 0);
	// This coordinator is not the one installed on the device, so the test flushes it by hand
	// before waiting.
	single.flush();
	device->wait_idle();
	EXPECT_EQ(complete, 1);
	EXPECT_FALSE(single.has_work());
}

// Encoding into a command buffer of the caller bypasses the coordinator's pipes: the caller ends
// and submits it, and completion follows that command buffer.
TEST_F(VkResourcesLavapipe, EncodingIntoACommandBuffer)
{
	gfx_object_handle<gfx_transfer_buffer> target =
		coordinator->create_transfer_buffer(gfx_buffer_usage_none, gfx_transfer_readback, 16, "Filled");
	gfx_object_handle<gfx_command_buffer> cb = device->create_command_buffer(gfx_queue_type_graphics, "Frame");
	cb->begin();
	int visible = 0, complete = 0;
	coordinator->encode_transfers(cb.get(), [&](gfx_transfer_encoder* e) {
		EXPECT_EQ(static_cast<gfx_vk_transfer_encoder*>(e)->get_command_buffer(), cb.get());
		e->fill_buffer(target->fetch_ref(), 0x3C);
		e->add_visibility_continuation(UTL_make_continuation(ctx_inline, [&] { ++visible; }));
		e->add_continuation(UTL_make_continuation(ctx_inline, [&] { ++complete; }));
	});
	EXPECT_EQ(visible, 1);
	// The commands went into the caller's buffer, so a flush would have nothing to submit for
	// them.
	EXPECT_FALSE(coordinator->has_work());
	cb->end();
	cb->submit();
	// Submitting is not enough; completion is reported once the device has been waited for.
	EXPECT_EQ(complete, 0);
	device->wait_idle();
	EXPECT_EQ(complete, 1);
	EXPECT_EQ(*static_cast<const uint32_t*>(target->m_host_data), 0x3C3C3C3Cu);
}

// The inner call comes while the outer function is still recording. This must be fatal and must
// not start a second recording on the same pipe.
TEST_F(VkResourcesLavapipe, EncodingFromInsideATransferFunctionIsFatal)
{
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			coordinator->encode_transfers(gfx_transfer_execution_root, [&](gfx_transfer_encoder*) {
				coordinator->encode_transfers(gfx_transfer_execution_root, [](gfx_transfer_encoder*) {});
			});
		},
		"Transfers can't be encoded from inside a transfer function");
}

// Drops the last owner's reference while the GPU may still use the memory. The pool's list of
// allocations shows when the memory is really given back.
TEST_F(VkResourcesLavapipe, BufferInFlightOutlivesItsOwner)
{
	// Created with plain new so that the test holds the first reference itself and can give it up
	// at a chosen moment.
	auto* buffer = new gfx_vk_buffer_static(device, "Short-lived", nullptr, 64, gfx_buffer_usage_storage,
		VMA_MEMORY_USAGE_CPU_COPY, 1);
	// Kept as a key for looking in the pool. After the final wait it no longer names a live
	// allocation and must not be dereferenced.
	gfx_vk_allocation* allocation = buffer->get_allocation();
	gfx_vk_memory_controller::pool_collection* pool =
		device->get_vk_memory_controller()->find_pool_collection(1);
	ASSERT_NE(pool, nullptr);
	ASSERT_EQ(pool->allocations.count(allocation), 1u);
	const gfx_memory_ref ref = buffer->fetch_ref();
	gfx_texture_desc d;
	d.format = fmt::rgba8;
	d.width = d.height = 4;
	d.usage = gfx_texusage_sampler;
	auto* image = new gfx_vk_image(device, "Short-lived", d, nullptr);
	ASSERT_EQ(image->create_image(1), VK_SUCCESS);
	gfx_vk_allocation* image_memory = image->get_allocation();
	coordinator->encode_transfers(gfx_transfer_execution_root, [&](gfx_transfer_encoder* e) {
		e->fill_buffer(ref, 0x11);
		image->clear_image(static_cast<gfx_vk_transfer_encoder*>(e)->get_command_buffer(), 0, 0, 0, 0,
			VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
	});
	// Submits the work before the references go, so that the releases below meet resources that
	// are in flight.
	coordinator->flush();
	buffer->release();
	image->release();
	// Submitted but not retired: the memory is still there (validation reports handles destroyed in use).
	EXPECT_EQ(pool->allocations.count(allocation), 1u);
	EXPECT_EQ(pool->allocations.count(image_memory), 1u);
	// Waiting retires the submission, which drops the last hold on both resources and empties
	// their places in the pool.
	device->wait_idle();
	EXPECT_EQ(pool->allocations.count(allocation), 0u);
	EXPECT_EQ(pool->allocations.count(image_memory), 0u);
}

}  // namespace
