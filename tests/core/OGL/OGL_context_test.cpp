// The drawing state of a thread on the recording device: matrix stacks, the transform block
// and its buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "core/OGL/OGL_context.h"
#include "core/gfx/OGL_matrix.h"
#include "core/OGL/OGL_transform.h"
#include "core/gfx/gfx_buffer_streaming.h"
#include "core/gfx/gfx_immediate.h"
#include "core/types/alert.h"
#include "kit/drawing_state.h"
#include "kit/gfx_fake.h"

namespace {

// Member order is setup order: the device, a command buffer on its root queue, the device made
// current for this thread, then the drawing state. Members are destroyed in reverse after the
// destructor body, so gl goes first, while the device object still exists.
struct drawing_fixture : testing::Test
{
	skv_test::fake_device device;
	skv_test::fake_command_buffer cb{device.get_root_queue(), &device};
	// The state reads the device's depth convention when it is made.
	bool device_current = (gfx_logical_device::set_tls_device(&device), true);
	skv_test::drawing_state gl;

	~drawing_fixture() override
	{
		// Pops until the device reports no active buffer, so a test that never called activate()
		// passes straight through. This runs before the cb member is destroyed, since the device
		// holds a pointer to it.
		while (device.get_active_command_buffer())
			device.pop_command_buffer();
		// The current device is a per-thread pointer that outlives the fixture; without this the
		// thread would keep the address of a destroyed device.
		gfx_logical_device::set_tls_device(nullptr);
	}

	// The active command buffer with n viewports.
	void activate(size_t viewports)
	{
		// Each call replaces the viewport list, but the buffer is pushed just when none is active.
		// A second call therefore changes the count without stacking the same buffer twice.
		cb.viewports().assign(viewports, gfx_viewport{0, 0, 64, 64, 0.0f, 1.0f});
		if (!device.get_active_command_buffer())
			device.push_command_buffer(&cb);
	}

	// The block as written, over bytes that start as 0xAB.
	std::vector<uint8_t> block(bool fat)
	{
		// The fill value makes untouched bytes recognisable: a test that finds 0xAB at an offset
		// knows the writer skipped it.
		std::vector<uint8_t> bytes(fat ? k_ogl_transform_block_fat_bytes : k_ogl_transform_block_bytes, 0xAB);
		OGL_write_transform_data(fat, bytes.data());
		return bytes;
	}
};

// Reads count floats starting at byte offset at. Nothing is bounds-checked, so at + 4 * count must
// stay within the block.
std::vector<float> floats(const std::vector<uint8_t>& bytes, size_t at, size_t count)
{
	std::vector<float> out(count);
	std::memcpy(out.data(), bytes.data() + at, count * sizeof(float));
	return out;
}

// The state keeps doubles and the block holds floats. Narrowing here, once per element, lets the
// two be compared with EXPECT_EQ.
std::vector<float> matrix(const double* m)
{
	return std::vector<float>(m, m + 16);
}

// Multiplies in double and narrows afterwards, giving a x b as the block is expected to hold it.
// Narrowing the inputs first could change the last bit and fail the exact comparisons.
std::vector<float> product(const double* a, const double* b)
{
	double out[16];
	multMatricesd(out, a, b);
	return matrix(out);
}

typedef drawing_fixture OGLDrawingState;

// The offset is the eye position in model space rounded to a multiple of 4096, and the written
// translation is what remains. A translation of 10000 puts the eye at -10000, which rounds to
// -8192, leaving 10000 - 8192 = 1808. A matrix with scaled columns gets a zero offset and keeps
// its full translation.
TEST_F(OGLDrawingState, EyeOffsetKeepsTranslationsSmall)
{
	double rotated[16];
	// A quarter turn about z sends the model's x axis to y. The offset is still -8192 along x, but
	// the remaining 1808 shows up in the y translation, which proves the offset is rotated before
	// it is added.
	buildRotationd(rotated, 90, 0, 0, 1);
	applyTranslationd(rotated, 10000, 0, 0);  // rotated[12..13] = (0, 10000)
	const struct
	{
		const char* what;
		std::function<void()> load;
		float offset[3];
		float translation[3];
	} cases[] = {
		{"rigid, 10000 along x", [] { OGL_LoadIdentity(); OGL_Translated(10000, 0, 0); }, {-8192, 0, 0}, {1808, 0, 0}},
		{"rigid, rotated", [&] { OGL_LoadMatrixd(rotated); }, {-8192, 0, 0}, {0, 1808, 0}},
		{"half a cell rounds away from zero", [] { OGL_LoadIdentity(); OGL_Translated(-2048, 6144, 0); },
			{4096, -8192, 0}, {2048, -2048, 0}},
		{"scaled columns", [] { OGL_LoadIdentity(); OGL_Translated(10000, 0, 0); OGL_Scalef(2, 1, 1); }, {0, 0, 0},
			{10000, 0, 0}},
	};
	for (const auto& c : cases)
	{
		c.load();
		// In the compact block the offset is three floats at byte 0 and the modelview starts at
		// byte 16, so its translation column lies 48 bytes further on, at byte 64.
		const std::vector<uint8_t> b = block(false);
		for (int i = 0; i < 3; ++i)
		{
			EXPECT_EQ(floats(b, 0, 3)[i], c.offset[i]) << c.what << ", offset " << i;
			// The tolerance absorbs rounding from the sine and cosine of the rotated case; the
			// offsets are whole multiples of 4096 and are compared exactly.
			EXPECT_NEAR(floats(b, 16 + 48, 3)[i], c.translation[i], 1e-3) << c.what << ", translation " << i;
		}
		// The columns are written as they are.
		EXPECT_EQ(floats(b, 16, 12), std::vector<float>(gl->modelview, gl->modelview + 12)) << c.what;
	}
}

TEST_F(OGLDrawingState, DeviceConventionsChangeOnlyTheirRows)
{
	glProjFrustumf(-1, 2, -1, 1, 1, 10);
	OGL_Translatef(1, 2, -3);
	// The fixture's device starts the state with reverse-Z on, so it has to be switched off before
	// the plain reference is taken.
	gl->native_reverse_z = 0;
	const std::vector<float> plain = floats(block(false), 144, 16);
	double saved[16];
	// A copy of the state's own doubles. It supplies the inputs for the reverse-Z expectation and
	// shows later that the conventions touch the written block and not the state.
	std::memcpy(saved, gl->projection[0], sizeof(saved));
	const struct
	{
		const char* what;
		uint8_t flip, reverse;
		int row;
	} cases[] = {{"flip-Y", 1, 0, 1}, {"reverse-Z", 0, 1, 2}};
	// Each case sets both switches, so the flip of the first does not carry over into the second.
	for (const auto& c : cases)
	{
		gl->flip_y = c.flip;
		gl->native_reverse_z = c.reverse;
		const std::vector<float> p = floats(block(false), 144, 16);
		for (int i = 0; i < 16; ++i)
		{
			// Matrices are stored by column, so i % 4 is the row and saved[i + 1] is the w element
			// beside a z element. Reverse-Z writes 0.5 * w - 0.5 * z: a clip z of -w becomes w,
			// and a z of w becomes 0. The other rows must equal the plain ones exactly.
			const float want = i % 4 != c.row ? plain[i]
							 : c.flip			? -plain[i]
												: float(0.5 * saved[i + 1] - 0.5 * saved[i]);
			EXPECT_EQ(p[i], want) << c.what << ", element " << i;
		}
		EXPECT_EQ(std::memcmp(gl->projection[0], saved, sizeof(saved)), 0) << c.what << ": the state keeps its own";
	}
}

TEST_F(OGLDrawingState, BlockLayouts)
{
	double mv[16];
	buildRotationd(mv, 30, 1, 2, 3);
	// The translation is far below half of a 4096 cell, so the eye offset is zero and the
	// modelview reaches the block unchanged. With a large translation the exact comparisons below
	// would not hold.
	applyTranslationd(mv, 1, 2, 3);
	OGL_LoadMatrixd(mv);
	glProjOrthof(0, 800, 0, 600, -1, 1);
	gl->native_reverse_z = 0;
	double inverse[16];
	// A general inverse serves as the reference for the block's rigid inverse. The two take
	// different arithmetic paths, hence the 1e-6 tolerance further down.
	ASSERT_TRUE(invertMatrixd(inverse, mv));

	const std::vector<uint8_t> compact = block(false);
	EXPECT_EQ(compact[12], 0xAB) << "bytes 12-15 not written";
	EXPECT_EQ(floats(compact, 16, 16), matrix(gl->modelview));
	for (int i = 0; i < 16; ++i)
		EXPECT_NEAR(floats(compact, 80, 16)[i], inverse[i], 1e-6) << "rigid inverse, element " << i;
	EXPECT_EQ(floats(compact, 144, 16), matrix(gl->projection[0]));
	EXPECT_EQ(floats(compact, 208, 16), product(gl->projection[0], gl->modelview));

	const std::vector<uint8_t> single = block(true);
	int32_t header[4];
	std::memcpy(header, single.data(), sizeof(header));
	// With no active command buffer there is a single view. The last number comes from
	// view_reserved, as the second header check below shows by setting it to 7.
	EXPECT_EQ(std::vector<int32_t>(header, header + 4), (std::vector<int32_t>{1, 1, 1, 0}));
	EXPECT_EQ(single[28], 0xAB);
	const struct
	{
		// The large block keeps four 64-byte slots per matrix kind, so its arrays start 256 bytes
		// apart: 32, 288, 544, 800. View v of an array lies 64 * v bytes after its start. The
		// compact block has one slot per kind, 64 bytes apart.
		size_t fat, compact;
	} places[] = {{32, 16}, {288, 80}, {544, 144}, {800, 208}};
	for (const auto& p : places)
	{
		EXPECT_EQ(floats(single, p.fat, 16), floats(compact, p.compact, 16)) << p.fat;
		EXPECT_EQ(single[p.fat + 64], 0xAB) << "view 1 not written at " << p.fat;
	}

	// Two views on a device with three viewports: slice x modelview per view.
	activate(3);
	gl->view_count = 2;
	gl->view_reserved = 7;
	double slice1[16];
	setIdentityMatrixd(slice1);
	applyTranslationd(slice1, 5, 0, 0);
	// With a count of 1 the loader fills slice 0. The next two lines move that matrix to slice 1
	// and put an identity in slice 0, so that the two views differ.
	glMultiSliceLoadMatrixd(1, slice1);
	std::memcpy(gl->slice[1], gl->slice[0], sizeof(slice1));
	setIdentityMatrixd(gl->slice[0]);
	// Loaded again because the earlier projection load ran while there was a single view, and the
	// later views need a projection too.
	glProjOrthof(0, 800, 0, 600, -1, 1);
	const std::vector<uint8_t> multi = block(true);
	std::memcpy(header, multi.data(), sizeof(header));
	EXPECT_EQ(std::vector<int32_t>(header, header + 4), (std::vector<int32_t>{3, 2, 3, 7}));
	// The slice stands on the left of the product: the modelview is applied first, then the view's
	// own shift of 5 along x.
	EXPECT_EQ(floats(multi, 32 + 64, 16), product(slice1, gl->modelview));
	// Slot 2 is filled although view_count is 2. The number of written slots follows the three
	// viewports, and slot 3 keeps its fill bytes.
	EXPECT_EQ(floats(multi, 544 + 128, 16), matrix(gl->projection[0])) << "view 2's projection";
	EXPECT_EQ(multi[32 + 192], 0xAB) << "view 3 not written";
}

TEST_F(OGLDrawingState, ProjectionLoadsFillEveryViewAndStacksRestoreThem)
{
	activate(3);
	gl->flags = 0;
	glProjOrthof(0, 800, 0, 600, -1, 1);
	// The flags were cleared just before, so equality also proves that the load sets no further
	// bits.
	EXPECT_EQ(gl->flags, OGL_context::k_transform_changed | OGL_context::k_cull_stale);
	for (int i = 0; i < 3; ++i)
		EXPECT_EQ(std::memcmp(gl->projection[i], gl->projection[0], sizeof(gl->projection[0])), 0) << i;
	EXPECT_EQ(gl->projection[3][0], 0.0) << "the fourth view untouched";

	double before[3][16];
	std::memcpy(before, gl->projection, sizeof(before));
	// The combined push saves the modelview and the projections of the views. Both are then
	// overwritten, so the pop has to bring back both stacks and return the projection depth to
	// zero.
	glAllPushMatrix();
	glProjLoadIdentity();
	OGL_Translatef(3, 4, 5);
	glAllPopMatrix();
	EXPECT_EQ(std::memcmp(before, gl->projection, sizeof(before)), 0);
	EXPECT_EQ(gl->modelview[12], 0.0);
	EXPECT_EQ(gl->proj_stack_top, 0);

	// Forty modelviews fit.
	for (int i = 0; i < 40; ++i)
		OGL_PushMatrix();
	// Forty is the exact limit; the death test below shows that the 41st push is fatal.
	EXPECT_EQ(gl->mv_stack_top, 40);
	for (int i = 0; i < 40; ++i)
		OGL_PopMatrix();
}

TEST_F(OGLDrawingState, FloatAndPerViewLoadersFillTheirViewsAndMarkTheTransform)
{
	activate(2);  // two device viewports: two views
	// Two matrices' worth of values in which no number repeats, so a wrong element, a wrong view
	// or a transposed copy changes the result. They are small whole numbers, so even the products
	// are exact in float.
	float f[32];
	double d[32];
	for (int i = 0; i < 32; ++i)
	{
		f[i] = float(i + 1);
		d[i] = 100.0 + i;
	}
	// Six numbers per view, in the argument order of buildFrustumMatrixd, which builds the
	// expected matrices from the same values.
	const float frusta[12] = {-1, 1, -1, 1, 1, 10, -2, 2, -1, 1, 2, 20};
	const auto views = [this](int count) {
		std::vector<float> out;
		for (int v = 0; v < count; ++v)
			out.insert(out.end(), gl->projection[v], gl->projection[v] + 16);
		return out;
	};
	const auto values = [](const auto* p, int count) { return std::vector<float>(p, p + 16 * count); };
	const struct
	{
		const char* what;
		std::function<void()> call;
		// Both are callables because they must run after the loader: got reads the state as the
		// call left it.
		std::function<std::vector<float>()> got, want;
		uint32_t flags;
	} cases[] = {
		{"modelview from floats", [&] { OGL_LoadMatrixf(f); }, [this] { return matrix(gl->modelview); },
			[&] { return values(f, 1); }, OGL_context::k_transform_changed | OGL_context::k_cull_stale},
		{"modelview times floats", [&] { OGL_LoadMatrixd(d); OGL_MultMatrixf(f + 16); },
			[this] { return matrix(gl->modelview); },
			[&] {
				double w[16];
				for (int i = 0; i < 16; ++i)
					w[i] = f[16 + i];
				// The current matrix is the left factor and the argument the right one, as in
				// glMultMatrix.
				return product(d, w);
			},
			OGL_context::k_transform_changed | OGL_context::k_cull_stale},
		{"modelview times doubles", [&] { OGL_LoadMatrixd(d); OGL_MultMatrixd(d + 16); },
			[this] { return matrix(gl->modelview); }, [&] { return product(d, d + 16); },
			OGL_context::k_transform_changed | OGL_context::k_cull_stale},
		{"one projection from floats, in both views", [&] { glProjLoadMatrixf(f); }, [&] { return views(2); },
			[&] {
				std::vector<float> two = values(f, 1);
				two.insert(two.end(), f, f + 16);
				return two;
			},
			OGL_context::k_transform_changed | OGL_context::k_cull_stale},
		{"a projection per view from floats", [&] { glMultiProjLoadMatrixf(7, f); }, [&] { return views(2); },
			[&] { return values(f, 2); }, OGL_context::k_transform_changed | OGL_context::k_cull_stale},
		{"a projection per view from doubles", [&] { glMultiProjLoadMatrixd(7, d); }, [&] { return views(2); },
			[&] { return values(d, 2); }, OGL_context::k_transform_changed | OGL_context::k_cull_stale},
		{"a frustum per view", [&] { glMultiProjFrustumf(7, frusta); }, [&] { return views(2); },
			[&] {
				double m[32];
				buildFrustumMatrixd(m, -1, 1, -1, 1, 1, 10);
				buildFrustumMatrixd(m + 16, -2, 2, -1, 1, 2, 20);
				return values(m, 2);
			},
			OGL_context::k_transform_changed | OGL_context::k_cull_stale},
		{"slices from floats", [&] { glMultiSliceLoadMatrixf(2, f); },
			[this] {
				std::vector<float> out = matrix(gl->slice[0]);
				const std::vector<float> second = matrix(gl->slice[1]);
				out.insert(out.end(), second.begin(), second.end());
				return out;
			},
			[&] { return values(f, 2); }, OGL_context::k_transform_changed | OGL_context::k_cull_stale},
		{"the far clip", [] { OGL_set_cull_far_clip(-500); }, [this] { return std::vector<float>{gl->cull_far_clip}; },
			[] { return std::vector<float>{-500}; }, OGL_context::k_transform_changed | OGL_context::k_cull_stale},
		{"the matrix depth hint", [] { glMatrix_depth(3, "hint"); }, [] { return std::vector<float>{}; },
			[] { return std::vector<float>{}; }, 0},
	};
	for (const auto& c : cases)
	{
		// The loaders add bits to the flags, so without this reset a case would pass on bits left
		// by the one before. The depth hint expects 0 and relies on it most.
		gl->flags = 0;
		c.call();
		EXPECT_EQ(c.got(), c.want()) << c.what;
		EXPECT_EQ(gl->flags, c.flags) << c.what;
	}
	// The per-view loaders were passed 7 with arrays of two views. Two viewports are active, so
	// just views 0 and 1 may be filled.
	EXPECT_EQ(gl->projection[2][0], 0.0) << "the third view untouched";

	// The local, eye-to-world and eye-to-interior matrices are plain stores beside the state.
	OGL_set_local_transform(f);
	// The three sources are the same array shifted by one element, so a getter that returned
	// another store's matrix would be off by one everywhere.
	OGL_set_eye_to_wrl(f + 1);
	OGL_set_eye_to_int(f + 2);
	EXPECT_EQ(values(OGL_get_local_transform(), 1), values(f, 1));
	EXPECT_EQ(values(OGL_get_eye_to_wrl(), 1), values(f + 1, 1));
	EXPECT_EQ(values(OGL_get_eye_to_int(), 1), values(f + 2, 1));
	OGL_reset_local_transform();
	double identity[16];
	setIdentityMatrixd(identity);
	EXPECT_EQ(values(OGL_get_local_transform(), 1), matrix(identity));
	OGL_set_eye_to_wrl(OGL_get_local_transform());
	OGL_set_eye_to_int(OGL_get_local_transform());
}

TEST_F(OGLDrawingState, TheBufferFollowsTheLayoutAndTheFlags)
{
	device.m_viewport_arrays = false;
	device.m_layer_arrays = false;
	OGL_sync_transform_ubo();  // no command buffer: the compact layout
	gfx_constant_buffer_streaming* compact = gl->transform_buffer();
	ASSERT_NE(compact, nullptr);
	EXPECT_FALSE(gl->transform_is_fat());
	EXPECT_EQ(compact->fetch_ref().size, k_ogl_transform_block_bytes);

	const struct
	{
		const char* what;
		uint32_t flags;
		bool new_frame;
		// Whether the sync is expected to write a new copy. Changed immediates alone do not need
		// one; a new frame does, even with clear flags.
		bool writes;
	} cases[] = {
		{"clear flags, valid buffer", 0, false, false},
		{"transform changed", OGL_context::k_transform_changed, false, true},
		{"initial", OGL_context::k_initial, false, true},
		{"immediates only", OGL_context::k_immediates_changed, false, false},
		{"a new frame", 0, true, true},
	};
	for (const auto& c : cases)
	{
		if (c.new_frame)
			device.mark_end_of_frame();
		const gfx_streaming_buffer_snapshot before = compact->get_snapshot();
		gl->flags = c.flags;
		OGL_sync_transform_ubo();
		EXPECT_EQ(gl->transform_buffer(), compact) << c.what;
		const gfx_streaming_buffer_snapshot after = compact->get_snapshot();
		// A write shows as a new offset or a new generation. Checking both matters after a frame
		// change, when a fresh allocation could have the old offset.
		EXPECT_EQ(after.m_ref.offset != before.m_ref.offset || after.m_generation != before.m_generation, c.writes)
			<< c.what;
		EXPECT_TRUE(compact->is_valid()) << c.what;
	}

	// A pass that needs the large block: a buffer of its own, written even with the flags clear.
	activate(1);
	gl->flags = 0;
	OGL_sync_transform_ubo();
	ASSERT_TRUE(gl->transform_is_fat()) << "an active command buffer without a pass";
	EXPECT_EQ(gl->transform_buffer()->fetch_ref().size, k_ogl_transform_block_fat_bytes);
	EXPECT_TRUE(gl->transform_buffer()->is_valid());
}

TEST_F(OGLDrawingState, ThreadsOwnTheirStates)
{
	EXPECT_EQ(OGL_get_context(), gl.get());
	EXPECT_EQ(gl->native_reverse_z, 1) << "from the device";
	EXPECT_EQ(gl->blend_mode_1, gfx_blend_additive);
	EXPECT_EQ(gl->blend_mode_0, gfx_blend_blend);
	EXPECT_EQ(gl->blend_mode_2, gfx_blend_premultiply);
	EXPECT_EQ(gl->scissor_r, -1);
	EXPECT_EQ(gl->flags, OGL_context::k_initial);
	EXPECT_EQ(gl->owned_by_thread, 1);

	OGL_context* other = nullptr;
	std::thread([&] {
		// Without a state, the device calls that touch it do nothing.
		EXPECT_EQ(OGL_get_context(), nullptr);
		// The current device belongs to the thread, so the new thread starts without one and has
		// to set it before the sync.
		gfx_logical_device::set_tls_device(&device);
		OGL_sync_transform_ubo();
		skv_test::fake_command_buffer bare{device.get_root_queue(), &device};
		// Resetting the pass is another call that touches the drawing state; here it runs while
		// the thread has none and has to return normally.
		bare.reset_render_pass(nullptr, nullptr, gfx_render_pass_begin_desc{});
		other = OGL_setup_ctx_for_thread();
		EXPECT_EQ(OGL_get_context(), other);
		OGL_cleanup_ctx_for_thread();
		EXPECT_EQ(OGL_get_context(), nullptr);
		gfx_logical_device::set_tls_device(nullptr);
	}).join();
	// Compares addresses only, since the thread has already cleaned up its state. This thread's
	// state existed throughout, so the two could not share an address.
	EXPECT_NE(other, gl.get());
	EXPECT_EQ(OGL_get_context(), gl.get()) << "the other thread left this one alone";
}

// GoogleTest runs suites whose name ends in DeathTest before the others, so the same fixture gets
// a second name for the tests that fork.
typedef drawing_fixture OGLDrawingStateDeathTest;

TEST_F(OGLDrawingStateDeathTest, StackMisuseIsFatal)
{
	// In this style the child process starts the test binary again and reruns the test up to the
	// death statement, building its own fixture on the way.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	// Prints each alert to stderr, where EXPECT_DEATH looks for its pattern. The failed condition
	// is text[1], followed by the file and line.
	const auto to_stderr = [] {
		MACIBM_set_alert_sink([](const MACIBM_alert_record& r) {
			std::fprintf(stderr, "alert %s;%s:%d\n", r.text[1].c_str(), r.file.c_str(), r.line);
		});
	};
	const struct
	{
		const char* what;
		std::function<void()> misuse;
		// Used as part of a regular expression, which is why the square brackets of the last entry
		// are escaped.
		const char* text;
	} cases[] = {
		{"41st push", [] { for (int i = 0; i < 41; ++i) OGL_PushMatrix(); }, "gl->mv_stack_top < 40"},
		{"pop of none", [] { OGL_PopMatrix(); }, "gl->mv_stack_top > 0"},
		{"4th projection push", [] { for (int i = 0; i < 4; ++i) glAllPushMatrix(); }, "gl->proj_stack_top < 3"},
		{"projection pop of none", [] { glAllPopMatrix(); }, "gl->proj_stack_top > 0"},
		{"five views", [this] { gl->view_count = 5; glProjLoadIdentity(); }, "n <= 4"},
		{"view count changed between push and pop",
			[this] {
				// The push records the number of views at its level, here one. The pop finds two
				// and must stop instead of restoring a different number of matrices.
				glProjPushMatrix();
				gl->view_count = 2;
				glProjPopMatrix();
			},
			"gl->proj_stack_views\\[level\\] == n"},
	};
	// The sink is installed and the misuse run inside the child, so neither the sink nor the
	// damaged stacks reach the parent, and each case starts from a fresh state.
	for (const auto& c : cases)
		EXPECT_DEATH((to_stderr(), c.misuse()), std::string("alert ") + c.text + ";core/OGL/OGL_transform:")
			<< c.what;
}

} // namespace
