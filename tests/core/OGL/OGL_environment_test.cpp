// The colour table, the environment block (bytes, writes, the stack, staleness) on the recording
// device, and the rendering options start-up derives from the device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_environment.h"
#include "core/OGL/colr.h"
#include "core/gfx/reno.h"
#include "core/gfx/gfx_buffer_streaming.h"
#include "core/types/UTL_stat.h"
#include "kit/death.h"
#include "kit/drawing_state.h"
#include "kit/gfx_fake.h"

namespace {

// The table is a plain global: each test works on it and gets the load-time one back.
struct colour_table : testing::Test
{
	// Copied when the fixture is constructed and written back by the destructor, so the table is
	// restored even when an assertion ends the test early.
	colr_class saved = colr;
	~colour_table() override { colr = saved; }
};

typedef colour_table OGLColourTable;

TEST_F(OGLColourTable, OnlyTheFirstTenEntriesAreTinted)
{
	// Header floats 0, 2 and 4 scale red, green and blue. Entry 9 stores 1, 1, 0.5 and resolves to
	// 0.5, 0.25 and 0.5 * 2 = 1, while entry 10 with the same colour comes back untouched.
	colr.header[0] = 0.5f;
	colr.header[2] = 0.25f;
	colr.header[4] = 2.0f;
	colr.col_assign(9, 1, 1, 0.5f);
	colr.col_assign(10, 1, 1, 0.5f);
	const struct
	{
		colr_enum e;
		float r, g, b;
	} cases[] = {{9, 0.5f, 0.25f, 1.0f}, {10, 1, 1, 0.5f}};
	for (const auto& c : cases)
	{
		const colr_class::rgba got = colr.resolve(c.e, 0.5f);
		EXPECT_EQ((std::vector<float>{got.r, got.g, got.b, got.a}), (std::vector<float>{c.r, c.g, c.b, 0.5f}))
			<< "entry " << c.e;
	}
}

TEST_F(OGLColourTable, LoadTimeEntries)
{
	// The comparison is exact, so the expected values are written as the same float quotients,
	// such as 129 / 255.0f, and not as rounded decimals.
	const struct
	{
		colr_enum e;
		float r, g, b;
	} cases[] = {
		{0, 1, 1, 1},
		{9, 0, 0, 0},
		{23, 0, 129 / 255.0f, 179 / 255.0f},
		{48, 0, 0, 0},
		{88, 216 / 255.0f, 199 / 255.0f, 1},
		{99, 0.95f, 0.4f, 0.16f},
	};
	for (const auto& c : cases)
	{
		const colr_class::rgb got = colr.get(c.e);
		EXPECT_EQ((std::vector<float>{got.r, got.g, got.b}), (std::vector<float>{c.r, c.g, c.b})) << "entry " << c.e;
	}
	// A header of ones leaves the tinted entries at their stored colours until someone changes it.
	for (int i = 0; i < 6; ++i)
		EXPECT_EQ(colr.header[i], 1.0f) << "header " << i;
	const colr_class::rgba white = colr.resolve(0, 0.995f);
	EXPECT_EQ(white.a, 0.995f) << "alpha passes through unchanged";
}

TEST_F(OGLColourTable, LitCopiesAndWritesOutsideTheTable)
{
	for (int e = 5; e <= 7; ++e)
		colr.col_assign(e, 1, 1, 1);
	// Entry 21 gets a colour unlike the white just put in entries 5 to 7, so the check below shows
	// that entries 48 to 50 take theirs from 21.
	colr.col_assign(21, 1, 0.5f, 0);
	colr.set_lit_arc();
	for (int e = 48; e <= 50; ++e)
	{
		const colr_class::rgb got = colr.get(e);
		EXPECT_EQ((std::vector<float>{got.r, got.g, got.b}), (std::vector<float>{1, 0.5f, 0})) << "entry " << e;
	}

	const colr_class before = colr;
	// Indices on both sides of the table must be dropped without a write. The byte comparison
	// covers the header too, so a stray write into it would also show.
	for (colr_enum e : {-1, 100, 255})
		colr.col_assign(e, 0.3f, 0.3f, 0.3f);
	EXPECT_EQ(std::memcmp(&before.entries, &colr.entries, sizeof(colr.entries)), 0);
	EXPECT_EQ(std::memcmp(&before.header, &colr.header, sizeof(colr.header)), 0);
}

// The block's buffer on the recording device, made fresh for each test; the storage scale and the
// write counter are put back.
struct environment_fixture : testing::Test
{
	skv_test::fake_device device;
	// The comma expression makes the device current while members are still being initialised, so
	// it is already in place when the drawing state below is constructed. This member must stay
	// between the two.
	bool device_current = (gfx_logical_device::set_tls_device(&device), true);
	skv_test::drawing_state gl;
	UTL_stat* scale = UTL_stat::find("photometric/light_storage_scale");
	UTL_stat* writes = UTL_stat::find("ubo/num_write/environment");
	float saved_scale = scale ? scale->m_value : 1.0f;

	environment_fixture() { OGL_environment_reset_for_tests(); }
	// The environment is reset while the device is still current and alive, since its buffer came
	// from that device; members are destroyed only after this body.
	~environment_fixture() override
	{
		OGL_environment_reset_for_tests();
		if (scale)
			scale->m_value = saved_scale;
		gfx_logical_device::set_tls_device(nullptr);
	}

	// The 60 written bytes of the block's current range, as floats.
	std::vector<float> block()
	{
		// Asking for the buffer writes a stale block again, so reading can itself raise the write
		// count; with a valid block it does not. A missing buffer, allocator or chunk gives an
		// empty vector, which is why tests check for 15 floats before indexing.
		auto* buffer = OGL_environment_get_ubo();
		auto* allocator = buffer ? static_cast<skv_test::fake_buffer_allocator*>(buffer->m_allocator) : nullptr;
		auto* chunk = allocator ? allocator->find_allocation_for_memory(buffer->m_ref) : nullptr;
		if (!chunk)
			return {};
		std::vector<float> out(k_environment_block_written_bytes / 4);
		std::memcpy(out.data(), chunk->m_host_base + buffer->m_ref.offset, k_environment_block_written_bytes);
		return out;
	}
	// With no counter this returns -1 each time, so an expected difference of one or two writes
	// fails instead of reading through null.
	float write_count() const { return writes ? writes->m_value : -1.0f; }
};

float int_bits_as_float(int32_t v)
{
	// Copying the bytes keeps the integer's bit pattern, where a cast would convert its value.
	float f;
	std::memcpy(&f, &v, sizeof(f));
	return f;
}

typedef environment_fixture OGLEnvironment;
typedef environment_fixture OGLEnvironmentDeathTest;

TEST_F(OGLEnvironment, TheDefaultBlockAndTheStorageScale)
{
	ASSERT_NE(scale, nullptr);
	ASSERT_NE(writes, nullptr);
	OGL_environment_ubo_init();
	OGL_environment_flush();
	// Floats 10 and 11 are the storage scale and its reciprocal, both 1 here; floats 12 and 13 are
	// minus the cosine and the sine of an angle of zero.
	EXPECT_EQ(block(), (std::vector<float>{0, 0, 0, 1.5e-5f, 0, 0, 1, 1000, int_bits_as_float(0), 0, 1, 1, -1, 0, 0}));
	EXPECT_EQ(OGL_environment_get_ubo()->fetch_ref().size, k_environment_block_bytes);

	// Changing the setting alone does not touch the block; the flush recomputes the pair as 4 and
	// 1 / 4.
	scale->m_value = 4.0f;
	OGL_environment_flush();
	const std::vector<float> scaled = block();
	ASSERT_EQ(scaled.size(), 15u);
	EXPECT_EQ(scaled[10], 4.0f);  // bytes 40..43
	EXPECT_EQ(scaled[11], 0.25f);	// bytes 44..47
}

TEST_F(OGLEnvironment, PushAndPopWriteTheEnvironmentInForce)
{
	OGL_environment_ubo_init();
	environment_class lit;
	lit.v[19] = 0.5f;
	lit.v[24] = 0.5f;
	lit.v[25] = 7.0f;
	const float before = write_count();
	// The flags start from zero so that the equality below proves the push raised this one flag
	// and no other.
	gl->flags = 0;
	environment_push(lit);
	EXPECT_EQ(gl->flags, OGL_context::k_immediates_changed) << "the draw's descriptors must be made again";
	std::vector<float> pushed = block();
	ASSERT_EQ(pushed.size(), 15u);
	EXPECT_EQ(pushed[0], 0.5f);
	EXPECT_EQ(pushed[9], 7.0f);
	EXPECT_FLOAT_EQ(pushed[12], -std::cos(0.5f));
	EXPECT_FLOAT_EQ(pushed[13], std::sin(0.5f));
	EXPECT_EQ(pushed[14], 0.5f);

	environment_pop();
	// One write for the push and one for the pop. The reads in between add none, because the range
	// written by the push is still valid.
	EXPECT_EQ(write_count() - before, 2.0f);
	const std::vector<float> popped = block();
	ASSERT_EQ(popped.size(), 15u);
	EXPECT_EQ(popped[0], 0.0f);
	EXPECT_EQ(popped[9], 0.0f);
	EXPECT_EQ(popped[12], -1.0f);
}

TEST_F(OGLEnvironment, BeforeTheBufferExistsOnlyTheEnvironmentInForceChanges)
{
	environment_class other;
	other.v[10] = 3.0f;
	const float before = write_count();
	gl->flags = 0;
	// With no buffer yet, the flush, push and pop must neither count a write nor raise a flag,
	// while the stack itself still works: float 10 goes to 3 and returns to the default 1.5e-5.
	OGL_environment_flush();
	environment_push(other);
	EXPECT_EQ(OGL_environment_current().v[10], 3.0f);
	environment_pop();
	EXPECT_EQ(OGL_environment_current().v[10], 1.5e-5f);
	OGL_assert_environment_ready();
	EXPECT_EQ(OGL_environment_get_ubo(), nullptr);
	EXPECT_EQ(write_count(), before);
	EXPECT_EQ(gl->flags, 0u);
}

TEST_F(OGLEnvironment, AStaleBlockIsWrittenAgainWhenTheDeviceAsksForIt)
{
	OGL_environment_ubo_init();
	gfx_buffer_streaming* buffer = OGL_environment_get_ubo();
	ASSERT_NE(buffer, nullptr);
	EXPECT_TRUE(buffer->is_valid());
	const float before = write_count();
	EXPECT_EQ(OGL_environment_get_ubo(), buffer);
	EXPECT_EQ(write_count(), before) << "a valid block is not written again";
	// Ending the frame makes the written range stale while the buffer object stays the same. The
	// readiness check then has to write the block once more to make it valid.
	device.mark_end_of_frame();
	EXPECT_FALSE(buffer->is_valid());
	OGL_assert_environment_ready();
	EXPECT_TRUE(buffer->is_valid());
	EXPECT_EQ(write_count() - before, 1.0f);
}

// Ranges handed out go stale at once, as if every write fell into a past frame.
struct stale_allocator : skv_test::fake_buffer_allocator
{
	using fake_buffer_allocator::fake_buffer_allocator;
	// The base class records the range under the current generation first; raising the generation
	// afterwards makes that range look old the moment it is written.
	void sync_allocation(const gfx_memory_ref& ref, uint64_t size) override
	{
		fake_buffer_allocator::sync_allocation(ref, size);
		++m_generation;
	}
};

struct stale_device : skv_test::fake_device
{
	// Made on the first request and then returned for later ones whatever usage they name, so
	// buffers on this device share the allocator whose ranges go stale.
	gfx_buffer_allocator* get_host_buffer_allocator(gfx_buffer_usage usage) override
	{
		if (!stale)
			stale = gfx_object_handle<stale_allocator>::adopt(new stale_allocator(this, usage));
		return stale.get();
	}
	gfx_object_handle<stale_allocator> stale;
};

TEST_F(OGLEnvironmentDeathTest, MisuseEndsTheProcess)
{
	const struct
	{
		const char* what;
		void (*run)();
		const char* text;
	} cases[] = {
		{"a pop with nothing pushed", [] { environment_pop(); }, "s_environment_stack.empty\\(\\)"},
		{"a block still stale after its write",
			[] {
				// The fixture has already reset the environment, so the block's buffer is made on
				// this device. Fetching it writes the block, finds it stale again and must end the
				// process instead of retrying.
				stale_device stale;
				gfx_logical_device::set_tls_device(&stale);
				OGL_environment_ubo_init();
				OGL_environment_get_ubo();
			},
			"s_environment_ubo->is_valid\\(\\)"},
	};
	for (const auto& c : cases)
		EXPECT_DEATH(
			{
				skv_test::show_alerts_on_stderr();
				c.run();
			},
			c.text)
			<< c.what;
}

TEST_F(OGLEnvironment, RenoInitFollowsTheDeviceAndKeepsTheTextureLevel)
{
	const reno_class saved = reno;
	// The filter is the smaller of the device's limit and a cap that depends on the bucket. Bucket
	// 2 allows 16, so 8 stays 8 and 32 becomes 16; buckets 1 and 3 are held to 4 even when the
	// device offers 8 or 16.
	const struct
	{
		int bucket;
		float max_anisotropy;
		int aniso_filter;
	} cases[] = {{2, 8, 8}, {2, 32, 16}, {1, 8, 4}, {3, 16, 4}, {0, 2, 2}};
	for (const auto& c : cases)
	{
		device.m_device_bucket = c.bucket;
		device.m_max_anisotropy = c.max_anisotropy;
		// Set to a known value before each call, since the texture level is the one option here
		// that the initialisation must leave alone.
		reno.tex_res = 3;
		reno.reno_init();
		EXPECT_EQ(reno.aniso_filter, c.aniso_filter) << "bucket " << c.bucket << ", " << c.max_anisotropy;
		EXPECT_EQ(reno.tex_res, 3);
	}
	EXPECT_EQ(reno.comp_texes, 1);
	EXPECT_EQ(reno.LOD_bias_rat, 1.0f);
	EXPECT_EQ(reno.draw_HDR, 0);
	EXPECT_EQ(reno.default_view, 2);
	reno = saved;
}

} // namespace
