/*
 * Checks that a view is a fixed range cut out of its parent's memory: offsets add up, sizes
 * shrink, and handle, address and usage carry over. Views are taken from a buffer whose range can
 * move, which shows that they keep the range they started with. A range past the parent's end is
 * fatal and is tried in death tests.
 */
#include <gtest/gtest.h>

#include "core/gfx/gfx_buffer.h"
#include "kit/death.h"

namespace {

// The aggregate takes the size before the offset, so the arguments swap places here.
gfx_memory_ref range(uint64_t offset, uint64_t size) { return gfx_memory_ref{7, size, offset, 0x1000}; }

// A buffer whose contents move, like a streaming buffer remapped each frame.
class moving_buffer : public gfx_buffer
{
public:
	moving_buffer() : gfx_buffer(gfx_buffer_usage_vertex | gfx_buffer_usage_index) {}
	gfx_memory_ref fetch_ref() override { return current; }
	gfx_memory_ref current = range(64, 256);
};

} // namespace

TEST(GfxMemoryRef, ViewsNarrowTheRange)
{
	moving_buffer b;
	gfx_buffer_view to_end = b.get_view(16, gfx_whole_size);
	// 64 + 16 = 80, and gfx_whole_size leaves 256 - 16 = 240.
	EXPECT_EQ(to_end.m_ref.offset, 80u);
	EXPECT_EQ(to_end.m_ref.size, 240u);
	EXPECT_EQ(to_end.m_ref.buffer, 7u);
	EXPECT_EQ(to_end.m_ref.address, 0x1000u);
	EXPECT_EQ(to_end.m_usage, gfx_buffer_usage_vertex | gfx_buffer_usage_index);

	gfx_buffer_view whole = b.get_view(0, 256);
	EXPECT_EQ(whole.fetch_ref().offset, 64u);
	EXPECT_EQ(whole.fetch_ref().size, 256u);
	// Starting exactly at the end is allowed and gives an empty view; 257 is fatal below.
	EXPECT_EQ(b.get_view(256, gfx_whole_size).m_ref.size, 0u);

	// A view keeps the range of the moment it was taken.
	gfx_buffer_view part = b.get_view(8, 8);
	b.current = range(1024, 256);
	// 64 + 8 for the old view; a new one taken after the move starts at 1024 + 8.
	EXPECT_EQ(part.fetch_ref().offset, 72u);
	EXPECT_EQ(b.get_view(8, 8).fetch_ref().offset, 1032u);

	gfx_memory_ref r = range(0, 100);
	gfx_buffer_view direct(r, gfx_buffer_usage_storage, 10, 20);
	EXPECT_EQ(direct.m_ref.offset, 10u);
	EXPECT_EQ(direct.m_ref.size, 20u);

	gfx_buffer_view empty_view;
	gfx_buffer_wrapper empty_wrapper;
	for (gfx_buffer* e : {static_cast<gfx_buffer*>(&empty_view), static_cast<gfx_buffer*>(&empty_wrapper)})
	{
		// Default-made views and wrappers carry an all-ones handle, so buffer 0 stays distinct
		// from no buffer.
		EXPECT_EQ(e->fetch_ref().buffer, ~uint64_t(0));
		EXPECT_TRUE(e->fetch_ref().empty());
		EXPECT_EQ(e->fetch_ref().size, 0u);
		EXPECT_EQ(e->m_usage, gfx_buffer_usage_none);
	}
	gfx_buffer_wrapper wrapped(range(4, 8), gfx_buffer_usage_constant);
	EXPECT_EQ(wrapped.fetch_ref().offset, 4u);
	EXPECT_EQ(wrapped.get_view(4, gfx_whole_size).fetch_ref().size, 4u);
}

TEST(GfxMemoryRef, ResourceTextForms)
{
	EXPECT_STREQ(gfx_memory_region_to_str(gfx_memory_region_device), "Device");
	EXPECT_STREQ(gfx_memory_region_to_str(gfx_memory_region_host), "Host");
	EXPECT_STREQ(gfx_memory_resource_type_to_str(gfx_memory_resource_image), "Image");
	EXPECT_STREQ(gfx_memory_resource_type_to_str(gfx_memory_resource_buffer), "Buffer");
	EXPECT_STREQ(gfx_memory_resource_type_to_str(gfx_memory_resource_plugin_allocation), "Plugin Allocation");
	EXPECT_STREQ(gfx_memory_resource_type_to_str(gfx_memory_resource_type(9)), "Unknown");
}

TEST(GfxMemoryRefDeathTest, ViewsPastTheRangeEndTheProcess)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	moving_buffer b;
	// One condition covers all three cases. In the last, 16 + (2^64 - 9) wraps round to 7, which a
	// bare sum would accept as lying within 256 bytes.
	const char* failed = "offset \\+ size <= m_ref.size";
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			b.get_view(0, 257);
		},
		failed);
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			b.get_view(257, gfx_whole_size);
		},
		failed);
	// A size that would wrap around is refused, not narrowed.
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			b.get_view(16, ~uint64_t(0) - 8);
		},
		failed);
}
