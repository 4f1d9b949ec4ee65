/*
 * Checks how buffers and textures with known lifetimes are packed into shared memory blocks, and
 * how the resulting view behaves afterwards. The fixture collects sizes and phase ranges in a
 * description; its commit() builds a view from that against the provider and then commits the
 * provider, after which the blocks recorded by the fake device can be compared with the view's
 * offsets. Alignment, granularity, memory type bits and the maximum block size are plain fields of
 * the fake device and have to be set before commit(). Further tests cover readiness, phase
 * switching, framebuffer attachments and the fatal checks on bad input.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/gfx/gfx_storage.h"
#include "kit/death.h"
#include "kit/gfx_fake.h"
#include "kit/sizes.h"

using F = gfx_render_surface_format;

namespace {

using skv_test::MiB;

// rgba8 squares: 2048 x 2048 is 16 MiB.
gfx_texture_desc square(int side)
{
	gfx_texture_desc d;
	d.format = F::rgba8;
	d.usage = gfx_texusage_render_target;
	d.width = d.height = side;
	return d;
}

// The device has to be declared before the provider, whose initializer calls it. Members are
// destroyed in reverse order, so the view and the provider let go before the device disappears.
struct storage : ::testing::Test
{
	skv_test::fake_storage_device device;
	gfx_object_handle<gfx_storage_provider> provider = device.create_storage_provider();
	gfx_aliasing_storage_view_desc desc;
	gfx_object_handle<gfx_aliasing_storage_view> view;

	skv_test::fake_storage_provider* fake() { return device.providers.front().get(); }
	unsigned buffer(uint64_t size, unsigned first, unsigned last, const char* name = "buffer")
	{
		const unsigned tag = desc.add_buffer(size, gfx_buffer_usage_none, name);
		desc.set_object_phase(tag, first, last);
		return tag;
	}
	unsigned texture(int side, unsigned first, unsigned last)
	{
		const unsigned tag = desc.add_texture(square(side), gfx_sampler_desc{}, "texture");
		desc.set_object_phase(tag, first, last);
		return tag;
	}
	// The view has to be created before the provider commits, because the commit is what produces
	// the blocks for the objects the view brought in.
	void commit()
	{
		view = device.create_aliasing_storage_with_desc(desc, provider.get(), "transient");
		provider->commit();
	}
	std::vector<uint64_t> block_sizes()
	{
		std::vector<uint64_t> sizes;
		for (const auto& b : fake()->blocks)
			sizes.push_back(b.size);
		return sizes;
	}
};

typedef storage GfxAliasingStorage;
typedef storage GfxAliasingStorageDeathTest;

}  // namespace

TEST_F(GfxAliasingStorage, DisjointPhasesShareBytes)
{
	const unsigned a = texture(2048, 0, 1);
	const unsigned b = texture(2048, 2, 3);
	commit();
	// Two 16 MiB textures live in phases 0-1 and 2-3 never meet, so one 16 MiB block serves both
	// instead of 32 MiB.
	EXPECT_EQ(block_sizes(), (std::vector<uint64_t>{16 * MiB}));
	EXPECT_EQ(view->get_object_offset(a), 0u);
	EXPECT_EQ(view->get_object_offset(b), 0u);
	EXPECT_EQ(view->get_object_size(b), 16 * MiB);
	// The last phase is inclusive: 2 to 3 is stored as first 2 with a count of 2.
	EXPECT_EQ(view->get_object_range(b).first, 2u);
	EXPECT_EQ(view->get_object_range(b).count, 2u);
	EXPECT_EQ(view->m_size, 16 * MiB);
	EXPECT_NE(view->get_texture_promise_no_use(a), nullptr);
	EXPECT_TRUE(view->is_signalled());
}

TEST_F(GfxAliasingStorage, LiveTogetherLargestFirst)
{
	const unsigned small1 = buffer(2 * MiB, 0, 0);
	const unsigned large = buffer(4 * MiB, 0, 0);
	const unsigned small2 = buffer(2 * MiB, 0, 0);
	commit();
	// Placement goes by size, not by the order of adding: the 4 MiB buffer takes offset 0 although
	// it was added second, and the equal 2 MiB ones follow at 4 and 6 MiB in the order they were
	// added.
	EXPECT_EQ(view->get_object_offset(large), 0u);
	EXPECT_EQ(view->get_object_offset(small1), 4 * MiB);
	EXPECT_EQ(view->get_object_offset(small2), 6 * MiB);
	EXPECT_EQ(block_sizes(), (std::vector<uint64_t>{8 * MiB}));
	EXPECT_NE(view->get_buffer_promise_no_use(small1), nullptr);
}

TEST_F(GfxAliasingStorage, AlignmentAndGranularityRoundUp)
{
	device.buffer_alignment = 256;
	device.granularity = 1024;
	const unsigned a = buffer(1000, 0, 0);
	const unsigned b = buffer(100, 0, 0);
	commit();
	EXPECT_EQ(view->get_object_offset(a), 0u);
	// The first buffer ends at byte 1000, which rounds up to 1024. The block itself still asks for
	// the buffers' alignment of 256, not for the granularity.
	EXPECT_EQ(view->get_object_offset(b), 1024u);
	EXPECT_EQ(fake()->blocks[0].alignment, 256u);
}

TEST_F(GfxAliasingStorage, DisjointMemoryTypesStartANewPool)
{
	// 0x1 & 0x6 is 0, so no memory type suits both kinds and the buffers need a second pool. The
	// two buffers are live in different phases and share its 4 MiB, giving 16 + 4 = 20 MiB in
	// total.
	device.texture_type_bits = 0x1;
	device.buffer_type_bits = 0x6;
	texture(2048, 0, 0);
	buffer(4 * MiB, 1, 1);
	buffer(2 * MiB, 2, 2);
	commit();
	ASSERT_EQ(fake()->blocks.size(), 2u);
	EXPECT_EQ(fake()->blocks[0].memory_type_bits, 0x1u);
	EXPECT_EQ(fake()->blocks[1].memory_type_bits, 0x6u);
	EXPECT_EQ(block_sizes(), (std::vector<uint64_t>{16 * MiB, 4 * MiB}));
	EXPECT_EQ(view->m_size, 20 * MiB);
}

TEST_F(GfxAliasingStorage, PartlySharedMemoryTypesNarrowThePool)
{
	device.texture_type_bits = 0x3;
	device.buffer_type_bits = 0x6;
	texture(2048, 0, 0);
	buffer(4 * MiB, 1, 1);
	commit();
	ASSERT_EQ(fake()->blocks.size(), 1u);
	// The pool keeps just the types both objects accept: 0x3 & 0x6 = 0x2. Phases 0 and 1 do not
	// overlap, so the 4 MiB buffer fits inside the texture's 16 MiB.
	EXPECT_EQ(fake()->blocks[0].memory_type_bits, 0x2u);
	EXPECT_EQ(block_sizes(), (std::vector<uint64_t>{16 * MiB}));
}

TEST_F(GfxAliasingStorage, MaximumBlockSize)
{
	const struct
	{
		// The second buffer lives from this phase through phase 1. Starting at 1 it can reuse the
		// first buffer's bytes; starting at 0 both are live in phase 0, and 48 MiB exceeds the 32
		// MiB limit, so two blocks are needed.
		unsigned second_first_phase;
		std::vector<uint64_t> sizes;
	} cases[] = {{1, {24 * MiB}}, {0, {24 * MiB, 24 * MiB}}};
	for (const auto& c : cases)
	{
		skv_test::fake_storage_device d;
		d.max_allocation_size = 32 * MiB;
		auto p = d.create_storage_provider();
		gfx_aliasing_storage_view_desc objects;
		objects.set_object_phase(objects.add_buffer(24 * MiB, gfx_buffer_usage_none, "a"), 0, 0);
		objects.set_object_phase(objects.add_buffer(24 * MiB, gfx_buffer_usage_none, "b"), c.second_first_phase, 1);
		auto v = d.create_aliasing_storage_with_desc(objects, p.get(), "transient");
		p->commit();
		std::vector<uint64_t> sizes;
		for (const auto& b : d.providers[0]->blocks)
			sizes.push_back(b.size);
		EXPECT_EQ(sizes, c.sizes);
		EXPECT_EQ(v->get_object_offset(0), 0u);
		// Offsets count from the start of the object's own block, so this is 0 even when the
		// buffer has the second block to itself.
		EXPECT_EQ(v->get_object_offset(1), 0u);
	}

	// Objects of later phases at offset 0 join the first chunk: one lies inside it, and the
	// chunk grows to take the 24 MiB one; the object at 24 MiB starts a chunk of its own.
	device.max_allocation_size = 32 * MiB;
	buffer(24 * MiB, 0, 0, "a");
	buffer(24 * MiB, 0, 0, "b");
	const unsigned c = buffer(8 * MiB, 1, 1, "c");
	const unsigned d = buffer(8 * MiB, 2, 2, "d");
	commit();
	EXPECT_EQ(block_sizes(), (std::vector<uint64_t>{24 * MiB, 24 * MiB}));
	// One of the 24 MiB buffers plus the two 8 MiB ones of phases 1 and 2.
	ASSERT_EQ(fake()->blocks[0].objects.size(), 3u);
	EXPECT_EQ(view->get_object_offset(c), 0u);
	EXPECT_EQ(view->get_object_offset(d), 0u);
	EXPECT_EQ(view->m_size, 48 * MiB);
}

TEST_F(GfxAliasingStorage, ViewIsReadyAfterTheLastBlock)
{
	fake()->hold_blocks = true;
	device.max_allocation_size = 32 * MiB;
	// Both buffers are live in phase 1, and 48 MiB does not fit under the 32 MiB limit, which
	// gives the two blocks this test needs.
	buffer(24 * MiB, 0, 1);
	buffer(24 * MiB, 1, 2);
	commit();
	ASSERT_EQ(fake()->blocks.size(), 2u);
	EXPECT_FALSE(view->is_signalled());
	// Dropping a held group stands for that block becoming ready; the view has to wait for both.
	fake()->blocks[0].group.reset();
	EXPECT_FALSE(view->is_signalled());
	const int refs = view->get_ref_count();
	fake()->blocks[1].group.reset();
	EXPECT_TRUE(view->is_signalled());
	EXPECT_EQ(view->get_ref_count(), refs - 1);	 // the placement's own reference is gone
}

TEST_F(GfxAliasingStorage, ActivatePhaseDropsOnlyTexturesBecomingLive)
{
	const unsigned early = texture(16, 0, 2);
	const unsigned late = texture(16, 3, 4);
	const unsigned across = texture(16, 2, 3);
	buffer(64, 3, 3);
	commit();
	// Returns a copy of the recorded layouts, so each check sees the state at the time of its
	// call.
	auto layouts = [&](unsigned tag) {
		return static_cast<skv_test::fake_texture*>(view->get_texture_promise_no_use(tag))->layouts;
	};
	EXPECT_FALSE(view->activate_phase(0, nullptr));
	EXPECT_TRUE(view->activate_phase(2, nullptr));
	// Phase 2 is the first phase of this texture, which is when its layout is recorded. It is
	// still live in phase 3, so that switch must not add a second entry and lose its contents.
	EXPECT_EQ(layouts(across), (std::vector<gfx_texture_layout>{7}));
	EXPECT_TRUE(view->activate_phase(3, nullptr));
	EXPECT_EQ(layouts(late), (std::vector<gfx_texture_layout>{7}));
	EXPECT_EQ(layouts(across), (std::vector<gfx_texture_layout>{7}));
	EXPECT_TRUE(layouts(early).empty());
	// Activating the phase that is already active changes nothing and reports false.
	EXPECT_FALSE(view->activate_phase(3, nullptr));
	EXPECT_EQ(view->get_active_phase(), 3u);
}

TEST_F(GfxAliasingStorage, ProviderCollectsFramebufferAttachments)
{
	gfx_texture_desc d = square(4);
	skv_test::fake_framebuffer_attachment colour(&device, "colour", d), resolve(&device, "resolve", d),
		depth(&device, "depth", d);
	skv_test::fake_attachment_framebuffer fb(&device);
	fb.color[1] = &colour;
	fb.unresolved[1] = &resolve;
	fb.depth = &depth;
	provider->add_framebuffer(&fb);
	EXPECT_FALSE(provider->is_empty());
	EXPECT_EQ(provider->m_attachments, (std::set<gfx_framebuffer_attachment*>{&colour, &resolve, &depth}));
	// One reference is the local object's own, the other the provider's. The commit has to drop
	// the latter, because the framebuffer goes out of scope before the fixture's provider does.
	EXPECT_EQ(fb.get_ref_count(), 2);
	provider->commit();
	EXPECT_TRUE(provider->empty());
	EXPECT_EQ(fb.get_ref_count(), 1);
	EXPECT_TRUE(provider->is_signalled());
}

TEST_F(GfxAliasingStorageDeathTest, RefusedDescriptions)
{
	// In this style the test program is started again for each death statement and runs the test
	// up to it. What a statement changes stays in that child, so each one begins with a
	// description holding just the 64-byte buffer, tag 0.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	buffer(64, 0, 0);
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			desc.set_object_phase(0, 1);
		},
		"Only one phase range is currently supported");
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			desc.set_object_phase(desc.add_buffer(64, gfx_buffer_usage_none, "x"), 3, 2);
		},
		"last_phase >= first_phase");
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			desc.set_object_phase(5, 1);
		},
		"Tag is out of bounds");
	// The pattern is the object's own name, so the message has to say which object was left
	// without a phase.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			desc.add_buffer(64, gfx_buffer_usage_none, "never phased");
			commit();
		},
		"never phased");
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			desc.m_objects.clear();
			commit();
		},
		"Trying to create an empty aliasing view");
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			device.max_allocation_size = 32;
			commit();
		},
		"Can't place object buffer because it's larger than the maximum allocation size.*object\\.size <= max_size");
	// The device keeps its own handles to its providers. They are cleared first so that the reset
	// drops the last reference and the provider is deleted with a texture still pending.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			gfx_object_handle<gfx_storage_provider> uncommitted = device.create_storage_provider();
			uncommitted->add_texture(
				device.create_texture_with_desc(square(4), gfx_sampler_desc{}, "t", nullptr, false).get(), false);
			device.providers.clear();
			uncommitted.reset();
		},
		"Textures not empty. Did you forget to call commit\\(\\)\\?");
	// The commits above ran in child processes, so this is the first one for the provider in the
	// parent.
	provider->commit();
}
