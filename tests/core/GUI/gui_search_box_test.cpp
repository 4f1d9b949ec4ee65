// The search boxes on the recording device with a real GUI font: select-all on focus, the
// magnifier and cancel icon, cancelling in order, the single-key box and their sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_gesture_recognizers.h"
#include "core/GUI/gui_images.h"
#include "core/GUI/gui_search_box.h"
#include "core/OGL/OGL_font.h"
#include "core/ui/keys.h"
#include "core/ui/mnw.h"
#include "core/ui/yqlm_vk.h"
#include "kit/draw_log.h"
#include "kit/gui_recorded.h"

namespace {

std::vector<std::string>* g_srch_log = nullptr;

void srch_note(const std::string& s)
{
	if (g_srch_log)
		g_srch_log->push_back(s);
}

class srch_provider : public gui_text_provider
{
public:
	std::string text;
	bool editable = true;
	void get_text(int, std::string& out) override { out = text; }
	bool set_text(int, const std::string& t) override
	{
		srch_note("set \"" + t + "\"");
		text = t;
		return true;
	}
	bool can_edit(int) override { return editable; }
	void text_subscribe(int, UTL_listener*, long, long) override {}
};

// Records the keys its own handler sees, and the focus it loses.
class srch_box : public gui_search_box
{
public:
	using gui_search_box::gui_search_box;
	std::vector<std::string> keys;
	bool handle_keyboard_input(int c, int k, int f) override
	{
		keys.push_back(std::to_string(c) + " " + std::to_string(k) + " " + std::to_string(f));
		return gui_search_box::handle_keyboard_input(c, k, f);
	}
	void will_lose_focus() override
	{
		srch_note("lose focus");
		gui_search_box::will_lose_focus();
	}
	int sel_start()
	{
		int s = 0;
		GetSelection(&s, nullptr);
		return s;
	}
	int sel_end()
	{
		int e = 0;
		GetSelection(nullptr, &e);
		return e;
	}
};

class GuiSearchBox : public skv_test::gui_recorded<>
{
protected:
	std::vector<std::string> log;
	gui_widget* root = nullptr;
	srch_provider p;
	void SetUp() override
	{
		gui_recorded::SetUp();
		g_srch_log = &log;
		root = new gui_widget(nullptr, 0);
		root->set_bounds(0, 0, 400, 300);
		gui_commander::set_root(root);
	}
	void TearDown() override
	{
		gui_commander::set_root(nullptr);
		delete root;
		g_srch_log = nullptr;
		gui_recorded::TearDown();
	}
	srch_box* make()
	{
		auto* b = new srch_box(4, &p, 5, root, 0, 1, UTL_postcard(), UTL_postcard([this] { log.push_back("cancel card"); }));
		b->set_bounds(10, 10, 210, 40);
		return b;
	}
	// Draws the widget over its bounds; the texts it drew, run after run.
	std::string drawn_texts(gui_widget* w, skv_test::draw_log& dl)
	{
		int bounds[4];
		w->get_bounds(bounds);
		w->draw(&dc, bounds, bounds);
		dc.stop_using_ctx();
		dc.start_using_ctx();
		std::string texts;
		for (const std::string& s : dl.lines_starting("text"))
			texts += s;
		return texts;
	}
	// The centre of the icon box.
	static void icon_centre(gui_search_box* b, float& x, float& y)
	{
		int box[4];
		b->get_icon_box(box);
		x = (box[0] + box[2]) / 2.0f;
		y = (box[1] + box[3]) / 2.0f;
	}
};

TEST_F(GuiSearchBox, FocusSelectsAllWithControlA)
{
	p.text = "hangar";
	srch_box* b = make();
	ASSERT_TRUE(b->try_take_focus());
	EXPECT_EQ(b->keys, (std::vector<std::string>{"97 65 4"}));
	EXPECT_EQ(b->sel_start(), 0);
	EXPECT_EQ(b->sel_end(), 6);
	EXPECT_EQ(b->get_text(), "hangar");

	p.editable = false;
	srch_box* other = make();
	EXPECT_FALSE(other->can_take_focus());
	EXPECT_TRUE(other->keys.empty());
}

TEST_F(GuiSearchBox, IconOfAnEmptyUnfocusedBoxIsAPlainClick)
{
	srch_box* b = make();
	int clicked = 0;
	b->set_on_edit_text_clicked([&] { ++clicked; });
	float x, y;
	icon_centre(b, x, y);
	b->click_down(x, y, 0, 1);
	EXPECT_FALSE(b->cancel_pressed());
	b->click_up(x, y, 0);
	EXPECT_EQ(clicked, 1);
	EXPECT_EQ(std::count(log.begin(), log.end(), "cancel card"), 0) << "nothing was cancelled";
}

TEST_F(GuiSearchBox, CancelGivesUpFocusEmptiesAndSendsInOrder)
{
	p.text = "tower";
	srch_box* b = make();
	int clicked = 0;
	b->set_on_edit_text_clicked([&] { ++clicked; });
	ASSERT_TRUE(b->try_take_focus());
	log.clear();  // the live field's own writes
	float x, y;
	icon_centre(b, x, y);

	// Pressed on the icon and released elsewhere: nothing, and the press is forgotten.
	EXPECT_EQ(b->click_down(x, y, 0, 1), gui_ate_it);
	EXPECT_TRUE(b->cancel_pressed());
	b->click_up(20, 20, 0);
	EXPECT_FALSE(b->cancel_pressed());
	EXPECT_TRUE(log.empty());
	EXPECT_EQ(clicked, 0);

	b->click_down(x, y, 0, 1);
	b->click_up(x, y, 0);
	EXPECT_EQ(log, (std::vector<std::string>{"lose focus", "set \"\"", "cancel card"}));
	EXPECT_FALSE(b->has_focus());
	EXPECT_EQ(p.text, "");
	EXPECT_EQ(clicked, 0);

	b->click_down(x, y, 0, 1);
	b->click_cancel(0);
	EXPECT_FALSE(b->cancel_pressed());
}

TEST_F(GuiSearchBox, DrawsTheFrameAndTheRightIcon)
{
	srch_box* b = make();
	skv_test::draw_log dl(&cb);
	const std::string texts = drawn_texts(b, dl);
	EXPECT_NE(texts.find("\"Search\""), std::string::npos) << "the placeholder";
	EXPECT_GE(dl.lines_starting("draw").size(), 2u) << "frame and magnifier";

	int w = 0, h = 0;
	b->minimum_width(w);
	b->minimum_height(0, h);
	EXPECT_GE(w, 24) << "at least the frame image";
	EXPECT_EQ(h, std::max(24, (int)font_from_enum(5)->get_minimum_height_for_aligned_text()));
}

TEST_F(GuiSearchBox, SingleKeyBoxStoresTheKeyOnKeyDownOnly)
{
	srch_provider sp;
	auto* k = new gui_single_key_search_box(2, &sp, 47, root);
	k->set_bounds(10, 50, 210, 80);
	EXPECT_EQ(k->get_text(), "Search keys");
	ASSERT_TRUE(k->try_take_focus());
	EXPECT_EQ(k->get_text(), "") << "focused and empty shows nothing";

	constexpr int ctrl = 4, shift = 1, down = 8, up = 16;
	EXPECT_TRUE(k->handle_keyboard_input('F', YQLM_VK_A + 5, ctrl | shift | down));
	const std::string name = keys_class::keypress_to_string(YQLM_VK_A + 5, ctrl | shift | down);
	ASSERT_FALSE(name.empty());
	EXPECT_EQ(sp.text, name);
	EXPECT_TRUE(k->handle_keyboard_input('G', YQLM_VK_A + 6, ctrl | up));
	EXPECT_EQ(sp.text, name) << "the key-up changes nothing";
	k->give_up_focus();
	EXPECT_EQ(k->get_text(), name);

	int w = 0;
	k->minimum_width(w);
	EXPECT_EQ(w, 100);
	sp.editable = false;
	EXPECT_FALSE(k->can_take_focus());
}

TEST_F(GuiSearchBox, SingleKeyBoxCancelsWithItsIconDrawsAndSetsTheCursor)
{
	srch_provider sp;
	auto* k = new gui_single_key_search_box(2, &sp, 47, root);
	k->set_bounds(10, 50, 210, 80);
	// The icon box: 18 wide, ending 8 before the right edge.
	const float ix = 210 - 17, iy = 65;

	// Empty and unfocused: the icon is the magnifier and a press there takes the focus.
	EXPECT_EQ(k->click_down(ix, iy, 0, 1), gui_ate_it);
	EXPECT_TRUE(k->has_focus());
	k->click_up(ix, iy, 0);
	EXPECT_TRUE(k->has_focus()) << "no cancel was pressed";
	k->give_up_focus();

	// With a key stored: a press on the icon and a drag away forget the cancel; a press and a
	// release on it empty the value without focusing.
	sp.text = "F5";
	EXPECT_EQ(k->click_down(ix, iy, 0, 1), gui_ate_it);
	EXPECT_EQ(k->click_drag(ix, iy, 0), gui_ate_it);
	k->click_up(ix, iy, 0);
	EXPECT_EQ(sp.text, "F5");
	k->click_down(ix, iy, 0, 1);
	k->click_up(20, 60, 0);
	EXPECT_EQ(sp.text, "F5") << "released off the icon";
	k->click_down(ix, iy, 0, 1);
	k->click_up(ix, iy, 0);
	EXPECT_EQ(sp.text, "");
	EXPECT_FALSE(k->has_focus());

	// Focused: the cancel gives up the focus first.
	ASSERT_TRUE(k->try_take_focus());
	log.clear();
	k->click_down(ix, iy, 0, 1);
	k->click_up(ix, iy, 0);
	EXPECT_FALSE(k->has_focus());
	EXPECT_EQ(log, (std::vector<std::string>{"set \"\""}));

	// Drawing: frame, icon and the placeholder text; the frame's cell height is the minimum height.
	skv_test::draw_log dl(&cb);
	EXPECT_NE(drawn_texts(k, dl).find("\"Search keys\""), std::string::npos);
	EXPECT_GE(dl.lines_starting("draw").size(), 2u) << "frame and magnifier";
	int h = 0;
	k->minimum_height(100, h);
	EXPECT_EQ(h, 24);

	// The cursor is the default one while hovered.
	const float old_mx = mnw.mx, old_my = mnw.my;
	mouse_cursor_type c = mc_text;
	mnw.mx = 500, mnw.my = 500;
	EXPECT_EQ(k->cursor_adjust(500, 500, &c), gui_pass_it_up);
	mnw.mx = 20, mnw.my = 60;
	EXPECT_EQ(k->cursor_adjust(20, 60, &c), gui_ate_it);
	EXPECT_EQ(c, mc_default);
	mnw.mx = old_mx, mnw.my = old_my;
}

TEST_F(GuiSearchBox, OnlyItsOwnGesturesMayBegin)
{
	srch_box* b = make();
	gui_gesture_drag_recognizer own(1, b), other(1, root);
	EXPECT_TRUE(b->gesture_can_begin(&own));
	EXPECT_FALSE(b->gesture_can_begin(&other));
	EXPECT_FALSE(b->gesture_can_begin(nullptr));
}

} // namespace
