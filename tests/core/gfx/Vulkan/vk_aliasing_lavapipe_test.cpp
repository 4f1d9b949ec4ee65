// Aliasing storage views on Mesa's software driver under validation: objects of disjoint phases
// share one dedicated block, every block allows device addresses, and destruction waits for the
// device only when the view owns memory.
#include <gtest/gtest.h>

#include <vector>

#include "core/gfx/Vulkan/gfx_vk_buffer.h"
#include "core/gfx/Vulkan/gfx_vk_storage_provider.h"
#include "core/gfx/Vulkan/gfx_vk_texture.h"
#include "core/thread/UTL_runloop.h"
#include "vk_device_test.h"

namespace {

// Two global Vulkan function pointers are swapped for recorders that note the flags of each memory
// allocation and count device-idle waits, then forward to the saved originals. The fixture
// installs the recorders once the device is up and restores the originals before tearing it down,
// so the globals describe one test at a time. Both tests build views from the same three-phase
// description and compare the recorded calls with the state the views report.
std::vector<VkMemoryAllocateFlags> g_allocate_flags;
int g_idle_waits = 0;
PFN_vkAllocateMemory s_real_allocate;
PFN_vkDeviceWaitIdle s_real_wait_idle;

VKAPI_ATTR VkResult VKAPI_CALL record_allocate(VkDevice device, const VkMemoryAllocateInfo* info,
	const VkAllocationCallbacks* callbacks, VkDeviceMemory* out)
{
	VkMemoryAllocateFlags flags = 0;
	// Extension structs hang off pNext as a linked list, so the flags must be searched for.
	// Without a flags struct the entry is 0, the same as a struct with no bits set.
	for (auto* next = static_cast<const VkBaseInStructure*>(info->pNext); next; next = next->pNext)
		if (next->sType == VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO)
			flags = reinterpret_cast<const VkMemoryAllocateFlagsInfo*>(next)->flags;
	// Recorded before forwarding, so the list counts attempts, including an allocation that fails.
	g_allocate_flags.push_back(flags);
	return s_real_allocate(device, info, callbacks, out);
}

VKAPI_ATTR VkResult VKAPI_CALL count_wait_idle(VkDevice device)
{
	++g_idle_waits;
	return s_real_wait_idle(device);
}

// A provider that leaves aliasing views out of its batch, so that they never get memory.
struct declining_provider : gfx_vk_storage_provider
{
	using gfx_vk_storage_provider::gfx_vk_storage_provider;
	bool need_aliasing_storage_view(gfx_aliasing_storage_view*) const override { return false; }
};

class VkAliasingStorage : public skv_test::vk_device_test
{
protected:
	void SetUp() override
	{
		vk_device_test::SetUp();
		// Without a device nothing is hooked; TearDown makes the same check, so it never writes
		// back pointers that were not saved.
		if (!device)
			return;
		bring_to_life();
		// The globals outlive a test, so leftovers from the previous one are dropped here.
		g_allocate_flags.clear();
		g_idle_waits = 0;
		// Saving must precede the swap, or the recorders would forward to themselves and recurse
		// without end.
		s_real_allocate = vkAllocateMemory;
		s_real_wait_idle = vkDeviceWaitIdle;
		vkAllocateMemory = record_allocate;
		vkDeviceWaitIdle = count_wait_idle;
	}

	void TearDown() override
	{
		if (device)
		{
			// Restored before the wait below so that it is not counted, and so that the next SetUp
			// saves the real functions rather than the recorders.
			vkAllocateMemory = s_real_allocate;
			vkDeviceWaitIdle = s_real_wait_idle;
			device->wait_idle();
		}
		vk_device_test::TearDown();
	}

	// Two buffers and a texture, each live in a phase of its own.
	static gfx_aliasing_storage_view_desc three_phases()
	{
		gfx_aliasing_storage_view_desc desc;
		desc.name = "transient";
		// Objects are numbered in the order they are added; the tests fetch them as 0, 1 and 2.
		desc.set_object_phase(desc.add_buffer(4096, gfx_buffer_usage_storage, "early"), 0);
		desc.set_object_phase(desc.add_buffer(2048, gfx_buffer_usage_storage, "late"), 1);
		gfx_texture_desc texture;
		texture.format = gfx_render_surface_format::rgba8;
		texture.usage = gfx_texusage_sampler | gfx_texusage_render_target;
		texture.width = 16;
		texture.height = 16;
		desc.set_object_phase(desc.add_texture(texture, gfx_sampler_desc{}, "target"), 2);
		return desc;
	}

	void wait_for(gfx_storage_provider* provider)
	{
		// The bound turns a commit that never completes into a test failure instead of a hang.
		for (int round = 0; round < 500 && !provider->is_signalled(); ++round)
		{
			device->flush_async_work();
			if (UTL_runloop_is_inited())
				UTL_runloop_drain();
		}
		// A fatal assertion leaves only this helper, not the calling test, so the caller asserts
		// on the view again.
		ASSERT_TRUE(provider->is_signalled());
	}
};

TEST_F(VkAliasingStorage, DisjointPhasesShareABlockYetGetTheirOwnObjects)
{
	gfx_object_handle<gfx_storage_provider> provider = device->create_storage_provider();
	gfx_object_handle<gfx_aliasing_storage_view> view =
		device->create_aliasing_storage_with_desc(three_phases(), provider.get(), "transient");
	provider->commit();
	wait_for(provider.get());
	ASSERT_TRUE(view->is_signalled());

	auto* vk_view = static_cast<gfx_vk_aliasing_storage_view*>(view.get());
	EXPECT_FALSE(vk_view->get_blocks().empty());
	// Phases 0 and 1 never overlap, so the 4096-byte and the 2048-byte buffer can start at the
	// same place.
	EXPECT_EQ(view->get_object_offset(0), view->get_object_offset(1));
	auto* early = static_cast<gfx_vk_aliasing_buffer_static*>(view->get_buffer(0).get());
	auto* late = static_cast<gfx_vk_aliasing_buffer_static*>(view->get_buffer(1).get());
	ASSERT_NE(early, nullptr);
	ASSERT_NE(late, nullptr);
	EXPECT_NE(early->m_buffer, late->m_buffer);
	const bool addresses = device->get_enabled_features12().bufferDeviceAddress;
	if (addresses)
	{
		EXPECT_NE(early->fetch_ref().address, 0u);
	}
	ASSERT_NE(view->get_texture(2).get(), nullptr);
	EXPECT_TRUE(view->get_texture(2)->has_storage());

	// One dedicated allocation per block, each allowing device addresses.
	ASSERT_EQ(g_allocate_flags.size(), vk_view->get_blocks().size());
	// With the feature off the expected value is 0, so the bit must then be absent. Masking leaves
	// other flags unchecked.
	const VkMemoryAllocateFlags expected = addresses ? VkMemoryAllocateFlags(VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT) : 0;
	for (VkMemoryAllocateFlags flags : g_allocate_flags)
		EXPECT_EQ(flags & VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT, expected);

	// A phase switch drops the contents of what becomes live, behind a barrier.
	auto cb = recording("phases");
	EXPECT_TRUE(view->activate_phase(2, cb.get()));
	// Phase 2 is already active, so the repeated call has nothing to switch and returns false.
	EXPECT_FALSE(view->activate_phase(2, cb.get()));
	cb->end();
	cb->submit(false);
	drain();

	// Zeroed after the drain, so that earlier waits are not credited to the view's destruction.
	g_idle_waits = 0;
	view.reset();
	EXPECT_GE(g_idle_waits, 1) << "blocks are freed on an idle device";
}

TEST_F(VkAliasingStorage, OnlyAViewOwningBlocksWaitsForTheDevice)
{
	auto declining = gfx_object_handle<gfx_storage_provider>::adopt(new declining_provider(device));
	gfx_object_handle<gfx_aliasing_storage_view> uncommitted =
		device->create_aliasing_storage_with_desc(three_phases(), declining.get(), "never committed");
	// This must run before the second half: the zero count and empty list hold only while nothing
	// has been allocated since SetUp.
	uncommitted.reset();
	EXPECT_EQ(g_idle_waits, 0);
	EXPECT_TRUE(g_allocate_flags.empty());

	// At once: the blocks and their objects exist when the call returns.
	gfx_object_handle<gfx_storage_provider> provider = device->create_storage_provider();
	gfx_object_handle<gfx_aliasing_storage_view> view =
		device->create_aliasing_storage_with_desc(three_phases(), provider.get(), "at once");
	provider->commit_now_or_fail();
	EXPECT_TRUE(provider->is_signalled());
	EXPECT_TRUE(view->is_signalled());
	// Buffer 1 belongs to phase 1, yet it exists although no phase has been activated.
	EXPECT_NE(view->get_buffer(1).get(), nullptr);
	EXPECT_FALSE(static_cast<gfx_vk_aliasing_storage_view*>(view.get())->get_blocks().empty());
	view.reset();
	EXPECT_GE(g_idle_waits, 1);
}

} // namespace
