// The memory defragmenter on Mesa's software driver under validation: the allocator is told to
// move everything offered, so every road of a pass runs: replacements, copies, swaps, rebuilt
// views and the late destruction of the old handles.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_managed_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_memory_controller.h"
#include "core/gfx/Vulkan/gfx_vk_memory_defragmenter.h"
#include "core/gfx/Vulkan/gfx_vk_resource_pool.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/gfx/Vulkan/gfx_vk_transfer.h"
#include "core/thread/UTL_runloop.h"
#include "core/thread/UTL_threadpool.h"
#include "vk_console.h"
#include "vk_device_test.h"
#include "vk_memory_fakes.h"

namespace {

// Runs real defragmentations and compares resources before and after: handles have to change,
// contents must not, and old handles have to outlive the move by two frames. The destroy hook set
// by the fixture appends to g_destroyed together with the current frame, which tests compare with
// the frame the run started in. A run advances while drive() retires GPU work, ends frames and
// drains the run loop, until is_signalled() holds. Tests concerned only with hand-over or queue
// order use an allocator that refuses to begin, so nothing moves. A defragmenter that was offered
// something is run to its signal before it goes out of scope.
struct destroyed
{
	VkObjectType type;
	uint64_t handle;
	uint64_t frame;
};
// Emptied in SetUp, so destructions recorded by one test do not count in the next.
std::vector<destroyed> g_destroyed;
// The hook receives only a type and a handle, so the device whose frame it reads has to be
// reachable from here. It is set before the hook is installed.
gfx_vk_logical_device* g_device = nullptr;

void count_destroy(VkObjectType type, uint64_t handle)
{
	g_destroyed.push_back({type, handle, g_device->get_frame()});
}

std::vector<uint8_t> pattern(size_t n, uint8_t seed)
{
	std::vector<uint8_t> v(n);
	// The value wraps at 256: with seed 3 the bytes start 3, 10, 17, and byte 37 is 262 - 256 = 6.
	// Two different seeds differ at every position, so swapped buffers are noticed as well as
	// damaged ones.
	for (size_t i = 0; i < n; ++i)
		v[i] = uint8_t(i * 7 + seed);
	return v;
}

template <class H>
uint64_t u64(H h)
{
	// Memory refs carry the buffer handle as an integer, so a handle needs this form to be
	// compared with one.
	return reinterpret_cast<uint64_t>(h);
}

// Makes the two transfer requests callable from the tests, which decide themselves when a buffer
// moves between host and device.
class managed_buffer : public gfx_vk_managed_buffer
{
public:
	using gfx_vk_managed_buffer::gfx_vk_managed_buffer;
	using gfx_managed_buffer::request_transfer_to_device;
	using gfx_managed_buffer::request_transfer_to_host;
};

} // namespace

TEST(VkDefragmenterRules, CopyRegionsFollowTheMipChain)
{
	VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
	info.extent = {256, 64, 1};
	// Nine levels are the full chain for a width of 256, halving from 256 down to 1.
	info.mipLevels = 9;
	info.arrayLayers = 2;
	const std::vector<VkImageCopy> regions =
		gfx_vk_memory_defragmenter::image_copy_regions(info, VK_IMAGE_ASPECT_DEPTH_BIT);
	// The height reaches 1 at level 6 (64 >> 6) and has to stay there: a plain shift would give 0
	// at level 7, which is no valid copy extent.
	const VkExtent3D expected[] = {{256, 64, 1}, {128, 32, 1}, {64, 16, 1}, {32, 8, 1}, {16, 4, 1}, {8, 2, 1},
		{4, 1, 1}, {2, 1, 1}, {1, 1, 1}};
	ASSERT_EQ(regions.size(), 9u);
	for (uint32_t i = 0; i < 9; ++i)
	{
		EXPECT_EQ(regions[i].extent.width, expected[i].width) << i;
		EXPECT_EQ(regions[i].extent.height, expected[i].height) << i;
		EXPECT_EQ(regions[i].srcSubresource.mipLevel, i);
		EXPECT_EQ(regions[i].srcSubresource.aspectMask, VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT));
		// Both array layers travel in one region, so there are 9 regions and not 18.
		EXPECT_EQ(regions[i].dstSubresource.layerCount, 2u);
		EXPECT_EQ(regions[i].srcOffset.x, 0);
	}
	// The extent still allows nine levels, so a single region shows that the count follows
	// mipLevels.
	info.mipLevels = 1;
	EXPECT_EQ(gfx_vk_memory_defragmenter::image_copy_regions(info, VK_IMAGE_ASPECT_COLOR_BIT).size(), 1u);
}

TEST(VkDefragmenterRules, NothingOfferedSignalsWithoutTheAllocator)
{
	// A null device and allocator: touching either would crash.
	gfx_vk_memory_defragmenter defragmenter(nullptr, nullptr);
	defragmenter.run(nullptr);
	// Checked straight after run(), with no frame driven, so the signal has to come from within
	// the call.
	EXPECT_TRUE(defragmenter.is_signalled());
}

namespace {

class VkDefragmenter : public skv_test::vk_device_test
{
protected:
	void SetUp() override
	{
		vk_device_test::SetUp();
		if (!device)
			return;
		bring_to_life();
		// count_destroy dereferences this pointer, so it has to be set before the hook below is.
		g_device = device;
		g_destroyed.clear();
		gfx_vk_memory_defragmenter::s_destroy_hook = &count_destroy;
		if (!g_threadpool)
		{
			// Made only when the process has no pool yet. m_pool then marks it as the fixture's
			// own, to be deleted in TearDown.
			m_pool = new UTL_threadpool(2, 0, 1);
			g_threadpool = m_pool;
		}
		if (!UTL_runloop_is_inited())
		{
			UTL_runloop_init();
			m_own_runloop = true;
		}
		allocator = device->get_vk_memory_controller()->get_allocator();
		// Without this the allocator moves only what improves its packing, and a few fresh
		// allocations may give it no reason to move anything.
		vmaSetForcedDefragmentationMoves(allocator, VK_TRUE);
	}

	void TearDown() override
	{
		if (device)
		{
			vmaSetForcedDefragmentationMoves(allocator, VK_FALSE);
			// Settles while the hook, the pool and the run loop still exist, since work in flight
			// may yet use them.
			settle();
			device->get_resource_pool()->clean_up();
			gfx_vk_memory_defragmenter::s_destroy_hook = nullptr;
			if (m_pool)
			{
				// Queued jobs have to leave the pool before it is deleted. The global is cleared
				// first, so nothing can reach the pool through it during the deletion.
				while (!m_pool->empty())
					std::this_thread::yield();
				g_threadpool = nullptr;
				delete m_pool;
			}
			if (m_own_runloop)
			{
				// Work posted to the loop up to now is run before the loop shuts down.
				UTL_runloop_drain();
				UTL_runloop_shutdown();
			}
		}
		vk_device_test::TearDown();
	}

	void settle()
	{
		// One round can start work for the next: finished GPU work posts to the run loop, and what
		// runs there may submit again. No frame is ended here, unlike in drive().
		for (int i = 0; i < 3; ++i)
		{
			device->flush_async_work();
			device->wait_idle();
			UTL_runloop_drain();
		}
	}

	// Frames until pred holds: finished work retired, a frame ended, the main loop's work run.
	// The moves run on pool workers, so on a loaded machine a run can take a few thousand frames;
	// the bound only keeps a stuck defragmenter from hanging the test.
	bool drive(const std::function<bool()>& pred, int max_frames = 20000)
	{
		for (int i = 0; i < max_frames; ++i)
		{
			// Asked before any work is done, so a condition that already holds costs no frame.
			if (pred())
				return true;
			device->flush_async_work();
			// Old handles are kept for a number of frames, so a run cannot finish unless the frame
			// counter advances.
			device->mark_end_of_frame();
			UTL_runloop_drain();
			// Gives the pool workers time between frames. With the default bound the loop lasts at
			// least 20000 * 0.5 ms = 10 s before it gives up.
			std::this_thread::sleep_for(std::chrono::microseconds(500));
		}
		return pred();
	}

	// A 4 KiB vertex buffer of one byte value, moved to the device and settled there.
	// An allocator that refuses to begin a defragmentation: a run over it ends at once and moves
	// nothing.
	std::unique_ptr<skv_test::fake_vma_allocator> refusing_allocator()
	{
		// Callers have to keep the result alive for as long as the defragmenter that uses it,
		// hence they declare it first.
		auto refusing = std::make_unique<skv_test::fake_vma_allocator>(allocator, false);
		refusing->begin_defragmentation_failure = VK_ERROR_OUT_OF_HOST_MEMORY;
		return refusing;
	}

	gfx_object_handle<managed_buffer> managed_on_device(const char* name, gfx_vk_resource_pool* pool, uint8_t value)
	{
		auto managed = make_handle<managed_buffer>(device, name, pool, 4096, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
		std::memset(managed->begin_specify(), value, 4096);
		managed->end_specify();
		managed->request_transfer_to_device();
		settle();
		// A failed EXPECT does not leave the calling test, so callers check HasFailure() before
		// they go on with the buffer.
		EXPECT_TRUE(drive([&] { return managed->get_state() == gfx_managed_buffer::state_device; }));
		return managed;
	}

	gfx_object_handle<gfx_vk_texture> make_texture(int width, int height, bool mipped)
	{
		// Only describes the texture. Its image comes later, with an image transfer or
		// allocate_storage().
		gfx_texture_desc desc;
		desc.format = gfx_render_surface_format::rgba8;
		desc.usage = gfx_texusage_sampler;
		desc.width = width;
		desc.height = height;
		desc.mipmapped = mipped ? 1 : 0;
		return gfx_object_handle<gfx_vk_texture>::adopt(new gfx_vk_texture(device, "moved texture", nullptr, desc, {}));
	}

	gfx_object_handle<gfx_vk_buffer_static> make_buffer(const std::vector<uint8_t>& bytes)
	{
		auto buffer = make_handle<gfx_vk_buffer_static>(device, "moved buffer", nullptr, bytes.size(),
			gfx_buffer_usage_vertex, VMA_MEMORY_USAGE_GPU_ONLY, 0);
		std::memcpy(buffer->begin_specify(), bytes.data(), bytes.size());
		buffer->end_specify();
		return buffer;
	}

	std::vector<uint8_t> read_buffer(gfx_buffer* buffer, uint64_t size)
	{
		auto readback = make_handle<gfx_vk_readback_buffer>(device, "Readback", size, gfx_buffer_usage_none);
		auto cb = recording("Read back");
		bool done = false;
		readback->readback_buffer(cb.get(), buffer, 0, UTL_make_continuation(ctx_inline, [&done] { done = true; }));
		cb->end();
		cb->submit();
		// The readback memory holds the bytes once the command buffer has retired, which also runs
		// the continuation that sets done.
		settle();
		EXPECT_TRUE(done);
		const auto* p = static_cast<const uint8_t*>(readback->get_ptr());
		// Copied out because the readback buffer, and the pointer into it, end with this function.
		return std::vector<uint8_t>(p, p + size);
	}

	std::vector<uint8_t> read_row(gfx_bindable_image* image, uint32_t width)
	{
		gfx_transfer_coordinator* coordinator = device->get_transfer_coordinator();
		// rgba8 takes 4 bytes per texel, so a row of 256 texels needs 1024 bytes.
		auto out = coordinator->create_transfer_buffer(gfx_buffer_usage_none, gfx_transfer_readback, width * 4, "row");
		gfx_buffer_image_copy region;
		region.width = width;
		region.height = 1;
		region.depth = 1;
		coordinator->encode_transfers(gfx_transfer_execution_root,
			[&](gfx_transfer_encoder* encoder) { encoder->copy_image_to_buffer(image, out->fetch_ref(), {region}); });
		settle();
		const auto* p = static_cast<const uint8_t*>(out->m_host_data);
		return std::vector<uint8_t>(p, p + width * 4);
	}

	int destroyed_of(VkObjectType type) const
	{
		int n = 0;
		// The comparison adds 1 for a match and 0 otherwise.
		for (const destroyed& d : g_destroyed)
			n += d.type == type;
		return n;
	}

	VmaAllocator allocator = VK_NULL_HANDLE;
	// Set only when SetUp made the pool; null means that the pool belongs to someone else and must
	// stay.
	UTL_threadpool* m_pool = nullptr;
	bool m_own_runloop = false;
};

} // namespace

TEST_F(VkDefragmenter, MovedResourcesKeepTheirContentsOnNewHandles)
{
	auto texture = make_texture(256, 64, true);
	const std::vector<uint8_t> texels = pattern(256 * 64 * 4, 3);
	texture->begin_image_transfer(true);
	texture->set_image(texels.data(), 0, 0, gfx_render_surface_format::rgba8);
	texture->end_image_transfer();
	std::vector<gfx_object_handle<gfx_vk_buffer_static>> buffers;
	for (uint8_t seed : {1, 2, 3})
		buffers.push_back(make_buffer(pattern(4096, seed)));
	auto managed = make_handle<managed_buffer>(device, "moved managed", nullptr, 65536,
		VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
	const std::vector<uint8_t> managed_bytes = pattern(65536, 9);
	std::memcpy(managed->begin_specify(), managed_bytes.data(), managed_bytes.size());
	managed->end_specify();
	managed->request_transfer_to_device();
	settle();
	// Until this state is reached there may be no device buffer to offer, and the handle saved
	// below would not be the one that moves.
	ASSERT_TRUE(drive([&] { return managed->get_state() == gfx_managed_buffer::state_device; }));
	auto view = texture->create_texture_view(gfx_render_surface_format::none, 0, 0, 0xFFFFFFFF, 0, 1, false, 0);
	auto* vk_view = static_cast<gfx_vk_texture_view*>(view.get());

	gfx_vk_image* image = texture->get_current_image();
	ASSERT_NE(image, nullptr);
	const VkImage old_image = image->get_image();
	const VkImageView old_view = vk_view->get_view();
	// The whole ref is kept because its fields are judged differently: size and offset have to
	// survive the move, buffer and address have to change.
	struct before
	{
		VkBuffer buffer;
		gfx_memory_ref ref;
	};
	std::vector<before> old_buffers;
	for (auto& b : buffers)
		old_buffers.push_back({b->get_buffer(), b->fetch_ref()});
	const VkBuffer old_managed = managed->get_device_buffer();

	// Declared after the resources it works on, so it is destroyed before them.
	gfx_vk_memory_defragmenter defragmenter(device, allocator);
	defragmenter.add_image(image);
	// The allocation and the resource that owns it are registered separately. Both lists have to
	// be empty again after the run.
	defragmenter.add_resource(texture.get());
	for (auto& b : buffers)
	{
		defragmenter.add_buffer(b.get());
		defragmenter.add_resource(b.get());
	}
	defragmenter.offer_managed_buffer(managed.get());
	// Offering alone changes the state, before run() is called, and the run has to set it back to
	// state_device.
	EXPECT_EQ(int(managed->get_state()), gfx_vk_managed_buffer::state_defragmenting);
	// One image, three static buffers and one managed buffer.
	EXPECT_EQ(defragmenter.get_allocation_count(), 5u);
	const uint64_t start_frame = device->get_frame();
	defragmenter.run(device->get_resource_pool());
	ASSERT_TRUE(drive([&] { return defragmenter.is_signalled(); }));

	// Summed over the passes, because the allocator is free to split the moves between several.
	uint32_t image_copies = 0, regions = 0, buffer_copies = 0;
	for (const auto& pass : defragmenter.get_passes())
	{
		image_copies += pass.image_copies;
		regions += pass.image_regions;
		buffer_copies += pass.buffer_copies;
		EXPECT_EQ(pass.barriers, pass.image_copies + pass.buffer_copies ? 2u : 0u) << "one before, one after";
	}
	EXPECT_EQ(image_copies, 1u);
	// One region for each mip level of the 256 wide texture: 256, 128 and so on down to 1.
	EXPECT_EQ(regions, 9u);
	// The three static buffers and the managed one.
	EXPECT_EQ(buffer_copies, 4u);
	EXPECT_EQ(defragmenter.get_allocation_count(), 0u);
	EXPECT_EQ(defragmenter.get_resource_count(), 0u);
	EXPECT_EQ(managed->get_state(), gfx_managed_buffer::state_device);

	// New handles everywhere, the old ones destroyed two frames later at the earliest.
	EXPECT_NE(image->get_image(), old_image);
	EXPECT_NE(vk_view->get_view(), old_view);
	EXPECT_NE(managed->get_device_buffer(), old_managed);
	for (size_t i = 0; i < buffers.size(); ++i)
	{
		const gfx_memory_ref ref = buffers[i]->fetch_ref();
		EXPECT_NE(buffers[i]->get_buffer(), old_buffers[i].buffer);
		// The ref handed out to users has to name the new buffer too; a stale one would point at
		// memory about to be freed.
		EXPECT_EQ(ref.buffer, u64(buffers[i]->get_buffer()));
		EXPECT_EQ(ref.size, old_buffers[i].ref.size);
		EXPECT_EQ(ref.offset, old_buffers[i].ref.offset);
		EXPECT_EQ(ref.address, device->get_device_address(buffers[i]->get_buffer()));
		// The address can be 0, and two zeros would compare equal although the buffer has moved.
		if (old_buffers[i].ref.address)
		{
			EXPECT_NE(ref.address, old_buffers[i].ref.address);
		}
	}
	EXPECT_EQ(destroyed_of(VK_OBJECT_TYPE_IMAGE), 1);
	EXPECT_EQ(destroyed_of(VK_OBJECT_TYPE_IMAGE_VIEW), 2) << "the image's own view and the texture view's";
	EXPECT_EQ(destroyed_of(VK_OBJECT_TYPE_BUFFER), 4);
	for (const destroyed& d : g_destroyed)
		EXPECT_GE(d.frame, start_frame + 2);

	// The contents came along.
	EXPECT_EQ(read_row(texture.get(), 256), std::vector<uint8_t>(texels.begin(), texels.begin() + 256 * 4));
	// Reads through the view as well, which proves that it was rebuilt on the new image and does
	// not refer to the destroyed one.
	EXPECT_EQ(read_row(view.get(), 256), std::vector<uint8_t>(texels.begin(), texels.begin() + 256 * 4));
	for (size_t i = 0; i < buffers.size(); ++i)
		EXPECT_EQ(read_buffer(buffers[i].get(), 4096), pattern(4096, uint8_t(i + 1)));
	EXPECT_EQ(read_buffer(managed.get(), 65536), managed_bytes);
}

TEST_F(VkDefragmenter, IgnoredMovesRecordNothingButStillWaitForTheGpu)
{
	// Storage but no contents yet: its image is in the undefined layout and stays put.
	auto texture = make_texture(64, 64, false);
	// The first argument asks for a clear. Without one nothing writes the image, so it keeps the
	// undefined layout that the next checks rely on.
	texture->allocate_storage(false, nullptr);
	settle();
	gfx_vk_image* image = texture->get_current_image();
	ASSERT_NE(image, nullptr);
	ASSERT_EQ(image->get_layout(), VK_IMAGE_LAYOUT_UNDEFINED);
	const VkImage old_image = image->get_image();

	gfx_vk_memory_defragmenter defragmenter(device, allocator);
	defragmenter.add_image(image);
	defragmenter.add_resource(texture.get());
	const uint64_t start_frame = device->get_frame();
	defragmenter.run(device->get_resource_pool());
	ASSERT_TRUE(drive([&] { return defragmenter.is_signalled(); }));
	// With no pass at all the loop below would check nothing and still succeed.
	ASSERT_FALSE(defragmenter.get_passes().empty());
	for (const auto& pass : defragmenter.get_passes())
	{
		EXPECT_EQ(pass.barriers, 0u);
		EXPECT_EQ(pass.image_copies + pass.buffer_copies, 0u);
	}
	EXPECT_GE(device->get_frame(), start_frame + 2) << "two frames and a probe before the pass ended";
	// An ignored move gets no replacement, so the handle stays and there is no old one to destroy.
	EXPECT_EQ(image->get_image(), old_image);
	EXPECT_TRUE(g_destroyed.empty());
}

TEST_F(VkDefragmenter, MovesWithoutARecordStayWhereTheyAre)
{
	// An allocation nobody offered, and a move without a source at all.
	gfx_vk_memory_defragmenter defragmenter(device, allocator);
	auto texture = make_texture(64, 64, false);
	texture->allocate_storage(false, nullptr);
	settle();
	gfx_vk_allocation* unoffered = texture->get_current_image()->get_allocation();
	ASSERT_NE(unoffered, nullptr);
	ASSERT_FALSE(unoffered->m_allocations.empty());
	// Zero-initialized, so the second move keeps a null source allocation.
	VmaDefragmentationMove moves[2]{};
	moves[0].srcAllocation = unoffered->m_allocations.front();
	// Preset to COPY, so the IGNORE found at the end can only have been written by the call under
	// test.
	for (VmaDefragmentationMove& mv : moves)
		mv.operation = VMA_DEFRAGMENTATION_MOVE_OPERATION_COPY;
	VmaDefragmentationPassMoveInfo pass{2, moves};
	auto cb = recording("Defragment");
	// Called directly with a hand-made pass, because run() would take its moves from the allocator
	// and could not produce these two.
	defragmenter.execute_defragmentation_moves(pass, cb.get());
	cb->end();
	cb->submit();
	drain();
	for (const VmaDefragmentationMove& mv : moves)
		EXPECT_EQ(mv.operation, VMA_DEFRAGMENTATION_MOVE_OPERATION_IGNORE);
	ASSERT_EQ(defragmenter.get_passes().size(), 1u);
	EXPECT_EQ(defragmenter.get_passes()[0].barriers, 0u);
}

TEST_F(VkDefragmenter, ARefusedBeginStillFinishesTheRun)
{
	auto managed = managed_on_device("kept managed", nullptr, 7);
	// Stops here if the helper could not bring the buffer to the device; offering it would then
	// test something else.
	ASSERT_FALSE(HasFailure());

	auto refusing = refusing_allocator();
	{
		// The inner scope runs the destructor while the buffer and the refusing allocator still
		// exist.
		gfx_vk_memory_defragmenter defragmenter(device, refusing.get());
		defragmenter.offer_managed_buffer(managed.get());
		ASSERT_EQ(defragmenter.get_allocation_count(), 1u);
		defragmenter.run(device->get_resource_pool());
		ASSERT_TRUE(drive([&] { return defragmenter.is_signalled(); }));
		// Offering had put the buffer in the defragmenting state; a run that could not begin still
		// has to give it back.
		EXPECT_EQ(managed->get_state(), gfx_managed_buffer::state_device);
		EXPECT_EQ(defragmenter.get_resource_count(), 0u);
	}  // the destructor finds every list empty
	EXPECT_TRUE(g_destroyed.empty());
}

// A clear still writing a texture would land in the old place: a busy texture is not offered.
TEST_F(VkDefragmenter, ATextureBeingWrittenIsLeftWhereItIs)
{
	auto texture = make_texture(16, 16, false);
	texture->allocate_storage(true, nullptr);
	// The check below means something only while the clear is pending, so nothing may drain the
	// run loop before it.
	ASSERT_TRUE(texture->is_busy()) << "the clear ends on the main run loop";
	auto refusing = refusing_allocator();
	gfx_vk_memory_defragmenter defragmenter(device, refusing.get());
	texture->fill_defragmenter(&defragmenter);
	EXPECT_EQ(defragmenter.get_allocation_count(), 0u);
	settle();
	ASSERT_FALSE(texture->is_busy());
	// The same call on the same texture now registers its allocation, so being busy was the sole
	// reason for the 0 above.
	texture->fill_defragmenter(&defragmenter);
	EXPECT_EQ(defragmenter.get_allocation_count(), 1u);
	// The second fill left a record behind, and the run clears it before the defragmenter is
	// destroyed.
	defragmenter.run(device->get_resource_pool());
	ASSERT_TRUE(drive([&] { return defragmenter.is_signalled(); }));
}

TEST_F(VkDefragmenter, TheRunGoesAheadOfWaitingPoolWork)
{
	if (g_threadpool->get_num_realtime() != 0)
		GTEST_SKIP() << "realtime workers take background work too: the queue order is not observable";
	auto managed = managed_on_device("moved ahead", nullptr, 3);
	ASSERT_FALSE(HasFailure());

	// A refused begin ends the run at once: the begin count tells whether it ran yet.
	auto refusing = refusing_allocator();
	gfx_vk_memory_defragmenter defragmenter(device, refusing.get());
	defragmenter.offer_managed_buffer(managed.get());
	ASSERT_EQ(defragmenter.get_allocation_count(), 1u);

	// Every background worker held, then ordinary work waiting, then the run.
	const int workers = g_threadpool->get_num_background();
	// Each blocker takes its number from started and leaves once released exceeds it: with
	// released at 1, worker 0 goes on and worker 1 keeps waiting.
	std::atomic<int> started{0}, released{0}, finished{0};
	for (int i = 0; i < workers; ++i)
		UTL_run_continuation(ctx_pool_background, [&] {
			const int me = started.fetch_add(1);
			while (released.load() <= me)
				std::this_thread::yield();
			finished.fetch_add(1);
		});
	// The probe may be queued only after every worker is held, or a free one would run it before
	// the defragmentation is queued at all.
	while (started.load() < workers)
		std::this_thread::yield();
	// -1 means that the probe has not run. It then stores 1 if the run came first and 0 if the
	// probe did.
	std::atomic<int> begins_seen{-1};
	UTL_run_continuation(ctx_pool_background, [&] { begins_seen.store(refusing->begin_defragmentation_calls); });
	defragmenter.run(device->get_resource_pool());

	// One worker goes on and takes what is first in the queue, then the next.
	released.store(1);
	for (int i = 0; i < 20000 && begins_seen.load() < 0; ++i)
		std::this_thread::sleep_for(std::chrono::microseconds(500));
	// Done before the result is checked. The blockers refer to locals of this test, so all of them
	// have to finish before it can return.
	released.store(workers);
	while (finished.load() < workers)
		std::this_thread::yield();
	EXPECT_EQ(begins_seen.load(), 1) << "the run must go ahead of work already waiting";
	ASSERT_TRUE(drive([&] { return defragmenter.is_signalled(); }));
	EXPECT_EQ(managed->get_state(), gfx_managed_buffer::state_device);
}

TEST_F(VkDefragmenter, ThePoolHandsEveryKindOverUnderItsLock)
{
	gfx_vk_resource_pool* pool = device->get_resource_pool();
	auto managed = managed_on_device("offered managed", pool, 5);
	ASSERT_FALSE(HasFailure());

	// Static, because the hook is a lambda without captures and can reach no locals.
	static gfx_vk_resource_pool* s_pool;
	static gfx_vk_managed_buffer* s_watched;
	static int s_offers, s_under_lock;
	s_pool = pool;
	s_watched = managed.get();
	s_offers = s_under_lock = 0;
	gfx_vk_memory_defragmenter::s_offer_hook = [](gfx_vk_managed_buffer* buffer) {
		// The pool may hold other managed buffers, which must not add to the counts.
		if (buffer != s_watched)
			return;
		++s_offers;
		s_under_lock += s_pool->is_locked() ? 1 : 0;
	};
	// A refused begin ends the run at once: only the hand-over is looked at, nothing moves.
	auto refusing = refusing_allocator();
	gfx_vk_memory_defragmenter defragmenter(device, refusing.get());
	pool->fill_defragmenter(&defragmenter);
	// Removed as soon as the fill is over, so that later offers cannot reach the counters.
	gfx_vk_memory_defragmenter::s_offer_hook = nullptr;
	EXPECT_EQ(s_offers, 1);
	EXPECT_EQ(s_under_lock, 1) << "managed buffers are handed over before the pool lock goes";
	EXPECT_FALSE(pool->is_locked());
	// The fill left the managed buffer in the defragmenting state, and the run hands it back.
	defragmenter.run(pool);
	ASSERT_TRUE(drive([&] { return defragmenter.is_signalled(); }));
	EXPECT_EQ(managed->get_state(), gfx_managed_buffer::state_device);
}

namespace {

uint32_t block_count(VmaAllocator allocator)
{
	VmaTotalStatistics stats{};
	vmaCalculateStatistics(allocator, &stats);
	// Counts the device memory blocks the allocator holds over all memory types. Emptying blocks,
	// not just moving allocations, is what lowers it.
	return stats.total.statistics.blockCount;
}

} // namespace

TEST_F(VkDefragmenter, ConsoleRunCompactsTheMainPool)
{
	// Switches off the forced moves from SetUp: this test needs the allocator's own choice, which
	// packs allocations together and empties blocks.
	vmaSetForcedDefragmentationMoves(allocator, VK_FALSE);
	gfx_vk_memory_controller* controller = device->get_vk_memory_controller();
	skv_test::console_registry console;
	controller->register_console_commands();
	// Pauses add up and each needs its own unpause, so the count found here is removed and put
	// back at the end.
	const uint32_t pause = controller->get_defragment_pause();
	for (uint32_t i = 0; i < pause; ++i)
		console.run("gfx defragment unpause");

	// 64 buffers of 2 MiB make 128 MiB. Dropping every second one leaves 64 MiB of holes to be
	// closed.
	constexpr size_t k_size = 2 << 20;
	std::vector<gfx_object_handle<gfx_vk_buffer_static>> buffers;
	for (int i = 0; i < 64; ++i)
		buffers.push_back(make_buffer(pattern(k_size, uint8_t(i))));
	std::vector<gfx_object_handle<gfx_vk_texture>> textures;
	for (uint8_t seed : {40, 80})
	{
		textures.push_back(make_texture(16, 16, false));
		const std::vector<uint8_t> texels = pattern(16 * 16 * 4, seed);
		textures.back()->begin_image_transfer(true);
		textures.back()->set_image(texels.data(), 0, 0, gfx_render_surface_format::rgba8);
		textures.back()->end_image_transfer();
	}
	// Memory of a named pool stays where it is.
	auto named = make_handle<gfx_vk_buffer_static>(device, "temporary", nullptr, 4096, gfx_buffer_usage_vertex,
		VMA_MEMORY_USAGE_GPU_ONLY, gfx_memory_pool(1));
	std::memcpy(named->begin_specify(), pattern(4096, 200).data(), 4096);
	named->end_specify();
	settle();
	const VkBuffer named_buffer = named->get_buffer();
	const VkDeviceMemory named_memory = named->get_allocation()->get_memory();

	// Frees the odd indices 1 to 63, so the even ones that stay are separated by gaps.
	for (int i = 0; i < 64; i += 2)
		buffers[size_t(i + 1)].reset();
	// A released resource can pass through several deferred steps before its memory is free, hence
	// more than one round.
	for (int i = 0; i < 3; ++i)
	{
		device->get_resource_pool()->clean_up();
		settle();
	}
	// Deferred frees run on pool workers: let them land first, so the counts below
	// compare against settled memory.
	while (!g_threadpool->empty())
		std::this_thread::yield();
	settle();
	const uint32_t blocks_before = block_count(allocator);

	const uint64_t start_frame = device->get_frame();
	EXPECT_EQ(console.run("gfx defragment run"), "");
	EXPECT_TRUE(controller->is_defragmenting());
	// The controller drops its defragmenter when the run completes, so the test watches the
	// controller's own flag.
	ASSERT_TRUE(drive([&] { return !controller->is_defragmenting(); }));
	EXPECT_EQ(controller->get_deletions(), 0u);
	EXPECT_EQ(controller->get_defragmenter(), nullptr);
	settle();

	EXPECT_LT(block_count(allocator), blocks_before);
	// A buffer moved twice may get its first handle's value back: count the destroyed ones.
	EXPECT_GT(destroyed_of(VK_OBJECT_TYPE_BUFFER), 0);
	for (const destroyed& d : g_destroyed)
		EXPECT_GE(d.frame, start_frame + 2);
	// Only the even indices still hold buffers, and each was filled with its index as the seed.
	for (int i = 0; i < 64; i += 2)
		EXPECT_EQ(read_buffer(buffers[size_t(i)].get(), k_size), pattern(k_size, uint8_t(i))) << i;
	for (size_t t = 0; t < textures.size(); ++t)
	{
		const std::vector<uint8_t> texels = pattern(16 * 16 * 4, t ? 80 : 40);
		// A row is 16 texels of 4 bytes, hence 64 bytes.
		EXPECT_EQ(read_row(textures[t].get(), 16), std::vector<uint8_t>(texels.begin(), texels.begin() + 64));
	}
	EXPECT_EQ(named->get_buffer(), named_buffer);
	// The handle alone would not show a move within the allocator, so the memory object behind it
	// is compared too.
	EXPECT_EQ(named->get_allocation()->get_memory(), named_memory);
	EXPECT_EQ(read_buffer(named.get(), 4096), pattern(4096, 200));

	for (uint32_t i = 0; i < pause; ++i)
		console.run("gfx defragment pause");
}
