// The disclosure on the recording device: the header's height and clicks, the body's layout open
// and closed, the title and the no-wrap text helper.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/GUI/gui_bindings.h"
#include "core/GUI/gui_disclosure.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/GUI/gui_event_dispatcher.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_images.h"
#include "core/GUI/gui_providers.h"
#include "core/GUI/gui_text.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_offscreen.h"
#include "kit/draw_log.h"
#include "kit/drawing_state.h"
#include "kit/gfx_fake.h"
#include "kit/gui_recorded.h"
#include "kit/gui_reset.h"
#include "kit/gui_test_providers.h"

namespace {


// Exercises gui_disclosure through a recorded draw context, so results are read from bounds,
// repack bits, cached resources and logged text lines instead of pixels. The fixture owns the
// providers and the root widget; a test creates the disclosure in d, lays it out, then sends
// clicks straight to it or draws it. The open state lives in the provider's map under control 7,
// except in the binding test, where a bool holds it.
struct disc_provider : gui_controls_provider
{
	std::map<int, float> values;
	void get_control_limits(int, float& lo, float& hi) override { lo = 0, hi = 1; }
	// An id never written reads as 0, because operator[] inserts a zero; for a disclosure that
	// means closed.
	float get_control_value(int id) override { return values[id]; }
	void set_control_value(int id, float v) override { values[id] = v; }
	bool is_control_enabled(int) override { return true; }
	void begin_control_edit(int) override {}
	void end_control_edit(int) override {}
	float get_control_detent_spacing(int) override { return 0; }
	void get_custom_markings(int, std::vector<float>& out) override { out.clear(); }
	// Subscriptions are dropped, so writing values directly tells the disclosure nothing; it can
	// find out only by reading the value again, as the reopening step of the body test relies on.
	void control_subscribe(int, UTL_listener*, long, long) override {}
};

// A body child with a fixed minimum of 40 wide and mh high, whatever width it is offered, so that
// expected positions are plain sums.
struct disc_child : gui_widget
{
	disc_child(gui_widget* parent, int mh) : gui_widget(parent, 0), mh(mh) {}
	void minimum_width(int& out) override { out = 40; }
	void minimum_height(int, int& out) override { out = mh; }
	int mh;
};

// Bounds are left, bottom, right, top with y up, so the height is top minus bottom.
int disc_height(const gui_widget* w)
{
	int b[4];
	w->get_bounds(b);
	return b[3] - b[1];
}

// A disclosure with control 7 (open) at (0, 0)-(200, 300), font 5, and the text runs drawn.
class GuiDisclosure : public skv_test::gui_recorded<>
{
protected:
	disc_provider p;
	skv_test::test_text_provider tp;
	gui_widget root{nullptr, 0};
	gui_disclosure* d = nullptr;
	int bar = 0;

	void SetUp() override
	{
		gui_recorded::SetUp();
		p.values[7] = 1;
	}
	void TearDown() override
	{
		gui_recorded::TearDown();
	}
	// Must run before layout() or texts(), which dereference d. The bar height is stored because
	// it depends on the font, and tests derive their expected positions from it.
	gui_disclosure& make(const std::string& title = "Options")
	{
		d = new gui_disclosure(title, "", gui_bkgnd_stretch_xy, 7, &root, &g_pln_theme, gui_font_style_info(5, 3),
			gui_font_style_info(5, 4), &p, &tp);
		d->set_bounds(0, 0, 200, 300);
		bar = d->get_disclosure_bar_height();
		return *d;
	}
	void layout()
	{
		// Clears the pending repack bits first, so a bit seen after layout() points to a later
		// request.
		d->reval_repack(gui_repack_self | gui_repack_child);
		d->repack();
	}
	// The strings drawn by one draw.
	std::vector<std::string> texts()
	{
		skv_test::draw_log log(&cb);
		d->draw(&dc, nullptr, nullptr);
		// Text is queued in the context; ending its use sends it out while the log is listening,
		// and starting again leaves dc ready for the next draw.
		dc.stop_using_ctx();
		dc.start_using_ctx();
		return log.lines_starting("text L1");
	}
};

TEST_F(GuiDisclosure, TheHeaderTogglesOnAReleaseInsideIt)
{
	make();
	OGL_font* font = gui_font_style_info(5, 3).get_main_font();
	ASSERT_TRUE(font);
	res_info_t* r = fetch_resource("disclose.png", 1, 4, 0, 0);
	ASSERT_TRUE(r);
	EXPECT_EQ(r->height, 64);
	// The image has four rows, so 64 / 4 gives a 16 high cell. The bar takes the taller of cell
	// and text line plus 16: a line height of 20 gives 36, one of 12 gives 32.
	EXPECT_EQ(bar, std::max((int)font->get_line_height(), 16) + 16);

	struct
	{
		float down_y, up_y;
		gui_event_result down;
		float open_after;
	} cases[] = {
		{290, 290, gui_ate_it, 0},
		{290, 200, gui_ate_it, 1},       // pressed, left the header: no toggle
		{(float)(300 - bar), 290, gui_pass_it_up, 0},  // the header's bottom edge is outside
		{150, 150, gui_pass_it_up, 1},
	};
	for (const auto& c : cases)
	{
		p.values[7] = 1;
		EXPECT_EQ(d->click_down(100, c.down_y, 0, 1), c.down) << c.down_y;
		EXPECT_EQ(d->get_pressed(), c.down == gui_ate_it ? 1 : 0);
		d->click_drag(100, c.up_y, 0);
		d->click_up(100, c.up_y, 0);
		// The release position decides: in the third row the press is refused, yet the drag and
		// release at 290 still turn 1 into 0.
		EXPECT_EQ(p.values[7], c.open_after) << c.down_y << " " << c.up_y;
		EXPECT_EQ(d->get_pressed(), 0);
	}
	mouse_cursor_type cur = mc_default;
	EXPECT_EQ(d->cursor_adjust(100, 290, &cur), gui_ate_it);
	EXPECT_EQ(cur, mc_button);
	EXPECT_EQ(d->cursor_adjust(100, 100, &cur), gui_pass_it_up);
	// A cancelled press toggles nothing.
	d->click_down(100, 290, 0, 1);
	d->click_cancel(0);
	EXPECT_EQ(d->get_pressed(), 0);
	EXPECT_EQ(p.values[7], 1);
}

TEST_F(GuiDisclosure, ABoundStateWithTheTitleFromTheTextProvider)
{
	// The form by id and bool binding: the title from the text provider, the state through the binding.
	bool open = true;
	gui_widget_controller wc("disclosure screen");
	// The cast to the concrete binding type is needed for notify_subscribers() below.
	auto* binding = static_cast<bool_2_way_binding_provider*>(wc.bind_bool(&open));
	tp.text = "Advanced";
	d = new gui_disclosure("", gui_bkgnd_stretch_xy, 9, binding, &root, &g_pln_theme, gui_font_style_info(5, 3),
		gui_font_style_info(5, 4), &tp);
	d->set_bounds(0, 0, 200, 300);
	EXPECT_EQ(d->get_id(), 9);
	EXPECT_EQ(d->get_flags(), 0);
	EXPECT_EQ(d->get_text(), "Advanced");
	d->click_down(100, 290, 0, 1);
	d->click_up(100, 290, 0);
	EXPECT_FALSE(open);
	// A change of the variable reaches it through the binding's push.
	layout();
	open = true;
	// Assigning the bool notifies nobody by itself; this call is what makes the disclosure ask for
	// a new layout.
	binding->notify_subscribers();
	EXPECT_NE(d->get_repack_bits() & gui_repack_self, 0);
}

TEST_F(GuiDisclosure, TheBodyStacksOpenAndCollapsesClosed)
{
	make();
	auto* a = new disc_child(d, 50);
	auto* b = new disc_child(d, 30);
	d->set_property_float(gui_padding_all, 4);
	layout();
	// With a bar of 36 the body starts at 300 - 4 - 36 + 6 = 266, so the first child spans 216 to
	// 266 and the second, after a gap of 4, 182 to 212.
	const int ct = 300 - 4 - bar + 6;
	int ba[4], bb[4];
	a->get_bounds(ba);
	b->get_bounds(bb);
	EXPECT_EQ(ba[3], ct);
	EXPECT_EQ(ba[1], ct - 50);
	EXPECT_EQ(bb[3], ct - 50 - 4);
	EXPECT_EQ(bb[1], ct - 50 - 4 - 30);
	EXPECT_EQ(ba[0], 4);
	int h = 0;
	d->get_minimum_height(200, h);
	// With a bar of 36 this is 134. Closed, the same sum without the children's 50 + 4 + 30 + 4 is
	// 46.
	EXPECT_EQ(h, 50 + 4 + 30 + 4 + bar + 6 + 8 - 4);
	int w = 0;
	d->get_minimum_width(w);
	// The child's 40 plus the padding of 4 on both sides.
	EXPECT_EQ(w, 48);

	d->toggle();
	EXPECT_EQ(p.values[7], 0);
	layout();
	d->get_minimum_height(200, h);
	EXPECT_EQ(h, bar + 6 + 8 - 4);
	EXPECT_EQ(disc_height(a), 0);
	EXPECT_EQ(disc_height(b), 0);

	// A value written elsewhere reopens the body after the next draw.
	p.values[7] = 1;
	// Cleared so that the bit checked below can come only from the draw, which requests the layout
	// but leaves it to repack().
	d->reval_repack(gui_repack_self | gui_repack_child);
	texts();
	EXPECT_EQ(d->get_repack_bits() & gui_repack_self, gui_repack_self);
	d->repack();
	EXPECT_EQ(disc_height(a), 50);
}

TEST_F(GuiDisclosure, TheTitleIsCutToTheHeader)
{
	// An empty title shows the text provider's.
	tp.text = "Provided";
	make("");
	EXPECT_EQ(d->get_text(), "Provided");
	ASSERT_EQ(texts().size(), 1u);
	EXPECT_NE(texts()[0].find("\"Provided\""), std::string::npos);

	const std::string long_text = "A long title that cannot fit into fifty units";
	const gui_font_style_info style(5, 51);
	// Without a width to cut to, the text is queued with the unwrapped width 9999.
	struct
	{
		float width;
		bool whole;
		const char* queued_width;
	} cases[] = {{0, true, " w9999 "}, {12000, true, " w9999 "}, {50, false, " w50 "}};
	for (const auto& c : cases)
	{
		skv_test::draw_log log(&cb);
		gui_draw_styled_text_no_wrap(&dc, &style, 0, 0, long_text, 0, c.width, 0, 1);
		dc.stop_using_ctx();
		dc.start_using_ctx();
		const auto lines = log.lines_starting("text L1");
		ASSERT_EQ(lines.size(), 1u);
		// The closing quote is part of the search, so a shortened title cannot match.
		EXPECT_EQ(lines[0].find("\"" + long_text + "\"") != std::string::npos, c.whole) << lines[0];
		EXPECT_NE(lines[0].find(c.queued_width), std::string::npos) << lines[0];
		if (!c.whole)
		{
			EXPECT_NE(lines[0].find("..."), std::string::npos);
		}
	}
	EXPECT_EQ(gui_get_font_scale(), 1.0f);
}

TEST_F(GuiDisclosure, AnUnfocusedTitleTakesColour51AndKeepsItsEffectColour)
{
	// The two styles carry different effect colours, 22 and 23, so the logged e22 shows that the
	// first style was used, with only its colour 3 replaced by 51.
	d = new gui_disclosure("Options", "", gui_bkgnd_stretch_xy, 7, &root, &g_pln_theme, gui_font_style_info(5, 3, 22),
		gui_font_style_info(5, 4, 23), &p, &tp);
	d->set_bounds(0, 0, 200, 300);
	const std::vector<std::string> lines = texts();
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_NE(lines[0].find(" c51 e22 "), std::string::npos) << lines[0];
}

TEST_F(GuiDisclosure, TheFocusedHeaderUsesTheFocusBackground)
{
	make();
	// Linked before the root is set: the disclosure itself never takes the focus.
	root.set_latent_focus_to(d);
	gui_commander::set_root(&root);
	ASSERT_TRUE(d->has_focus());
	// Ages out images left from earlier drawing, so that the count taken below reflects the
	// focused draw.
	gui_mark_frame();
	gui_mark_frame();
	gui_purge_unused();
	texts();
	EXPECT_TRUE(gui_resource_exists("header_section_2_focus.png"));
	const int with_focus = gui_cached_resource_count();
	// Takes the focus away, and keeps the global root from pointing at this fixture's widget after
	// the test.
	gui_commander::set_root(nullptr);
	gui_mark_frame();
	gui_purge_unused();
	gui_mark_frame();
	texts();
	gui_purge_unused();
	// Only the second draw renews its images, so the purge drops the focus background alone; one
	// fewer also means that the unfocused header loads no image in its place.
	EXPECT_EQ(gui_cached_resource_count(), with_focus - 1);
}

} // namespace
