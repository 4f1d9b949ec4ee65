// The 2D draw context, the shapes and lines recorded into it and the fonts' text drawing on the
// recording device: what reaches the command buffer, in which order and how often.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_legacy_shader.h"
#include "core/OGL/OGL_lines.h"
#include "core/OGL/OGL_offscreen.h"
#include "core/OGL/OGL_rounded_box.h"
#include "core/OGL/OGL_string.h"
#include "core/OGL/OGL_transform.h"
#include "core/TEX/TEX_obj.h"
#include "core/gfx/gfx_command.h"
#include "core/gfx/gfx_immediate.h"
#include "core/ui/wins.h"
#include "kit/draw_log.h"
#include "kit/drawing_state.h"
#include "kit/gfx_fake.h"

namespace {

// Takes the place of the real subscriber while a test runs and ignores the request. The fixture
// keeps the previous one and hands it back at the end.
void dc_no_subscriptions(OGL_offscreen_category, OGL_offscreen_watcher, const char*, UTL_continuation_group*) {}

// The recording device current with an active command buffer (streaming allocations back to
// back), the legacy 2D states, a fresh drawing state and a draw context bound to it.
struct dc_fixture : testing::Test
{
	skv_test::fake_device device;
	skv_test::fake_command_buffer cb{device.get_root_queue(), &device};
	// The comma expression makes the device current and sets the allocation alignment before the
	// next members are built; the drawing state reads the device when it is made.
	bool device_current = (gfx_logical_device::set_tls_device(&device), device.streaming_alignment = 4, true);
	skv_test::drawing_state gl;
	OGL_offscreen_subscribe_fn old_subscriber = OGL_set_offscreen_subscriber(dc_no_subscriptions);
	OGL_draw_context dc;
	skv_test::draw_log log{&cb};

	dc_fixture()
	{
		skv_test::start_recorded_drawing(device, cb, dc);
		// Starts each test with the transform marked as unchanged, so a test that checks the bit
		// sees what its own calls did.
		gl->flags &= ~OGL_context::k_transform_changed;
	}
	~dc_fixture() override
	{
		// The flush comes first because it still needs the active command buffer and the vertex
		// stream. After that the stream can be dropped and the device's drawing ended, which also
		// restores the old subscriber.
		dc.stop_using_ctx();
		dc.vbo().reset();
		skv_test::stop_recorded_drawing(device, old_subscriber);
		// The font source is global; left in place it would be called by later tests and hand out
		// a font that no longer exists.
		OGL_set_gui_font_source(nullptr);
	}

	gfx_object_handle<gfx_texture> texture(const char* name)
	{
		gfx_texture_desc desc;
		desc.type = gfx_texture_type_2d;
		desc.format = gfx_render_surface_format::rgba8;
		desc.width = desc.height = 4;
		// adopt() takes over the reference the new object is born with, so the returned handle is
		// its sole owner.
		return gfx_object_handle<gfx_texture>::adopt(new skv_test::fake_texture(&device, name, desc, {}));
	}

	// A quad of two triangles written as one chunk.
	void widget_quad(float x, float y)
	{
		// get_chunk points v at room for six vertices of four floats, a position and a texture
		// coordinate. All 24 floats must be written before end_chunk.
		float volatile* v = nullptr;
		dc.get_chunk(gfx_prim_triangles, 6, &v);
		const float xy[12] = {x, y, x + 10, y, x + 10, y + 10, x, y, x + 10, y + 10, x, y + 10};
		for (int i = 0; i < 6; ++i)
		{
			*v++ = xy[2 * i];
			*v++ = xy[2 * i + 1];
			*v++ = 0;
			*v++ = 0;
		}
		dc.end_chunk(0);
	}

	// The tests compare these with plain numbers: 0 is a texture bind, 1 a colour, 2 a modelview
	// matrix and 3 a batch of draw calls.
	std::vector<int> command_types() const
	{
		std::vector<int> out;
		for (const auto& c : dc.commands())
			out.push_back(c.type);
		return out;
	}
};

using OGLDrawContext = dc_fixture;

TEST_F(OGLDrawContext, StateCacheRecordsChangesOnly)
{
	dc.set_color(1, 1, 1, 1);
	dc.set_color(1, 1, 1, 1);
	EXPECT_EQ(command_types(), std::vector<int>{OGL_draw_context::cmd_color});
	// Stopping sends the recorded commands and empties the list. The cache is forgotten too, since
	// other code may change the state in between, so the same colour is recorded again after the
	// restart.
	dc.stop_using_ctx();
	EXPECT_TRUE(dc.commands().empty());
	dc.start_using_ctx();
	dc.set_color(1, 1, 1, 1);
	EXPECT_EQ(command_types(), std::vector<int>{OGL_draw_context::cmd_color});
	EXPECT_EQ(gl->imm_color[3], 1.0f);
}

TEST_F(OGLDrawContext, SameStateWidgetsShareOneBindColourAndDraw)
{
	auto tex = texture("widget skin");
	log.name(tex.get(), "skin");
	// The second pass sets the texture and colour already in the cache and records neither. Its
	// six vertices follow the first six directly, so both quads become one call of 12.
	for (float x : {0.0f, 20.0f})
	{
		dc.set_texture(tex.get());
		dc.set_color(colr_enum(30), 0.5f);
		widget_quad(x, 0);
	}
	// Turns the pending vertices into a draw command without sending it, which lets the test look
	// at the list before the flush.
	dc.accum_drawing();
	ASSERT_EQ(command_types(), (std::vector<int>{0, 1, 3}));
	ASSERT_EQ(dc.commands()[2].calls.size(), 1u);
	EXPECT_EQ(dc.commands()[2].calls[0].vertex_count, 12u);
	dc.stop_using_ctx();
	// A log line gives the texture, the primitive, the vertex count and the bounding box. Quads of
	// size 10 at x = 0 and x = 20 span 0 to 30.
	EXPECT_EQ(log.lines_starting("draw"), std::vector<std::string>{"draw skin p3 n12 [0 0 30 10]"});
	EXPECT_EQ(cb.count_records(gfx_op_bind_texture), 1u);
}

TEST_F(OGLDrawContext, BoundTextureOfATextureObjectOutlivesItUntilTheFlush)
{
	auto* pixels = static_cast<unsigned char*>(std::calloc(4 * 4 * 4, 1));
	TEX_obj* tex = new TEX_obj(-1, 2, pixels, 4, 4, 1, 0, 0, "short-lived");
	ASSERT_EQ(tex->load_now_sync(), 1);
	// A reference of the test's own, which keeps the image alive so its count can still be read
	// after the texture object is deleted.
	gfx_object_handle<gfx_bindable_image> watch = tex->get_bindable();
	const int32_t before = watch->get_ref_count();
	dc.set_texture(tex);
	EXPECT_EQ(watch->get_ref_count(), before + 2);  // the bind command and the state cache
	// The bind is still waiting in the command list. Without the references counted above, the
	// flush would replay it with a destroyed image.
	delete tex;
	widget_quad(0, 0);
	dc.stop_using_ctx();
	EXPECT_EQ(watch->get_ref_count(), 1);  // only ours once the flush has replayed the bind
	EXPECT_EQ(log.lines_starting("draw"), std::vector<std::string>{"draw t1 p3 n6 [0 0 10 10]"});
}

TEST_F(OGLDrawContext, TextIsQueuedByLayerAndKey)
{
	const char8_t* text = u8"abc";
	// Three strings that must leave nothing behind: one for layer -1, one with an empty range and
	// one that starts with a zero byte. The log at the end shows that they were not drawn at once
	// either.
	dc.draw_string(-1, nullptr, 3, 3, 0, 0, text, nullptr, 0, 9999, 0, 1);
	dc.draw_string(0, nullptr, 3, 3, 0, 0, text, text, 0, 9999, 0, 1);
	dc.draw_string(0, nullptr, 3, 3, 0, 0, std::string("\0x", 2), 0, 9999, 0, 1);
	EXPECT_EQ(dc.layer_count(), 0u);
	dc.draw_string(3, nullptr, 5, 5, 1, 2, std::string("top"), 0, 9999, 0, 1);
	dc.draw_string(0, nullptr, 9, 9, 3, 4, std::string("second key"), 0, 9999, 0, 1);
	dc.draw_string(0, nullptr, 4, 4, 5, 6, std::string("first key 1"), 0, 9999, 0, 1);
	dc.draw_string(0, nullptr, 4, 4, 7, 8, std::string("first key 2"), 0, 500, 1, 1);
	// Layers are indexed from 0, so using layer 3 makes four of them, with 1 and 2 empty.
	EXPECT_EQ(dc.layer_count(), 4u);
	dc.stop_using_ctx();
	EXPECT_EQ(dc.layer_count(), 0u);
	// Layers come out in rising order, keys sorted within a layer, and strings of one key in the
	// order they were queued. Key 4 therefore precedes key 9 although it was queued later.
	EXPECT_EQ(log.lines_starting("text"), (std::vector<std::string>{
											  "text L0 f0 c4 e4 a1 (5, 6) w9999 j0 \"first key 1\"",
											  "text L0 f0 c4 e4 a1 (7, 8) w500 j1 \"first key 2\"",
											  "text L0 f0 c9 e9 a1 (3, 4) w9999 j0 \"second key\"",
											  "text L3 f0 c5 e5 a1 (1, 2) w9999 j0 \"top\"",
										  }));
}

TEST_F(OGLDrawContext, ModelviewChangesAreRecordedAndTheCallersMatrixReturns)
{
	widget_quad(0, 0);
	OGL_Translatef(10, 0, 0);
	widget_quad(0, 0);
	double callers[16];
	std::memcpy(callers, gl->modelview, sizeof callers);
	dc.accum_drawing();
	ASSERT_EQ(command_types(), (std::vector<int>{3, 2, 3}));
	// The command holds a copy of the matrix as it was when the second quad was written, so the
	// OGL_LoadIdentity below does not change what gets drawn.
	EXPECT_EQ(dc.commands()[1].matrix[12], 10.0);
	OGL_LoadIdentity();
	dc.stop_using_ctx();
	EXPECT_EQ(gl->modelview[12], 0.0);	// the matrix current at the flush is back
	// The replay loads recorded matrices into the state, so the transform has to be marked for the
	// next draw to use the caller's matrix again.
	EXPECT_NE(gl->flags & OGL_context::k_transform_changed, 0u);
	EXPECT_EQ(callers[12], 10.0);
}

TEST_F(OGLDrawContext, NestedScissorsIntersectAndRestore)
{
	dc.set_scissors_mv(0, 0, 100, 100);
	auto rect = [&] { return std::vector<float>(dc.scissor_rect(), dc.scissor_rect() + 4); };
	{
		OGL_nest_scissors_dc inner(&dc, 50, 50, 100, 100);
		// The inner box runs from 50 to 150 and the outer one ends at 100, leaving a width and
		// height of 50.
		EXPECT_EQ(rect(), (std::vector<float>{50, 50, 50, 50}));
		{
			OGL_nest_scissors_dc outside(&dc, 200, 200, 10, 10);
			// Without any overlap the size is clamped to zero and never goes negative; the origin
			// stays that of the new box.
			EXPECT_EQ(rect(), (std::vector<float>{200, 200, 0, 0}));
		}
		EXPECT_EQ(rect(), (std::vector<float>{50, 50, 50, 50}));
	}
	EXPECT_EQ(rect(), (std::vector<float>{0, 0, 100, 100}));
	EXPECT_EQ(dc.scissor_mode(), 1);

	dc.set_scissors_none();
	{
		// With scissoring off there is nothing to intersect, so the box applies as given, and
		// leaving the scope switches scissoring off again.
		OGL_nest_scissors_dc free_standing(&dc, 10, 10, 5, 5);
		EXPECT_EQ(rect(), (std::vector<float>{10, 10, 5, 5}));
	}
	EXPECT_EQ(dc.scissor_mode(), 0);
}

TEST_F(OGLDrawContext, RoundedBoxesShareStateButNotDraws)
{
	auto tex = texture("earlier widget");
	dc.set_texture(tex.get());
	widget_quad(0, 0);
	const int a[4] = {0, 0, 100, 40}, b[4] = {0, 50, 100, 90};
	OGL_draw_rounded_box(&dc, a, 8, colr_enum(30), 1.0f);
	OGL_draw_rounded_box(&dc, b, 8, colr_enum(30), 1.0f);
	dc.accum_drawing();
	// The widget's bind and draw come first, then the box's own bind, its colour and one draw
	// command. The second box finds texture and colour in the cache and adds just a call to that
	// command.
	ASSERT_EQ(command_types(), (std::vector<int>{0, 3, 0, 1, 3}));
	EXPECT_EQ(dc.commands()[4].calls.size(), 2u);	// fans are never merged
	EXPECT_EQ(dc.commands()[4].calls[0].vertex_count, 44u);
	dc.stop_using_ctx();
	// One draw for the widget and one for each box. Joining two fans would connect the second box
	// to the first vertex of the first.
	EXPECT_EQ(cb.count_records(gfx_op_draw), 3u);
}

TEST_F(OGLDrawContext, LinesUseTheirFormatOnlyWhileTheyLive)
{
	{
		OGL_lines<OGL_stream_traits_draw_context> lines(&dc);
		lines.half_width = 2;
		lines.point(0, 0);
		lines.point(50, 0);
	}
	// The lines' format is still set after the object is gone; the next ordinary chunk is what
	// switches the stream back.
	EXPECT_EQ(dc.vbo().get_format(), gfx_v2_c4_t2);
	widget_quad(0, 0);
	EXPECT_EQ(dc.vbo().get_format(), gfx_v2_t2);
	dc.stop_using_ctx();
	const std::vector<std::string> draws = log.lines_starting("draw");
	ASSERT_EQ(draws.size(), 2u);
	// A horizontal segment from 0 to 50 with a half width of 2 becomes two triangles from y = -2
	// to 2. Cutting at " p" leaves the texture name out of the comparison.
	EXPECT_EQ(draws[0].substr(draws[0].find(" p")), " p3 n6 [0 -2 50 2]");
}

TEST_F(OGLDrawContext, ADestroyedContextDrawsWhatItStillHeld)
{
	const size_t before = cb.records.size();
	{
		OGL_draw_context idle;
		idle.init(0, 0);
	}
	EXPECT_EQ(cb.records.size(), before) << "nothing recorded, nothing sent";
	{
		OGL_draw_context other;
		other.init(0, 0);
		other.start_using_ctx();
		float volatile* v = nullptr;
		other.get_chunk(gfx_prim_triangles, 3, &v);
		// Twelve floats make three vertices at (0, 1), (4, 5) and (8, 9), which gives the box [0 1
		// 8 9] below.
		for (int i = 0; i < 12; ++i)
			*v++ = float(i);
		other.end_chunk(0);
		// The chunk is still held by the context. It has to be sent by the destructor at the end
		// of this scope, as stop_using_ctx is not called.
		EXPECT_TRUE(log.lines_starting("draw").empty());
	}
	const std::vector<std::string> draws = log.lines_starting("draw");
	ASSERT_EQ(draws.size(), 1u);
	EXPECT_EQ(draws[0].substr(draws[0].find(" p")), " p3 n3 [0 1 8 9]");
}

// Text drawn through a real font on the recording device.
struct text_fixture : dc_fixture
{
	OGL_font font{2};
	text_fixture() { font.clear("RESOURCE:DejaVuSans.ttf", 20.0f, 1.0f); }
	// The height limit is static and shared between fonts, so a test that lowers it must not pass
	// it on to the next.
	~text_fixture() override { OGL_font::set_max_atlas_height(0); }

	// Left edges of every drawn glyph quad, in drawing order.
	std::vector<float> quad_lefts() const
	{
		std::vector<float> out;
		for (const std::string& l : log.lines_starting("draw"))
		{
			float x0 = 0;
			// Yields one value per draw line, the left end of that draw's box. It is a single
			// glyph's edge where each glyph is drawn on its own; for a batched string it is the
			// leftmost edge of the batch.
			std::sscanf(l.c_str() + l.find('['), "[%g", &x0);
			out.push_back(x0);
		}
		return out;
	}
};

using OGLFontText = text_fixture;

TEST_F(OGLFontText, MeasuringMatchesTheGlyphAdvances)
{
	const float a = font.require_char(U'a'), b = font.require_char(U'b');
	const std::string ab = "ab";
	EXPECT_FLOAT_EQ(font.measure_string(ab), a + b);
	const std::u8string two = u8"ab\ncde", one = u8"cde";
	// A text of several lines is as wide as its widest one, here the second. A null end means the
	// text runs to its terminating zero.
	EXPECT_EQ(font.measure_range(two.data(), two.data() + two.size()), font.measure_range(one.data(), nullptr));
	// The carriage return and the line feed each end a line, so the pair leaves an empty line
	// between a and b.
	EXPECT_EQ(font.get_line_count(std::string("a\r\nb"), 500), 3);
}

TEST_F(OGLFontText, LinesGoDownAndEmptyLinesDrawNothing)
{
	const float lh = font.get_line_height();
	ASSERT_GT(lh, 0.0f);
	// With a line height of 23.3 the baseline would go from 200 to 176.7 and 153.4, be snapped to
	// 153 for the B, and be returned as 129.7.
	const float y = font.draw_range(colr_enum(30), 100, 200, u8"A\n\nB", nullptr, 0, 500, 0, 1);
	// Every line, the empty one too, moves the baseline down; each drawn line snaps it first.
	EXPECT_FLOAT_EQ(y, std::floor(200.0f - lh - lh) - lh);
	const std::vector<std::string> draws = log.lines_starting("draw");
	ASSERT_EQ(draws.size(), 1u);
	EXPECT_NE(draws[0].find(" p6 n8 "), std::string::npos) << draws[0];  // two glyph quads
	// Unwrapped text keeps its baseline.
	EXPECT_EQ(font.draw_range(colr_enum(30), 0, 50, u8"A\nB", nullptr, 0, 9999, 0, 1), 50.0f);
	// A width of 0 counts as unwrapped, just like 9999, so the starting baseline comes back here
	// too.
	EXPECT_EQ(font.draw_range(colr_enum(30), 0, 50, u8"A\nB", nullptr, 0, 0, 0, 1), 50.0f);
}

TEST_F(OGLFontText, AFixedAdvanceWrapsInPixelsAtAnyScale)
{
	OGL_font big{2};
	big.clear("RESOURCE:DejaVuSans.ttf", 20.0f, 2.0f);
	// 10 units are 20 pixels at scale 2: two of them fit a 25-unit line, three do not. Lines go
	// down by the face's line height in units, not by that again divided by the scale.
	const float lh = big.get_line_height();
	ASSERT_GT(lh, 10.0f);
	// The width of 25 units is 50 pixels: two advances take 40 and a third would take 60, so the
	// last W moves to a second line. Its baseline snaps to whole pixels, which are half units at
	// scale 2, hence the multiplication and division by 2.
	EXPECT_FLOAT_EQ(big.draw_range(colr_enum(30), 0, 100, u8"WWW", nullptr, 10, 25, 0, 1),
		std::floor((100.0f - lh) * 2.0f) / 2.0f - lh);
	const std::vector<float> lefts = quad_lefts();
	ASSERT_EQ(lefts.size(), 1u);
}

TEST_F(OGLFontText, AnAtlasResetDrawsTheQueuedQuadsFirst)
{
	OGL_font::set_max_atlas_height(64);
	// Opens a batch: the quads of the following calls are queued until the batch ends or something
	// forces them out.
	font.begin_multi_draw_range(colr_enum(30), 1.0f, 0);
	font.draw_range(colr_enum(30), 0, 0, u8"abc", nullptr, 0, 9999, 0, 1);
	EXPECT_TRUE(log.lines_starting("draw").empty());
	// Enough new glyphs to outgrow a 64-row atlas.
	std::u8string many;
	// Builds three-byte UTF-8 by hand from consecutive code points; the first, 0x4E00, becomes E4
	// B8 80.
	for (char32_t c = 0x4E00; c < 0x4E00 + 200; ++c)
		many += std::u8string{char8_t(0xE0 | (c >> 12)), char8_t(0x80 | ((c >> 6) & 0x3F)), char8_t(0x80 | (c & 0x3F))};
	font.add_face("RESOURCE:NotoSansCJK-SC-Regular.otf", 20.0f);
	font.draw_range(colr_enum(30), 0, 0, many.data(), many.data() + many.size(), 0, 9999, 0, 1);
	font.end_multi_draw_range();
	// Glyph positions change in a reset, so quads queued earlier must be drawn while their texture
	// coordinates still match the atlas.
	ASSERT_GE(font.atlas_resets(), 1);
	const std::vector<std::string> draws = log.lines_starting("draw");
	ASSERT_GE(draws.size(), 2u);
	EXPECT_NE(draws[0].find(" n12 "), std::string::npos) << draws[0];  // "abc" alone, before the reset
}

TEST_F(OGLFontText, CentredFixedAdvanceStartsOnTheFlooredPixel)
{
	font.require_char(U'M');
	const float offset = font.find_char(U'M')->offset_x;
	// The cell is 101 wide and centred on 50, so it starts at 50 - 50.5 = -0.5, which is floored
	// to -1. The glyph's own offset is added after that.
	font.draw_range(colr_enum(30), 50, 0, u8"M", nullptr, 101, 9999, 1, 1);
	ASSERT_EQ(quad_lefts().size(), 1u);
	EXPECT_FLOAT_EQ(quad_lefts()[0], -1.0f + offset);
}

TEST_F(OGLFontText, ABatchFlushesWhenTheStreamFillsAndAtItsEnd)
{
	const std::string many(1500, 'x');
	const auto* b = reinterpret_cast<const char8_t*>(many.data());
	font.begin_multi_draw_range(colr_enum(30), 1.0f, 0);
	font.draw_range(colr_enum(30), 0, 0, b, b + many.size(), 0, 9999, 0, 1);
	// The batch is still open, yet one draw has gone out, because the stream was full after 1024
	// glyphs.
	EXPECT_EQ(log.lines_starting("draw").size(), 1u);
	font.end_multi_draw_range();
	const std::vector<std::string> draws = log.lines_starting("draw");
	ASSERT_EQ(draws.size(), 2u);
	// 1500 glyphs of four vertices make 6000: 4096 in the full stream and the remaining 1904 when
	// the batch ends.
	EXPECT_NE(draws[0].find(" n4096 "), std::string::npos) << draws[0];
	EXPECT_NE(draws[1].find(" n1904 "), std::string::npos) << draws[1];
}

TEST_F(OGLFontText, AngleNinetyTurnsClockwise)
{
	font.draw_range(colr_enum(30), 0, 0, u8"I", nullptr, 0, 9999, 0, 1, 0, 0, 90);
	const std::vector<std::string> draws = log.lines_starting("draw");
	ASSERT_EQ(draws.size(), 1u);
	float x0, y0, x1, y1;
	ASSERT_EQ(std::sscanf(draws[0].c_str() + draws[0].find('['), "[%g %g %g %g]", &x0, &y0, &x1, &y1), 4);
	EXPECT_GT(x1, 5.0f);  // the glyph's top is now on the right of the origin
	EXPECT_LE(y1, 1.0f);  // and it reaches down from the baseline
}

TEST_F(OGLFontText, NoEffectColourMeansNoEffect)
{
	OGL_font outlined{2};
	outlined.clear("RESOURCE:Roboto-Regular.ttf", font_fx_outline, 0.05f, 0.0f, 30.0f, 1.0f);
	ASSERT_EQ(outlined.channels(), 2);
	// Returns the values of the latest immediate call for attribute 7: element 1 of a call is the
	// attribute and its values start at element 2.
	auto attribute7 = [&] {
		std::vector<float> last;
		for (const auto& c : device.immediate_calls)
			if (c[1] == 7)
				last = std::vector<float>(c.begin() + 2, c.end());
		return last;
	};
	outlined.draw_range(colr_enum(30), colr_enum(22), 0, 0, u8"O", nullptr, 0, 9999, 0, 1);
	EXPECT_NE(attribute7(), (std::vector<float>{0, 0, 0, 0}));
	// The second colour is that of the effect. With -1 the attribute must be zeroed, or the
	// outline colour of the previous call would still apply.
	outlined.draw_range(colr_enum(30), colr_enum(-1), 0, 0, u8"O", nullptr, 0, 9999, 0, 1);
	EXPECT_EQ(attribute7(), (std::vector<float>{0, 0, 0, 0}));
}

TEST_F(OGLFontText, EmptyRangesDrawNothingAndTabsAdvanceFourSpaces)
{
	const size_t before = cb.records.size();
	const char8_t* empty = u8"";
	const char8_t* abc = u8"abc";
	// Three forms of no text: a null start, a string that ends at once, and a range whose ends
	// coincide. Each returns the baseline it was given.
	EXPECT_EQ(font.draw_range(colr_enum(30), 5, 7, nullptr, nullptr, 0, 9999, 0, 1), 7.0f);
	EXPECT_EQ(font.draw_range(colr_enum(30), 5, 7, empty, nullptr, 0, 9999, 0, 1), 7.0f);
	EXPECT_EQ(font.draw_range(colr_enum(30), 5, 7, abc, abc, 0, 9999, 0, 1), 7.0f);
	EXPECT_EQ(cb.records.size(), before) << "not even the shader is bound";

	// A tab moves the pen as four spaces do and draws no quad of its own.
	font.draw_range(colr_enum(30), 0, 0, u8"a\tb", nullptr, 0, 9999, 0, 1);
	font.draw_range(colr_enum(30), 0, 0, u8"a    b", nullptr, 0, 9999, 0, 1);
	const std::vector<std::string> draws = log.lines_starting("draw");
	ASSERT_EQ(draws.size(), 2u);
	EXPECT_NE(draws[0].find(" n8 "), std::string::npos) << draws[0];
	// Equal boxes mean that the b landed at the same place in both strings. The vertex count of 8
	// above shows two quads, so the tab added none.
	EXPECT_EQ(draws[0].substr(draws[0].find('[')), draws[1].substr(draws[1].find('[')));
}

TEST_F(OGLFontText, QuadsOfASmallerAtlasAreDrawnBeforeItGrows)
{
	font.add_face("RESOURCE:NotoSansCJK-SC-Regular.otf", 20.0f);
	std::u8string many;
	for (char32_t c = 0x4E00; c < 0x4E00 + 200; ++c)
		many += std::u8string{char8_t(0xE0 | (c >> 12)), char8_t(0x80 | ((c >> 6) & 0x3F)), char8_t(0x80 | (c & 0x3F))};
	font.begin_multi_draw_range(colr_enum(30), 1.0f, 0);
	font.draw_range(colr_enum(30), 0, 0, u8"ab", nullptr, 0, 9999, 0, 1);
	// Taken after "ab" is in the atlas, as the reference that shows the next string made it grow.
	const int height = font.atlas_height();
	font.draw_range(colr_enum(30), 0, 0, many.data(), many.data() + many.size(), 0, 9999, 0, 1);
	ASSERT_GT(font.atlas_height(), height);
	font.end_multi_draw_range();
	// Tells growing apart from resetting: the atlas got taller here without being cleared, and the
	// queued quads still had to be drawn first.
	EXPECT_EQ(font.atlas_resets(), 0);
	const std::vector<std::string> draws = log.lines_starting("draw");
	ASSERT_EQ(draws.size(), 2u);
	// "ab" with the texture of its own atlas, the rest with the grown atlas's.
	EXPECT_EQ(draws[0].substr(0, draws[0].find(" [")), "draw t1 p6 n8");
	EXPECT_EQ(draws[1].substr(0, draws[1].find(" [")), "draw t2 p6 n800");
}

OGL_font* s_number_font = nullptr;
std::vector<gui_font_type> s_number_font_types;
// A plain function pointer cannot capture anything, so the font and the list of requested types
// are globals. The same font is returned for each type, and the list tells which type was asked
// for.
OGL_font* number_font_source(gui_font_type type)
{
	s_number_font_types.push_back(type);
	return s_number_font;
}

TEST_F(OGLFontText, FixedPitchNumbersPlaceEachCell)
{
	s_number_font = &font;
	OGL_set_gui_font_source(number_font_source);
	// Subtracting each glyph's own offset leaves the position of its cell. chars must list the
	// characters in drawing order, not in reading order.
	auto lefts_without_offsets = [&](const std::string& chars) {
		std::vector<float> out = quad_lefts();
		for (size_t i = 0; i < out.size() && i < chars.size(); ++i)
			out[i] -= font.find_char((unsigned char)chars[i])->offset_x;
		return out;
	};
	OGL_number(colr_enum(30), 100, 20, 1234567, 7, 0, charset_digits, str_format_plain, 0);
	// Digits stand in cells 10 apart from x = 100. A comma takes no cell but sits 7 to the right
	// of the start of the digit before it: 107 after the 1, 137 after the 4. The commas are drawn
	// first, the right one before the left.
	EXPECT_EQ(lefts_without_offsets(",,1234567"), (std::vector<float>{137, 107, 100, 110, 120, 130, 140, 150, 160}));
	const size_t first = cb.records.size();
	// At two decimals the value rounds to 0.00, and a zero must not keep the minus sign of the
	// number it came from.
	OGL_number(colr_enum(30), 100, 20, -0.0004f, 3, 2, charset_digits, str_format_plain, 0);
	size_t minus = 0;
	for (size_t i = first; i < cb.records.size(); ++i)
		minus += cb.records[i][0] == gfx_op_draw;
	EXPECT_EQ(minus, 4u);  // the point and three digits, no sign
	EXPECT_EQ(OGL_char(colr_enum(30), 0, 0, 0x100), 0.0f);
	// Character sets pick GUI fonts 5, 15 and otherwise 6.
	s_number_font_types.clear();
	for (int charset : {0, 2, 3, 4})
		OGL_string_gui(colr_enum(30), 0, 0, "x", 9999, charset_t(charset), 0, 1);
	EXPECT_EQ(s_number_font_types, (std::vector<gui_font_type>{5, 15, 6, 6}));
	// The font is a member of the fixture and ends with the test, so the global must not keep its
	// address.
	s_number_font = nullptr;
}

TEST_F(OGLFontText, StringHelpersUseTheirGuiFontAndTheWindowOffsets)
{
	s_number_font = &font;
	OGL_set_gui_font_source(number_font_source);
	s_number_font_types.clear();
	const std::u8string words = u8"ab cde";
	const char8_t *b = words.data(), *e = b + words.size();
	// The width of "de". Half a unit more, as used below, lets those two characters fit from the
	// back but not the c before them.
	const float cd = font.require_char('d') + font.require_char('e');
	EXPECT_EQ(OGL_get_font_obj(), &font);
	EXPECT_EQ(OGL_line_height(3), font.get_line_height());
	EXPECT_EQ(OGL_measure_range(b, e, 7), font.measure_range(b, e));
	EXPECT_EQ(OGL_measure_range(b, e, charset_bold), font.measure_range(b, e));
	// Cut where the width runs out, never at the space; from the back, the tail that fits.
	EXPECT_EQ(OGL_fit_forward(b, e, font.measure_range(b, b + 4), 8), b + 4);
	EXPECT_EQ(OGL_fit_reverse(b, e, cd + 0.5f, 9), e - 2);
	// When not even the last character fits, the result is the end, an empty tail. When the whole
	// text fits, it is the beginning. Both calls go to the font directly, so they add no entry to
	// the requested types.
	EXPECT_EQ(font.fit_reverse(b, e, 0.5f), e);
	EXPECT_EQ(font.fit_reverse(b, e, 500.0f), b);
	EXPECT_EQ(s_number_font_types, (std::vector<gui_font_type>{0, 3, 7, 15, 8, 9}));

	// Numbers in other character sets are their text in the set's font.
	OGL_number(colr_enum(30), 100, 20, 12.5f, 5, 1, charset_small, str_format_plain, 0);
	const std::string text = flt_to_str(12.5f, 5, 1, str_format_plain);
	const std::vector<std::string> draws = log.lines_starting("draw");
	ASSERT_EQ(draws.size(), 1u);
	// Each character of the formatted text becomes one quad of four vertices, all in a single
	// draw, unlike the digit set above, which draws cell by cell.
	EXPECT_NE(draws[0].find(" n" + std::to_string(4 * text.size()) + " "), std::string::npos) << draws[0] << " " << text;
	EXPECT_EQ(s_number_font_types.back(), 5);

	// The window's offsets move the text and come off the baseline returned.
	const float saved[2] = {wins.win_x_offset, wins.win_y_offset};
	wins.win_x_offset = 3.0f;
	wins.win_y_offset = 4.0f;
	const float left = font.find_char('A') ? font.find_char('A')->offset_x : 0.0f;
	// The text is drawn at x = 10 + 3 and on the baseline 20 + 4. The 4 is taken off again before
	// returning, so the caller gets 20 in its own coordinates.
	EXPECT_EQ(OGL_string(colr_enum(30), 10, 20, "A", 9999, 2, 0, 0, 1), 20.0f);
	EXPECT_EQ(OGL_string(colr_enum(30), 10, 20, "", 9999, charset_small, 0, 1), 20.0f);
	EXPECT_EQ(OGL_string(colr_enum(30), 10, 20, "", 9999, 2, 0, 0, 1), 20.0f);
	EXPECT_EQ(OGL_string_gui(colr_enum(30), 10, 20, "A", 9999, 2, 0, 0, 1), 20.0f);
	EXPECT_EQ(OGL_string_gui(colr_enum(30), 10, 20, "", 9999, charset_small, 0, 1), 20.0f);
	wins.win_x_offset = saved[0];
	wins.win_y_offset = saved[1];
	const std::vector<float> lefts = quad_lefts();
	// The first draw is the number from above, then the A with offsets and the A without. The
	// empty strings add none.
	ASSERT_EQ(lefts.size(), 3u);
	EXPECT_FLOAT_EQ(lefts[1], 13.0f + left) << "with the offsets";
	EXPECT_FLOAT_EQ(lefts[2], 10.0f + left) << "without them";
	s_number_font = nullptr;
}

} // namespace
