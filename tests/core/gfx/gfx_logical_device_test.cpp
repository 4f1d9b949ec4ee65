/*
 * Runs the logical graphics device against a fake backend that records what it is asked for,
 * covering object layout, per-thread state, frame bookkeeping and the buffers it builds. Each test
 * makes its own fake device and reads the results back from the fake objects. The root device, the
 * current device of a thread and the parsed command line are state beyond a single device, so
 * tests that depend on them set them up first. Continuations run inline here, so their effects can
 * be checked right after the call that triggers them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "core/gfx/gfx_logical_device.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/UTL_stat.h"
#include "kit/death.h"
#include "kit/gfx_fake.h"

namespace {

// The log is captured by reference, so it must outlive the device or capture that still holds the
// continuation.
UTL_continuation note(std::vector<int>& log, int value)
{
	return UTL_make_continuation(ctx_inline, [&log, value] { log.push_back(value); });
}

// The downcast holds because buffers from the fake device are fake ones. The bytes are read as
// 32-bit indices, so this suits index buffers of that width alone.
std::vector<uint32_t> indices_of(const gfx_object_handle<gfx_buffer_static>& b)
{
	auto* fake = static_cast<skv_test::fake_buffer_static*>(b.get());
	std::vector<uint32_t> out(fake->bytes.size() / 4);
	std::memcpy(out.data(), fake->bytes.data(), fake->bytes.size());
	return out;
}

// Where each base lies in the device object, in the order given.
template <typename... Bases>
std::vector<std::ptrdiff_t> base_offsets(gfx_logical_device& device)
{
	// static_cast moves the pointer to the base subobject, so its distance from the start of the
	// device is that base's offset. A reinterpret_cast there would give 0 for every base.
	const char* whole = reinterpret_cast<const char*>(&device);
	return {(reinterpret_cast<const char*>(static_cast<Bases*>(&device)) - whole)...};
}

} // namespace

// Every factory is reached through the device itself, and the bases lie in this order with the
// descriptor-set factory first, as the backends and tools that read a device expect.
TEST(GfxLogicalDevice, FactoriesAreItsBasesInOrder)
{
	skv_test::fake_device device;
	const std::vector<std::ptrdiff_t> offsets = base_offsets<gfx_descriptor_set_factory, gfx_depth_probe_factory,
		gfx_render_pass_factory, gfx_framebuffer_factory, gfx_image_capture_factory, gfx_event_factory,
		gfx_texture_factory, gfx_sampler_factory, gfx_buffer_factory, gfx_storage_factory, gfx_pipeline_factory,
		gfx_shader_module_factory, gfx_window_factory, gfx_query_factory, gfx_command_buffer_factory,
		gfx_timeline_semaphore_factory, gfx_device_capabilities, gfx_device_diagnostics, gfx_perf_report_factory,
		gfx_async_compute_executor, gfx_frame_capture_factory>(device);
	EXPECT_EQ(offsets.front(), 0);
	// Strictly growing offsets also rule out two bases that share one address.
	for (size_t i = 1; i < offsets.size(); ++i)
		EXPECT_GT(offsets[i], offsets[i - 1]) << "base " << i;

	// A device without a window backend, through the plain device: no window, a storage provider,
	// a render pass.
	gfx_logical_device& plain = device;
	EXPECT_FALSE(plain.create_window(0, 0, 64, 64, 0, 0, 0, 0, 0, nullptr, "none"));
	EXPECT_TRUE(plain.create_storage_provider());
	EXPECT_TRUE(plain.create_render_pass(gfx_render_pass_desc{}, "pass"));
}

// The root device is set once per process, while the current device belongs to a thread and has to
// be entered and left there.
TEST(GfxLogicalDevice, CurrentDevicePerThread)
{
	skv_test::fake_physical_device gpu;
	gpu.name = "Fake GPU 7";
	// The constructor itself prints the name of the physical device, so the capture has to start
	// before the device is built.
	testing::internal::CaptureStdout();
	skv_test::fake_device device(false, false, &gpu);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "Picking device: Fake GPU 7\n");

	// Kept for the last line of the test: the device is a local, and this thread must not go on
	// pointing at it afterwards.
	gfx_logical_device* before = gfx_logical_device::get_tls_device();
	gfx_logical_device::reset_initialize_for_tests();  // earlier tests of this process initialized theirs
	device.initialize();
	EXPECT_EQ(gfx_logical_device::get_root_device(), &device);
	EXPECT_EQ(gfx_logical_device::get_tls_device(), &device);
	skv_test::fake_device other;
	other.initialize();  // only the first call in the process counts
	EXPECT_EQ(gfx_logical_device::get_root_device(), &device);

	// A new thread starts without a current device even though the main thread has one.
	// enter_thread sets it and exit_thread clears it again.
	std::thread worker([&] {
		EXPECT_EQ(gfx_logical_device::get_tls_device(), nullptr);
		other.enter_thread();
		EXPECT_EQ(gfx_logical_device::get_tls_device(), &other);
		other.exit_thread();
		EXPECT_EQ(gfx_logical_device::get_tls_device(), nullptr);
	});
	worker.join();
	// Reading the list is free of races because the worker has been joined. One enter and exit
	// leaves exactly three requests, the first outside host memory and the other two in it.
	ASSERT_EQ(other.allocator_requests.size(), 3u);
	EXPECT_FALSE(other.allocator_requests[0].host);
	EXPECT_EQ(other.allocator_requests[0].usage, 7u);
	EXPECT_TRUE(other.allocator_requests[1].host);
	EXPECT_EQ(other.allocator_requests[1].usage, 5u);
	EXPECT_TRUE(other.allocator_requests[2].host);
	EXPECT_EQ(other.allocator_requests[2].usage, 2u);
	EXPECT_EQ(gfx_logical_device::get_tls_device(), &device);

	// The remote memory dump goes to the calling thread's device.
	int found = 0;
	// The action takes no arguments, so it can find its device only through the calling thread.
	// Counting the matches catches a command that is missing as well as one registered twice.
	for (UTL_remote_cmd* c = UTL_remote_cmd::cmd_list; c; c = c->next)
		if (std::strcmp(c->name, "Dump GFX memory data") == 0)
		{
			++found;
			c->action();
		}
	EXPECT_EQ(found, 1);
	EXPECT_EQ(device.memory_dumps, 1);
	gfx_logical_device::set_tls_device(before);
}

// One device gives both answers as the global command line changes, so the option is looked up at
// the call and not remembered from construction.
TEST(GfxLogicalDevice, AsyncComputeAndWantedOptions)
{
	skv_test::fake_device device;
	const char* plain[] = {"skyvane-installer"};
	const char* options[] = {"skyvane-installer", "--gfx_no_async_compute", "--gfx_printf", "--gfx_validation"};
	// A fresh object drops whatever an earlier parse left behind. The count passed to init_unix
	// includes the program name.
	cmdline = UTL_cmdline();
	cmdline.init_unix(4, options);
	EXPECT_FALSE(device.enable_async_compute());
	EXPECT_TRUE(GFX_want_printf());
	EXPECT_TRUE(GFX_want_validation());
	EXPECT_FALSE(GFX_want_frame_capture_support());
	cmdline = UTL_cmdline();
	cmdline.init_unix(1, plain);
	EXPECT_TRUE(device.enable_async_compute());
	EXPECT_FALSE(GFX_want_printf());
}

TEST(GfxLogicalDevice, FrameCallbacks)
{
	skv_test::fake_device device;
	device.come_to_life();
	std::vector<int> ran;
	// The frame asked for has already been reached, so the callback runs within this call and is
	// not stored.
	device.add_frame_callback(device.get_frame(), note(ran, 0));
	EXPECT_EQ(ran, std::vector<int>{0});
	device.add_frame_callback(device.get_frame() + 1, note(ran, 1));
	device.add_frame_callback(device.get_frame() + 1, note(ran, 11));
	device.add_frame_callback(device.get_frame() + 2, note(ran, 2));

	// The counter goes from 0 to 1, yet the callbacks for frame 1 still wait: a callback runs when
	// the frame it names ends.
	device.mark_end_of_frame();
	EXPECT_EQ(device.get_frame(), 1u);
	EXPECT_EQ(ran, std::vector<int>{0});
	device.mark_start_of_frame(nullptr);
	device.mark_end_of_frame();
	// Callbacks for the same frame run in the order they were added, 1 before 11.
	EXPECT_EQ(ran, (std::vector<int>{0, 1, 11}));
	device.mark_end_of_frame();
	EXPECT_EQ(ran, (std::vector<int>{0, 1, 11, 2}));
	// Each frame start and end flushed the transfers.
	EXPECT_EQ(device.coordinator()->flushes, 4);

	// A device that goes away with callbacks still waiting frees their table entries (the leak
	// checker watches) without running them.
	{
		skv_test::fake_device short_lived;
		short_lived.come_to_life();
		UTL_continuation waiting;
		waiting.no_op();
		// Three frames ahead on a device that ends no frame, so the callback is still waiting when
		// the block closes.
		short_lived.add_frame_callback(short_lived.get_frame() + 3, std::move(waiting));
	}
}

TEST(GfxLogicalDevice, FrameCaptureIsArmedForOneFrame)
{
	skv_test::fake_device device;
	auto capture = device.create_frame_capture(0);
	bool signalled = false;
	capture->add_continuation(UTL_make_continuation(ctx_inline, [&] { signalled = true; }));
	device.prep_first_frame();
	device.mark_end_of_frame();
	device.mark_start_of_frame(capture.get());
	EXPECT_TRUE(capture->m_in_use);
	EXPECT_EQ(capture->m_pending.load(), 1);
	// One reference is the test's handle. The other is taken for the armed frame and given back
	// when that frame ends, after which the count is 1 again.
	EXPECT_EQ(capture->get_ref_count(), 2);
	device.mark_end_of_frame();
	EXPECT_TRUE(signalled);
	EXPECT_EQ(capture->get_ref_count(), 1);
}

TEST(GfxLogicalDeviceDeathTest, FrameCaptureIsSingleShot)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// The first frame is ended before the second start, so the process dies because the capture is
	// used again and not because two frames overlap.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			skv_test::fake_device device;
			auto capture = device.create_frame_capture(0);
			device.mark_start_of_frame(capture.get());
			device.mark_end_of_frame();
			device.mark_start_of_frame(capture.get());
		},
		"gfx_frame_capture works in single shot only mode!\n.*m_in_use == false");
}

TEST(GfxLogicalDevice, SharedIndexBuffers)
{
	skv_test::fake_device device;
	auto quads = device.get_quads_index_buffer(1);
	ASSERT_TRUE(quads);
	// A request for one quad is raised to 64 quads: 64 * 6 = 384 indices of 4 bytes.
	EXPECT_EQ(quads->m_size, 384u * 4);
	EXPECT_EQ(quads->get_name(), "Legacy Quads buffer");
	EXPECT_EQ(quads->m_usage, gfx_buffer_usage_index | gfx_buffer_usage_storage);
	auto* fake = static_cast<skv_test::fake_buffer_static*>(quads.get());
	EXPECT_EQ(fake->pool, 1u);
	EXPECT_EQ(fake->behavior, gfx_allocation_device);
	EXPECT_EQ(fake->specifies, 1);
	const auto q = indices_of(quads);
	// Quad n uses vertices 4n to 4n + 3, split into the triangles (0, 1, 2) and (0, 2, 3) relative
	// to 4n.
	EXPECT_EQ(std::vector<uint32_t>(q.begin(), q.begin() + 12), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
	EXPECT_EQ(q[383], 255u);  // quad 63: (252, 254, 255)

	// 100 quads exceed the 64 in the shared buffer, so a new one of 100 * 6 indices replaces it.
	// The smaller request that follows gets this larger buffer, while the old one lives on through
	// the test's handle.
	auto bigger = device.get_quads_index_buffer(100);
	EXPECT_EQ(bigger->m_size, 600u * 4);
	EXPECT_NE(bigger.get(), quads.get());
	EXPECT_EQ(device.get_quads_index_buffer(10).get(), bigger.get());

	// Zero triangles give an empty handle, whereas one triangle is raised to 64: 64 * 3 = 192
	// indices. Triangle n of the fan is (0, n + 1, n + 2).
	EXPECT_FALSE(device.get_trifan_index_buffer(0));
	auto fan = device.get_trifan_index_buffer(1);
	EXPECT_EQ(fan->m_size, 192u * 4);
	const auto f = indices_of(fan);
	EXPECT_EQ(std::vector<uint32_t>(f.begin(), f.begin() + 6), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
	EXPECT_EQ(fan->get_name(), "Legacy triangle fan buffer");

	// The argument counts triangles, so 100 gives 300 indices, and the first and last equal their
	// own positions.
	auto direct = device.get_stupid_direct_index_buffer(100);
	const auto d = indices_of(direct);
	ASSERT_EQ(d.size(), 300u);
	EXPECT_EQ(d[0], 0u);
	EXPECT_EQ(d[299], 299u);
	EXPECT_EQ(direct->get_name(), "Direct index buffer");
}

TEST(GfxLogicalDevice, StaticBufferHelpersSizeTheirBuffers)
{
	skv_test::fake_device device;
	const auto u = gfx_buffer_usage_vertex;
	// Ten vertices of eight floats take 10 * 32 = 320 bytes. The overload without a vertex format
	// takes the size in bytes as it is.
	EXPECT_EQ(device.create_vertex_buffer_static(gfx_v3_n3_t2, 10, "v", 0, gfx_allocation_device, u)->m_size, 320u);
	EXPECT_EQ(device.create_vertex_buffer_static(99, "v", 0, gfx_allocation_device, u)->m_size, 99u);
	EXPECT_EQ(device.create_index_buffer_static(gfx_index_16, 10, "i", 0, gfx_allocation_device, u)->m_size, 20u);
	EXPECT_EQ(device.create_index_buffer_static(gfx_index_32, 10, "i", 0, gfx_allocation_device, u)->m_size, 40u);
	// Without an index type the indices are 32 bits wide, so 10 of them take 40 bytes.
	EXPECT_EQ(device.create_index_buffer_static(10, "i", 0, gfx_allocation_device, u)->m_size, 40u);
	// A plain indirect draw takes 16 bytes and an indexed one 20, hence 48 and 60 bytes for three.
	EXPECT_EQ(device.create_indirect_buffer(3, "d", 0, gfx_allocation_device, u)->m_size, 48u);
	EXPECT_EQ(device.create_indexed_indirect_buffer(3, "d", 0, gfx_allocation_device, u)->m_size, 60u);
	EXPECT_EQ(device.create_storage_buffer(7, "s", 0, gfx_allocation_host, u)->m_region, gfx_memory_region_host);
	auto c = device.create_constant_buffer_static(64, "c", 2, gfx_allocation_managed, gfx_buffer_usage_constant);
	EXPECT_EQ(c->m_usage, gfx_buffer_usage_constant);
	EXPECT_EQ(static_cast<skv_test::fake_buffer_static*>(c.get())->pool, 2u);
}

TEST(GfxLogicalDevice, CommandBufferStackPerThread)
{
	// Both flags on gives a transfer queue and an async compute queue besides the root queue.
	skv_test::fake_device device(true, true);
	EXPECT_EQ(device.get_all_queues().size(), 3u);
	auto graphics = device.create_command_buffer(gfx_queue_type_graphics, "g");
	auto transfer = device.create_command_buffer(gfx_queue_type_transfer, "t");
	EXPECT_EQ(graphics->get_queue(), device.get_root_queue());
	EXPECT_EQ(transfer->get_queue(), device.transfer_queue());
	EXPECT_EQ(device.get_active_command_buffer(), nullptr);
	device.push_command_buffer(graphics.get());
	device.push_command_buffer(transfer.get());
	// The stack holds a reference of its own while a command buffer is on it, and popping gives it
	// back.
	EXPECT_EQ(graphics->get_ref_count(), 2);
	EXPECT_EQ(device.get_active_command_buffer(), transfer.get());
	// The stack belongs to the thread, so another thread sees none of the pushed buffers.
	std::thread([&] { EXPECT_EQ(device.get_active_command_buffer(), nullptr); }).join();
	device.pop_command_buffer();
	EXPECT_EQ(device.get_active_command_buffer(), graphics.get());
	device.pop_command_buffer();
	EXPECT_EQ(graphics->get_ref_count(), 1);
	// The bucket stays 0 until it is calculated explicitly.
	EXPECT_EQ(device.m_device_bucket, 0);
	device.calculate_device_bucket(&device);
	EXPECT_EQ(device.m_device_bucket, 2);  // it has an async compute queue
}
