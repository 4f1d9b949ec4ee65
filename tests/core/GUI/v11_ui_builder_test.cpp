// The house-style builder: each control recipe's skin, style, flags, focus image and disabled
// labels; the variant choices of text, back and checkbox buttons; the fill ratios and optional
// parts of the composite rows and frames; the centred window laid out; small golden trees for the
// layouts the installer screens use. The recording device is current, since buttons load skins.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "core/GUI/gui_basic_button.h"
#include "core/GUI/gui_bindings.h"
#include "core/GUI/gui_buttons.h"
#include "core/GUI/gui_draw_loop.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_row_col.h"
#include "core/GUI/gui_text.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/GUI/v11_ui_builder.h"
#include "kit/gui_recorded.h"
#include "kit/gui_test_providers.h"
#include "kit/gui_tree_dump.h"

namespace {

using HouseBuilder = skv_test::gui_recorded<>;

// Answers text for id 5 and counts commands.
struct v11b_screen : gui_layout_widget_controller
{
	v11b_screen() : gui_layout_widget_controller("house") {}
	// Other ids get an empty string, so a dynamic label with the wrong id is caught by the text
	// comparison.
	void get_text(int id, std::string& out) override { out = id == 5 ? "From provider" : std::string(); }
	void btn_command_received(int id) override { commands.push_back(id); }
	std::vector<int> commands;
};

// Passed to the recipe forms that take a provider instead of a control id. Ids landing here and
// not in the screen's list show that the button reports to the provider it was given.
struct v11b_commands : gui_command_provider
{
	void btn_command_received(int id) override { ids.push_back(id); }
	bool is_cmnd_btn_enabled(int) override { return true; }
	std::vector<int> ids;
};

// Builds one recipe inside a root column and hands back the builder's state.
struct v11b_built
{
	// The two pointers below lead into this screen's widget tree, so use them while the struct
	// lives.
	v11b_screen screen;
	gui_widget* root = nullptr;
	// Null when the recipe closes a frame of its own, as the text, back and checkbox recipes do.
	// v11b_button handles both situations.
	gui_widget* last = nullptr;
	// 1 means that just the root column is still open, so the recipe ended every container it
	// started. The -1 marks a struct that no build has filled.
	int depth_after = -1;
};

// Fills the caller's struct in place. The last widget and the stack depth are read while the root
// column is still open, because END_col would change the state the recipe left behind. The root
// widget is taken from the screen after finish().
void v11b_build(v11b_built& out, const std::function<void(v11_ui_builder&)>& recipe)
{
	v11_ui_builder b(&out.screen, false);
	b.START_col(gui_rc_h_fill, gui_rc_top, "root");
	recipe(b);
	out.last = b.get_last_added();
	out.depth_after = b.get_stack_depth();
	b.END_col();
	b.finish();
	out.root = out.screen.get_root_widget();
}

// The recipe's button: the last-added widget, or the one child of the frame a framed recipe adds.
gui_basic_button* v11b_button(const v11b_built& built)
{
	// A dynamic_cast of a null pointer gives null, so a framed recipe falls through to the search
	// below.
	if (auto* b = dynamic_cast<gui_basic_button*>(built.last))
		return b;
	// Takes the root's newest child as the frame and the frame's first child as the button. The
	// result is null if that child isn't a button, so callers assert on it before use.
	gui_widget* frame = built.root->get_nth_child(built.root->count_children() - 1);
	return dynamic_cast<gui_basic_button*>(frame->get_nth_child(0));
}

// The fill ratios of a div's children in order (0 for a child without one).
std::vector<float> v11b_ratios(gui_widget* div)
{
	auto* rc = dynamic_cast<gui_row_col*>(div);
	std::vector<float> out;
	if (!rc)
		return out;
	for (int i = 0; i < div->count_children(); ++i)
	{
		auto it = rc->get_ratios().find(div->get_nth_child(i));
		out.push_back(it == rc->get_ratios().end() ? 0.0f : it->second);
	}
	return out;
}

// Depth first, with the parent tested before its children, and the name may match in part. The
// first hit wins, so pass a fragment that no earlier widget's name contains. Returns null when
// nothing matches.
gui_widget* v11b_find(gui_widget* w, const std::string& name)
{
	if (w->debug_name().find(name) != std::string::npos)
		return w;
	for (int i = 0; i < w->count_children(); ++i)
		if (gui_widget* f = v11b_find(w->get_nth_child(i), name))
			return f;
	return nullptr;
}

int v11b_count_class(gui_widget* w, const std::string& cls)
{
	// typeid of the dereferenced widget yields its dynamic class, so derived classes are counted
	// under their own names. The bool becomes 0 or 1, and the widget itself is part of the count.
	int n = skv_test::gui_class_name(w, typeid(*w)) == cls;
	for (int i = 0; i < w->count_children(); ++i)
		n += v11b_count_class(w->get_nth_child(i), cls);
	return n;
}

// Compares the main font and the first colour and nothing else, so two style numbers that share
// both would pass as the same.
bool v11b_same_style(const gui_font_style_info& a, gui_font_style style)
{
	const gui_font_style_info b(style);
	return a.main_font == b.main_font && a.color1 == b.color1;
}

// The tree's shape: every control id and every static text blanked, so that a recipe's twins
// (by id, by text id, by binding) compare equal when they build the same containers and controls.
std::string v11b_shape(const v11b_built& built)
{
	// A text with id 8 and a fixed "s" with id -1 both end up as gui_text "" id=#. Names of other
	// classes stay, so an edit field's debug name still counts as part of the shape.
	const std::string ids = std::regex_replace(skv_test::gui_tree_dump(built.root), std::regex(" id=\\S+"), " id=#");
	return std::regex_replace(ids, std::regex("gui_text \"[^\"]*\""), "gui_text \"\"");
}

// Shows which theme a house builder was given.
struct v11b_theme_probe : v11_ui_builder
{
	using v11_ui_builder::v11_ui_builder;
	// m_theme isn't reachable from a test directly, so the probe derives from the builder and
	// inherits its constructors.
	const gui_theme* theme() const { return m_theme; }
};

} // namespace

TEST(HouseBuilderLogic, EditWidthBulletAndThemes)
{
	// Nine units per character times the scale, cut to a whole number, plus a margin of 4: 10 * 9
	// + 4 = 94, and at scale 1.5 it is 135 + 4 = 139. With no characters just the margin is left.
	EXPECT_EQ(v11_edit_text_width(1.0f, 10), 94);
	EXPECT_EQ(v11_edit_text_width(1.5f, 10), 139);
	EXPECT_EQ(v11_edit_text_width(1.0f, 0), 4);
	EXPECT_EQ(v11_edit_text_width(1.25f, 3), 37); // 33.75 truncated, then the margin

	EXPECT_EQ(v11_ui_builder::bullet, "\xE2\x80\xA2 ");
	// The bullet takes three bytes in UTF-8 and the blank one, so the size isn't the number of
	// characters.
	EXPECT_EQ(v11_ui_builder::bullet.size(), 4u);

	// The glass flag picks the theme; the UI scale is always 1.
	{
		// No controls are built here, so no controller is needed.
		v11b_theme_probe plain(nullptr, false), glass(nullptr, true);
		EXPECT_EQ(plain.theme(), &g_pln_theme);
		EXPECT_EQ(glass.theme(), &g_pln_theme_glass);
		EXPECT_EQ(glass.get_ui_scale(), 1.0f);
		EXPECT_EQ(glass.get_window_width_percent(), 0);
	}

	// The glass theme changes the seven scrolling images and nothing else.
	const char* const gui_theme::*slots[] = {&gui_theme::scroll_btn_v, &gui_theme::scroll_btn_h,
		&gui_theme::scrollbar_v, &gui_theme::scrollbar_h, &gui_theme::scrollbar_thumb_v,
		&gui_theme::scrollbar_thumb_h, &gui_theme::scrollbar_corner, &gui_theme::disclose, &gui_theme::splitter_v,
		&gui_theme::splitter_h, &gui_theme::focus_res};
	// The order of the slots matters: the first seven are the ones that get a glass image, the
	// last four keep the plain one. Adding a slot means adjusting both numbers.
	for (int i = 0; i < 11; ++i)
	{
		const std::string plain = g_pln_theme.*slots[i], glass = g_pln_theme_glass.*slots[i];
		// Cuts the four characters of ".png" and appends the suffix, so a plain "x.png" has to
		// become "x_glass.png".
		if (i < 7)
			EXPECT_EQ(glass, plain.substr(0, plain.size() - 4) + "_glass.png") << i;
		else
			EXPECT_EQ(glass, plain) << i;
	}
}

TEST_F(HouseBuilder, PushAndIconButtonRecipes)
{
	// The recipes keep a pointer to this provider, so it is declared ahead of the trees and
	// outlives them.
	v11b_commands commands;
	struct recipe_case
	{
		const char* what;
		std::function<void(v11_ui_builder&)> add;
		const char* skin;
		gui_font_style style;
		// True for skins whose normal phase is drawn from cell 1 rather than cell 0.
		bool disabled_cell, stretch;
		gui_aspect_control_t aspect;
		bool hover;
		const char* focus;
		// Recipes given a provider have no id of their own: push buttons then show -1 and the icon
		// button 0.
		int id;
		// The minimum width and the label margin, in the order the recipes take them.
		int min1, min2;
		// True when the fixed label "Go" must also be set for the two disabled phases.
		// Dynamic-text buttons leave those labels empty, and icon buttons have no label to check.
		bool disabled_labels;
	};
	// For the two icon rows, the third argument matches the expected hover phase and the fourth
	// the disabled cell: false, true gives no hover and cell 1, while true, false gives hover and
	// cell 0.
	const std::vector<recipe_case> cases = {
		{"minor", [](v11_ui_builder& b) { b.ADD_minor_btn("Go", 7, 30, 4); }, "button_minor.png", 38, false, true, 0,
			true, "focus_res_minor.png", 7, 30, 4, true},
		{"minor provider", [&](v11_ui_builder& b) { b.ADD_minor_btn("Go", &commands, 30, 4); }, "button_minor.png",
			38, false, true, 0, true, "focus_res_minor.png", -1, 30, 4, true},
		{"minor disableable", [](v11_ui_builder& b) { b.ADD_minor_btn_disableable("Go", 7, 30, 4); },
			"button_minor_disableable.png", 38, true, true, 0, true, "focus_res_minor.png", 7, 30, 4, true},
		{"major", [](v11_ui_builder& b) { b.ADD_major_btn("Go", 7, 30, 4); }, "button_major.png", 40, false, true, 0,
			true, "focus_res_major.png", 7, 30, 4, true},
		{"major disableable", [](v11_ui_builder& b) { b.ADD_major_btn_disableable("Go", 7, 30, 4); },
			"button_major_disableable.png", 40, true, true, 0, true, "focus_res_major.png", 7, 30, 4, true},
		{"tertiary", [](v11_ui_builder& b) { b.ADD_tertiary_btn("Go", 7, 30, 4); }, "button_tertiary.png", 38, false,
			true, 0, true, "focus_res_tertiary.png", 7, 30, 4, true},
		{"minor disableable provider",
			[&](v11_ui_builder& b) { b.ADD_minor_btn_disableable("Go", &commands, 30, 4); },
			"button_minor_disableable.png", 38, true, true, 0, true, "focus_res_minor.png", -1, 30, 4, true},
		{"tertiary provider", [&](v11_ui_builder& b) { b.ADD_tertiary_btn("Go", &commands, 30, 4); },
			"button_tertiary.png", 38, false, true, 0, true, "focus_res_tertiary.png", -1, 30, 4, true},
		{"tertiary disableable", [](v11_ui_builder& b) { b.ADD_tertiary_btn_disableable("Go", 7, 30, 4); },
			"button_tertiary_disableable.png", 38, true, true, 0, true, "focus_res_tertiary.png", 7, 30, 4, true},
		{"minor dynamic", [](v11_ui_builder& b) { b.ADD_minor_btn_dynamic_text(7, true, 30, 4); },
			"button_minor_disableable.png", 38, true, true, 0, true, "focus_res_minor.png", 7, 30, 4, false},
		{"minor dark dynamic", [](v11_ui_builder& b) { b.ADD_minor_btn_dark_dynamic_text(7, 30, 4); },
			"button_minor_dark_disableable.png", 38, true, true, 0, true, "focus_res_minor.png", 7, 30, 4, false},
		{"major dynamic", [](v11_ui_builder& b) { b.ADD_major_btn_dynamic_text(7, false, 30, 4); },
			"button_major.png", 40, false, true, 0, true, "focus_res_major.png", 7, 30, 4, false},
		// The tertiary dynamic-text button takes no minima from the caller: always 15 / 10.
		{"tertiary dynamic", [](v11_ui_builder& b) { b.ADD_tertiary_btn_dynamic_text(7, false); },
			"button_tertiary.png", 38, false, true, 0, true, "focus_res_tertiary.png", 7, 15, 10, false},
		{"icon", [](v11_ui_builder& b) { b.ADD_icon_button("icon_back.png", 7, false, true); }, "icon_back.png", 2,
			true, false, 1, false, "focus_res_tertiary.png", 7, 0, 0, false},
		{"icon provider", [&](v11_ui_builder& b) { b.ADD_icon_button("icon_back.png", &commands, true, false); },
			"icon_back.png", 2, false, false, 1, true, "focus_res_tertiary.png", 0, 0, 0, false},
	};
	for (const recipe_case& c : cases)
	{
		SCOPED_TRACE(c.what);
		v11b_built built;
		v11b_build(built, c.add);
		// A depth other than 1 would mean that the recipe left a container open or closed the root
		// column.
		EXPECT_EQ(built.depth_after, 1);
		auto* btn = dynamic_cast<gui_basic_button*>(built.last);
		// ASSERT ends the whole test and not just this case, since the checks below would
		// dereference a null pointer.
		ASSERT_NE(btn, nullptr);
		EXPECT_EQ(btn->get_resource(), c.skin);
		EXPECT_TRUE(v11b_same_style(btn->get_phase_style(button_normal), c.style));
		EXPECT_EQ(btn->get_phase_pic(button_normal), c.disabled_cell ? 1 : 0);
		EXPECT_EQ(btn->is_skin_stretched(), c.stretch);
		EXPECT_EQ(btn->get_skin_aspect(), c.aspect);
		EXPECT_EQ(btn->has_hover_phase(), c.hover);
		EXPECT_EQ(btn->get_focus_res(), c.focus);
		EXPECT_EQ(btn->get_id(), c.id);
		EXPECT_EQ(btn->get_width_minimum(), c.min1);
		EXPECT_EQ(btn->get_label_margin(), c.min2);
		// Icon buttons have neither a fixed label nor a minimum width, so they skip this.
		// Dynamic-text buttons come in through their width and are checked for the disabled colour
		// 25 and an empty label.
		if (c.disabled_labels || c.min1 > 0)
			for (button_state_t p : {button_disabled, button_disabled_on})
			{
				EXPECT_EQ(btn->get_phase_style(p).color1, 25) << p;
				EXPECT_EQ(btn->get_phase_label(p), c.disabled_labels ? "Go" : "") << p;
			}
	}

	// The provider twins report to their provider: id -1 for the push buttons, 0 for the icon.
	v11b_built push, icon;
	v11b_build(push, [&](v11_ui_builder& b) { b.ADD_major_btn("Go", &commands, 1, 1); });
	v11b_build(icon, [&](v11_ui_builder& b) { b.ADD_icon_button("icon_back.png", &commands, false, false); });
	// Calls the click handler directly, so neither layout nor mouse events are needed.
	static_cast<gui_basic_button*>(push.last)->got_action_click();
	static_cast<gui_basic_button*>(icon.last)->got_action_click();
	EXPECT_EQ(commands.ids, (std::vector<int>{-1, 0}));
	// The screen is the builder's own controller, yet it must hear nothing once a button has a
	// provider.
	EXPECT_TRUE(push.screen.commands.empty());

	// A later minimum from the caller wins over the recipe's.
	v11b_built later;
	// The recipe sets 15 and 10 first. The property call applies to the last-added button and
	// replaces both values.
	v11b_build(later, [](v11_ui_builder& b) {
		b.ADD_tertiary_btn_dynamic_text(7, true);
		b.PROP_button_set_width_minima(60, 16);
	});
	EXPECT_EQ(static_cast<gui_basic_button*>(later.last)->get_width_minimum(), 60);
	EXPECT_EQ(static_cast<gui_basic_button*>(later.last)->get_label_margin(), 16);
}

TEST_F(HouseBuilder, TextBackAndCheckboxRecipes)
{
	v11b_commands commands;
	struct framed_case
	{
		const char* what;
		std::function<void(v11_ui_builder&)> add;
		const char* frame;
		const char* icon;
		// The first colour is expected in the pressed and disabled phases, the second in the
		// normal phase alone. The alternate text button has the pair swapped: 51 and 92 become 92
		// and 51.
		colr_enum all, normal;
		// The label margin: 22 for the back buttons, which carry an icon, and 0 for the text
		// buttons. The minimum width is 10 for both kinds.
		int min2;
		std::string text;
		int id;
	};
	const std::vector<framed_case> cases = {
		{"text", [](v11_ui_builder& b) { b.ADD_text_btn("More", 4, false); }, "Text btn frame", "", 51, 92, 0, "More",
			4},
		{"text alternate", [](v11_ui_builder& b) { b.ADD_text_btn("More", 4, true); }, "Text btn frame", "", 92, 51, 0,
			"More", 4},
		{"back", [](v11_ui_builder& b) { b.ADD_back_btn("Back", 4, false); }, "Back btn frame", "icon_back.png", 51, 24,
			22, "Back", 4},
		{"back alternate", [](v11_ui_builder& b) { b.ADD_back_btn("Back", 4, true); }, "Back btn frame",
			"icon_back_white.png", 24, 51, 22, "Back", 4},
		// Id 5 without a label: the text provider's text; id -1 without a label: an empty static label.
		{"text dynamic", [](v11_ui_builder& b) { b.ADD_text_btn("", 5, false); }, "Text btn frame", "", 51, 92, 0,
			"From provider", 5},
		{"text no id", [](v11_ui_builder& b) { b.ADD_text_btn("", -1, false); }, "Text btn frame", "", 51, 92, 0, "",
			-1},
		{"back dynamic", [](v11_ui_builder& b) { b.ADD_back_btn_dynamic_text(5, false); }, "Back btn frame",
			"icon_back.png", 51, 24, 22, "From provider", 5},
		{"text provider", [&](v11_ui_builder& b) { b.ADD_text_btn("Skip", &commands); }, "Text btn frame", "", 51, 92,
			0, "Skip", -1},
		{"back provider", [&](v11_ui_builder& b) { b.ADD_back_btn("Back", &commands); }, "Back btn frame",
			"icon_back.png", 51, 24, 22, "Back", -1},
	};
	for (const framed_case& c : cases)
	{
		SCOPED_TRACE(c.what);
		v11b_built built;
		v11b_build(built, c.add);
		// The recipe has closed its frame, so the builder has no last-added widget. A property
		// call after such a recipe would have no button to act on.
		EXPECT_EQ(built.last, nullptr);
		EXPECT_EQ(built.depth_after, 1);
		gui_widget* frame = built.root->get_nth_child(0);
		EXPECT_NE(frame->debug_name().find(c.frame), std::string::npos) << frame->debug_name();
		// The alignment is part of the container's debug name, which is why it can be checked
		// without a layout.
		EXPECT_NE(frame->debug_name().find("(left/center)"), std::string::npos) << frame->debug_name();
		gui_basic_button* btn = v11b_button(built);
		ASSERT_NE(btn, nullptr);
		EXPECT_EQ(btn->get_resource(), "button_transparent_tertiary.png");
		EXPECT_EQ(btn->get_icon(), c.icon);
		// For id 5 with no label, the text comes from the screen's get_text, so this also proves
		// that the button is connected to its text provider.
		EXPECT_EQ(btn->get_text(), c.text);
		EXPECT_EQ(btn->get_id(), c.id);
		EXPECT_EQ(btn->get_phase_style(button_pressed).color1, c.all);
		EXPECT_EQ(btn->get_phase_style(button_disabled).color1, c.all);
		EXPECT_EQ(btn->get_phase_style(button_normal).color1, c.normal);
		EXPECT_EQ(btn->get_width_minimum(), 10);
		EXPECT_EQ(btn->get_label_margin(), c.min2);
		EXPECT_EQ(btn->get_focus_res(), "focus_res_tertiary.png");
	}

	// Checkboxes: a fill-aligned frame for wrapping policy 1, else left; 48 small, 49 large; the
	// frame id only when not negative.
	struct check_case
	{
		const char* what;
		std::function<void(v11_ui_builder&)> add;
		const char* align;
		gui_font_style style;
		// -1 stands for a frame without an id. Just the first case passes an id, 6, and the second
		// passes -1 to show that it sets none.
		int frame_id;
	};
	// Captured by reference and handed to the widgets by address, so it has to outlive the trees
	// built in the loop.
	skv_test::bare_binding keep;
	const std::vector<check_case> checks = {
		{"small bound, frame id", [&](v11_ui_builder& b) { b.ADD_small_checkbox("Keep", &keep, "", 1, 6); },
			"(fill/center)", 48, 6},
		{"large bound, no frame id", [&](v11_ui_builder& b) { b.ADD_large_checkbox("Keep", &keep, "", 0, -1); },
			"(left/center)", 49, -1},
		{"small wrap", [](v11_ui_builder& b) { b.ADD_small_checkbox("Keep", 8, "tip", 1); }, "(fill/center)", 48, -1},
		{"small no wrap", [](v11_ui_builder& b) { b.ADD_small_checkbox("Keep", 8, "", 0); }, "(left/center)", 48, -1},
		{"small policy 2", [](v11_ui_builder& b) { b.ADD_small_checkbox("Keep", 8, "", 2); }, "(left/center)", 48, -1},
		{"large", [](v11_ui_builder& b) { b.ADD_large_checkbox("Keep", 8, "", 1); }, "(fill/center)", 49, -1},
		{"dynamic", [](v11_ui_builder& b) { b.ADD_small_checkbox_dynamic_text(5, "", 0); }, "(left/center)", 48, -1},
	};
	for (const check_case& c : checks)
	{
		SCOPED_TRACE(c.what);
		v11b_built built;
		v11b_build(built, c.add);
		gui_widget* frame = built.root->get_nth_child(0);
		EXPECT_NE(frame->debug_name().find("Checkbox frame"), std::string::npos);
		EXPECT_NE(frame->debug_name().find(c.align), std::string::npos) << frame->debug_name();
		EXPECT_EQ(frame->get_id(), c.frame_id);
		gui_basic_button* btn = v11b_button(built);
		// The button is held by its base class. The cast proves that the recipe built a toggle and
		// not a plain push button.
		ASSERT_NE(dynamic_cast<gui_toggle_button*>(btn), nullptr);
		EXPECT_TRUE(v11b_same_style(btn->get_phase_style(button_normal), c.style));
		EXPECT_EQ(btn->get_focus_res(), "focus_res_checkbox.png");
	}
}

TEST_F(HouseBuilder, CentredWindowAndPaddedLayoutParts)
{
	struct window_case
	{
		const char* what;
		// Ids of 0 or below leave the side buttons out. With only the left id positive the bottom
		// row still exists, and the main button is built in it with its id of 0.
		int main_id, extra_id, left_id;
		const char* extra_label;
		int width;
		// The margins are half of what the width leaves, in whole numbers: for 55 that is 45 / 2 =
		// 22 on both sides, so the three ratios add up to 99 and not 100.
		std::vector<float> outer;
		bool bottom_row;
		// Counts the left and the extra button. The extra one needs both a positive id and a
		// label, so the last case has none even though its id is 2.
		int tertiary_buttons;
		// The squisher wraps the extra button, so it is there exactly when that button is.
		int squishers;
	};
	const std::vector<window_case> cases = {
		{"60", 1, 2, 3, "Extra", 60, {20, 60, 20}, true, 2, 1},
		{"55", 1, 2, 3, "Extra", 55, {22, 55, 22}, true, 2, 1},
		{"ids not positive", 0, -1, 0, "Extra", 60, {20, 60, 20}, false, 0, 0},
		{"left only", 0, 0, 3, "", 60, {20, 60, 20}, true, 1, 0},
		{"no extra label", 1, 2, -1, "", 60, {20, 60, 20}, true, 0, 0},
	};
	for (const window_case& c : cases)
	{
		SCOPED_TRACE(c.what);
		v11b_built built;
		v11b_build(built, [&](v11_ui_builder& b) {
			b.START_centered_window("Title", "OK", c.main_id, c.extra_label, c.extra_id, "Help", c.left_id, c.width);
			b.ADD_text_static("content", 3);
			b.END_centered_window();
		});
		EXPECT_EQ(built.depth_after, 1);
		gui_widget* outer = built.root->get_nth_child(0);
		EXPECT_EQ(v11b_ratios(outer), c.outer);
		// The height split is the same for both widths: a quarter above, half for the window, a
		// quarter below.
		EXPECT_EQ(v11b_ratios(outer->get_nth_child(1)), (std::vector<float>{25, 50, 25}));
		gui_widget* bottom = v11b_find(built.root, "Bottom packer");
		EXPECT_EQ(bottom != nullptr, c.bottom_row);
		EXPECT_EQ(v11b_count_class(built.root, "gui_squisher"), c.squishers);
		int tertiary = 0, minor = 0;
		// A std::function, because a lambda cannot call itself by name without one. It is captured
		// by reference, which is fine as it runs only in this loop pass.
		std::function<void(gui_widget*)> walk = [&](gui_widget* w) {
			if (auto* btn = dynamic_cast<gui_basic_button*>(w))
			{
				tertiary += btn->get_resource() == "button_tertiary.png";
				if (btn->get_resource() == "button_minor.png")
				{
					++minor;
					// Checked inside the walk, so it covers whichever button has the minor skin.
					// The count below makes sure that there is one to check.
					EXPECT_EQ(btn->get_id(), c.main_id);
					EXPECT_EQ(btn->get_width_minimum(), 60);
				}
			}
			for (int i = 0; i < w->count_children(); ++i)
				walk(w->get_nth_child(i));
		};
		walk(built.root);
		EXPECT_EQ(tertiary, c.tertiary_buttons);
		EXPECT_EQ(minor, c.bottom_row ? 1 : 0);
		// The packer holds header, (bottom row, spacer, separator, spacer,) content.
		gui_widget* inner = v11b_find(built.root, "Centered window inner packer");
		ASSERT_NE(inner, nullptr);
		EXPECT_EQ(inner->count_children(), c.bottom_row ? 6 : 2);
	}

	struct padded_case
	{
		// Percentages taken from both sides: v = 10 splits the height into 10, 80 and 10, while 0
		// leaves a single part of 100.
		float h, v;
		std::vector<float> vdiv, hdiv;
	};
	const std::vector<padded_case> padded = {
		{0.0f, 10.0f, {10, 80, 10}, {100}},
		{5.0f, 0.0f, {100}, {5, 90, 5}},
		{0.01f, 0.02f, {0.02f, 99.96f, 0.02f}, {99.98f}},
	};
	for (const padded_case& c : padded)
	{
		SCOPED_TRACE(c.h);
		v11b_built built;
		v11b_build(built, [&](v11_ui_builder& b) {
			b.START_percent_padded_layout(c.h, c.v);
			b.ADD_text_static("content", 3);
			// Takes the same values as the START call, since the padding after the content has to
			// match the padding before it.
			b.END_percent_padded_layout(c.h, c.v);
		});
		EXPECT_EQ(built.depth_after, 1);
		gui_widget* vdiv = built.root->get_nth_child(0);
		EXPECT_EQ(v11b_ratios(vdiv), c.vdiv);
		// The horizontal split sits inside the vertical one, so the search starts at the outer
		// divider.
		gui_widget* hdiv = v11b_find(vdiv, "Outer h div");
		ASSERT_NE(hdiv, nullptr);
		EXPECT_EQ(v11b_ratios(hdiv), c.hdiv);
	}
}

TEST_F(HouseBuilder, RowPartsTable)
{
	struct row_case
	{
		const char* what;
		std::function<void(v11_ui_builder&)> add;
		int children; // of the row's outer container
		// A piece of the dump that must not occur, or null when the case has nothing to rule out.
		// It tells a part that was left out from one that was merely replaced, which the child
		// count alone would miss.
		const char* absent;
	};
	const std::vector<row_case> cases = {
		{"right-aligned, spacing 0", [](v11_ui_builder& b) { b.BUILD_data_display_right_aligned("L", "V", 0); }, 2,
			"gui_spacer"},
		{"right-aligned, spacing 4", [](v11_ui_builder& b) { b.BUILD_data_display_right_aligned("L", "V", 4); }, 3,
			nullptr},
		{"inline text", [](v11_ui_builder& b) { b.BUILD_editable_inline_text("Port", "s", 3, 5, false, true); }, 2,
			nullptr},
		{"inline text no label", [](v11_ui_builder& b) { b.BUILD_editable_inline_text("", "s", 3, 5, false, true); },
			1, "Editable text heading"},
		{"block header policy 0",
			[](v11_ui_builder& b) { b.BUILD_block_header("Head", v11_ui_builder::header_spacing_after); }, 3, nullptr},
		{"block header policy 1",
			[](v11_ui_builder& b) { b.BUILD_block_header("Head", v11_ui_builder::header_spacing_none); }, 2,
			"gui_spacer"},
		{"progress with text", [](v11_ui_builder& b) { b.BUILD_progress_bar(nullptr, 9); }, 2, nullptr},
		{"progress text -1", [](v11_ui_builder& b) { b.BUILD_progress_bar(nullptr, -1); }, 1, "gui_text"},
	};
	for (const row_case& c : cases)
	{
		SCOPED_TRACE(c.what);
		v11b_built built;
		v11b_build(built, c.add);
		EXPECT_EQ(built.depth_after, 1);
		// Each recipe has to put its parts into one container, so the caller can treat the row as
		// a single widget.
		ASSERT_EQ(built.root->count_children(), 1);
		gui_widget* row = built.root->get_nth_child(0);
		EXPECT_EQ(row->count_children(), c.children);
		if (c.absent)
		{
			// Searches the dump of the whole row, so a part that is nested deeper is found as
			// well.
			const std::string dump = skv_test::gui_tree_dump(row);
			EXPECT_EQ(dump.find(c.absent), std::string::npos) << dump;
		}
	}

	// The editable row without a unit: the field alone in its row, no spacer.
	v11b_built unitless;
	// An empty unit drops two widgets, the unit's text and the spacer in front of it, so nothing
	// pads the field on the right.
	v11b_build(unitless, [](v11_ui_builder& b) { b.BUILD_editable_inline_text("Port", "", 3, 5, false, true); });
	gui_widget* field_row = v11b_find(unitless.root, "Editable text text box");
	ASSERT_NE(field_row, nullptr);
	EXPECT_EQ(field_row->count_children(), 1);

	// The block header with policy 1 ends at the separator.
	v11b_built header;
	v11b_build(header, [](v11_ui_builder& b) { b.BUILD_block_header("Head", v11_ui_builder::header_spacing_none); });
	gui_widget* col = header.root->get_nth_child(0);
	gui_widget* last = col->get_nth_child(col->count_children() - 1);
	// The separator is a gui_placard. The other policy adds a spacer after it, which would then be
	// the last child.
	EXPECT_EQ(skv_test::gui_class_name(last, typeid(*last)), "gui_placard");
}

TEST_F(HouseBuilder, CentredWindowLaidOut)
{
	// The window as the screen's root, laid out over 1000 x 800.
	v11b_screen screen;
	// Taken while the window is still open, since the builder's current container is something
	// else once the window has ended.
	gui_widget* inner = nullptr;
	{
		// The inner scope ends the builder before the layout below runs, so the tree is complete
		// by then.
		v11_ui_builder b(&screen, false);
		b.START_centered_window("Title", "OK", 1, "", 0, "", -1, 60);
		inner = b.get_current_container();
		b.ADD_spacer();
		b.END_centered_window();
	}
	ASSERT_NE(inner, nullptr);
	// The panel is the container that draws the window's background; the inner packer sits in it
	// with a margin.
	gui_widget* panel = inner->get_parent();
	const int area[4] = {0, 0, 1000, 800};
	gui_repack_recursive(screen.get_root_widget(), area);
	int p[4], c[4];
	panel->get_bounds(p);
	inner->get_bounds(c);
	// Bounds are left, bottom, right, top, with y growing upwards. The width takes 60 percent of
	// 1000, from 200 to 800, and the height the middle half of 800, from 200 to 600. The inner top
	// is therefore 600 - 8 = 592, while the other three sides move in by 16.
	EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{200, 200, 800, 600}));
	// Inset 16 left, bottom and right, 8 at the top.
	EXPECT_EQ(std::vector<int>(c, c + 4), (std::vector<int>{216, 216, 784, 592}));
}

TEST_F(HouseBuilder, GoldenTrees)
{
	struct golden_case
	{
		const char* what;
		std::function<void(v11_ui_builder&)> add;
		// The full expected dump, two blanks per level, with decorators on lines that start with a
		// plus sign. Names, ids, flags, packing positions, skins and the order of children all
		// take part in the comparison.
		const char* dump;
	};
	// Packers list their children in the order they were packed and not as they appear on screen.
	// In the editable row the text box on the right comes first, and the heading then fills what
	// is left.
	const std::vector<golden_case> cases = {
		{"checkbox", [](v11_ui_builder& b) { b.ADD_small_checkbox("Keep files", 8, "", 1); },
			"gui_row_col \"horizontal linear layout Checkbox frame (fill/center)\" id=-1 flags=0x0\n"
			"  gui_toggle_button \"Keep files\" id=8 flags=0x0 {skin=dg_checkbox.png focus=focus_res_checkbox.png}\n"},
		{"progress bar", [](v11_ui_builder& b) { b.BUILD_progress_bar(nullptr, 9); },
			"gui_row_col \"vertical linear layout Progress bar container (fill/botom)\" id=-1 flags=0x0\n"
			"  gui_graph_slider \"\" id=-1 flags=0x0\n"
			"  gui_text \"\" id=9 flags=0x0\n"},
		{"block header",
			[](v11_ui_builder& b) { b.BUILD_block_header("Head", v11_ui_builder::header_spacing_after); },
			"gui_row_col \"vertical linear layout Block header (fill/top)\" id=-1 flags=0x0\n"
			"  gui_text \"Head\" id=-1 flags=0x0\n"
			"  gui_placard \"\" id=-1 flags=0x0\n"
			"  gui_spacer \"\" id=-1 flags=0x0\n"},
		{"editable inline text", [](v11_ui_builder& b) { b.BUILD_editable_inline_text("Port", "s", 3, 5, false, true); },
			"gui_packer \"packer Heading and text label\" id=-1 flags=0x0 [gui_bkgnd_mode=gui_bkgnd_flood]\n"
			"  gui_row_col \"horizontal linear layout Editable text text box (right/center)\" id=-1 flags=0x0 [gui_pack_position=gui_position_right]\n"
			"    gui_edit_text \"Port text_box: \" id=3 flags=0x0 {focus=focus_res_tertiary.png}\n"
			"    gui_spacer \"\" id=-1 flags=0x0\n"
			"    gui_text \"s\" id=-1 flags=0x0\n"
			"  gui_row_col \"horizontal linear layout Editable text heading (left/center)\" id=-1 flags=0x0 [gui_pack_position=gui_position_fill]\n"
			"    gui_text \"Port\" id=-1 flags=0x0\n"},
		{"file picker", [](v11_ui_builder& b) { b.BUILD_file_picker("Folder", 3, 4, "Change", 5, 0); },
			"gui_row_col \"horizontal linear layout File name container (fill/fill)\" id=-1 flags=0x0\n"
			"  gui_row_col \"horizontal linear layout Label frame (fill/top)\" id=-1 flags=0x0\n"
			"    gui_text \"Folder\" id=-1 flags=0x0\n"
			"  gui_row_col \"vertical linear layout Filename and path (fill/top)\" id=-1 flags=0x0\n"
			"    gui_edit_text \"Folder text_box: \" id=3 flags=0x0 {focus=focus_res_tertiary.png}\n"
			"    gui_text \"\" id=4 flags=0x0\n"
			"    gui_row_col \"horizontal linear layout Change destination button frame (right/center)\" id=-1 flags=0x0\n"
			"      gui_action_button \"Change\" id=5 flags=0x0 {skin=button_tertiary.png focus=focus_res_tertiary.png}\n"},
		{"centred window",
			[](v11_ui_builder& b) {
				// Three positive ids and a label for the extra button switch on all optional
				// parts. "Help" is packed at the left, while "More" in its squisher and "OK" share
				// a row at the right.
				b.START_centered_window("Title", "OK", 1, "More", 2, "Help", 3, 60);
				b.END_centered_window();
			},

			"gui_row_col \"horizontal linear layout Outer hdiv (fill/fill)\" id=-1 flags=0x0\n"
			"  + decorator gui_decorator_solid_bkgnd\n"
			"  gui_spacer \"\" id=-1 flags=0x0\n"
			"  gui_row_col \"vertical linear layout Outer vdiv (fill/fill)\" id=-1 flags=0x0\n"
			"    gui_spacer \"\" id=-1 flags=0x0\n"
			"    gui_row_col \"horizontal linear layout  (fill/fill)\" id=-1 flags=0x0\n"
			"      + decorator gui_decorator_rounded_solid_bkgnd\n"
			"      gui_packer \"packer Centered window inner packer\" id=-1 flags=0x0 [gui_bkgnd_mode=gui_bkgnd_flood]\n"
			"        gui_row_col \"vertical linear layout Block header (fill/top)\" id=-1 flags=0x0 [gui_pack_position=gui_position_top]\n"
			"          gui_text \"Title\" id=-1 flags=0x0\n"
			"          gui_placard \"\" id=-1 flags=0x0\n"
			"          gui_spacer \"\" id=-1 flags=0x0\n"
			"        gui_packer \"packer Bottom packer\" id=-1 flags=0x0 [gui_pack_position=gui_position_bottom gui_bkgnd_mode=gui_bkgnd_flood]\n"
			"          gui_action_button \"Help\" id=3 flags=0x0 [gui_pack_position=gui_position_left] {skin=button_tertiary.png focus=focus_res_tertiary.png}\n"
			"          gui_row_col \"horizontal linear layout  (right/center)\" id=-1 flags=0x0 [gui_pack_position=gui_position_right]\n"
			"            gui_squisher \"squishing widget\" id=2 flags=0x0\n"
			"              gui_action_button \"More\" id=2 flags=0x0 {skin=button_tertiary.png focus=focus_res_tertiary.png}\n"
			"                + decorator gui_decorator_focus_ring\n"
			"            gui_action_button \"OK\" id=1 flags=0x0 {skin=button_minor.png focus=focus_res_minor.png}\n"
			"              + decorator gui_decorator_focus_ring\n"
			"        gui_spacer \"\" id=-1 flags=0x0 [gui_pack_position=gui_position_bottom]\n"
			"        gui_placard \"\" id=-1 flags=0x0 [gui_pack_position=gui_position_bottom]\n"
			"        gui_spacer \"\" id=-1 flags=0x0 [gui_pack_position=gui_position_bottom]\n"
			"    gui_spacer \"\" id=-1 flags=0x0\n"
			"  gui_spacer \"\" id=-1 flags=0x0\n"},
	};
	for (const golden_case& c : cases)
	{
		SCOPED_TRACE(c.what);
		v11b_built built;
		v11b_build(built, c.add);
		// Starts at the root's first child, so the column that v11b_build adds doesn't appear in
		// the expected text.
		EXPECT_EQ(skv_test::gui_tree_dump(built.root->get_nth_child(0)), c.dump);
	}
}

TEST_F(HouseBuilder, TwinsByIdTextIdOrBindingBuildTheSameShape)
{
	// One binding serves all the bound forms. The trees hold its address, so it is declared before
	// them.
	skv_test::bare_binding bind;
	using recipe = std::function<void(v11_ui_builder&)>;
	struct twin_case
	{
		const char* what;
		std::vector<recipe> forms;  // all build the same shape
	};
	// Forms in one group may take different arguments, such as a unit given as "s" or as text id
	// 8, because ids and static texts are blanked before comparing. Numbers that could change
	// which parts are built, such as a spacing, are kept the same within a group.
	const std::vector<twin_case> cases = {
		{"value row",
			{[](v11_ui_builder& b) { b.BUILD_non_editable_inline_text("Wind", 7, 30); },
				[&](v11_ui_builder& b) { b.BUILD_non_editable_inline_text("Wind", &bind, 30); }}},
		{"editable row",
			{[](v11_ui_builder& b) { b.BUILD_editable_inline_text("Port", "s", 7, 5, false, true); },
				[](v11_ui_builder& b) { b.BUILD_editable_inline_text("Port", 7, 8, 5, false, true); },
				[&](v11_ui_builder& b) { b.BUILD_editable_inline_text("Port", "s", &bind, 5, true, true); },
				[](v11_ui_builder& b) { b.BUILD_editable_inline_text("Port", 7, "s", 5, false, true); }}},
		{"slider",
			{[](v11_ui_builder& b) { b.BUILD_continuous_slider("Vol", 7, 4); },
				[&](v11_ui_builder& b) { b.BUILD_continuous_slider("Vol", &bind, 4); }}},
		{"tighter slider",
			{[](v11_ui_builder& b) { b.BUILD_continuous_slider_tighter("Vol", 7, 30, "", 4); },
				[&](v11_ui_builder& b) { b.BUILD_continuous_slider_tighter("Vol", &bind, 30, 4); }}},
		{"editable slider",
			{[](v11_ui_builder& b) { b.BUILD_continuous_slider_editable("Vol", "s", 7, 5, 4); },
				[](v11_ui_builder& b) { b.BUILD_continuous_slider_editable("Vol", 7, 8, 5, 4); },
				[&](v11_ui_builder& b) { b.BUILD_continuous_slider_editable("Vol", "s", &bind, 5, false, 4); }}},
		{"stacked slider",
			{[](v11_ui_builder& b) { b.BUILD_continuous_slider_editable_stacked("Vol", 7, 8, 5); },
				[&](v11_ui_builder& b) { b.BUILD_continuous_slider_editable_stacked("Vol", "s", &bind, 5); }}},
		{"direction picker",
			{[](v11_ui_builder& b) { b.BUILD_direction_picker_editable("Dir", "deg", 7, 3, gui_direction_from); },
				[&](v11_ui_builder& b) { b.BUILD_direction_picker_editable("Dir", "deg", &bind, 3, gui_direction_from); }}},
		{"validation message",
			{[](v11_ui_builder& b) { b.BUILD_validation_error("Bad", 1, 2, 3, 4, "tip"); },
				[&](v11_ui_builder& b) { b.BUILD_validation_error(&bind, 1, 2, 3, 4, "tip"); }}},
		{"left-aligned data",
			{[](v11_ui_builder& b) { b.BUILD_data_display_left_aligned("L", "V", 40); },
				[](v11_ui_builder& b) { b.BUILD_data_display_left_aligned("L", 7, 40); },
				[&](v11_ui_builder& b) { b.BUILD_data_display_left_aligned("L", &bind, 40); }}},
		{"right-aligned data",
			{[](v11_ui_builder& b) { b.BUILD_data_display_right_aligned("L", "V", 4); },
				[](v11_ui_builder& b) { b.BUILD_data_display_right_aligned("L", 7, 4); },
				[&](v11_ui_builder& b) { b.BUILD_data_display_right_aligned("L", &bind, 4); }}},
		{"centred data",
			{[](v11_ui_builder& b) { b.BUILD_data_display_centered("L", "V", 0); },
				[](v11_ui_builder& b) { b.BUILD_data_display_centered("L", 7, 0); },
				[&](v11_ui_builder& b) { b.BUILD_data_display_centered("L", &bind, 0); }}},
		{"edit field",
			{[](v11_ui_builder& b) { b.ADD_edit_text(7, 5, true, "x"); },
				[&](v11_ui_builder& b) { b.ADD_edit_text(&bind, 5, true, "x"); },
				[](v11_ui_builder& b) { b.ADD_edit_text_spacious(7, 5, true, "x"); },
				[&](v11_ui_builder& b) { b.ADD_edit_text_spacious(&bind, 5, true, "x"); }}},
		{"number field",
			{[](v11_ui_builder& b) { b.ADD_number_field(7, 5, 2); },
				[&](v11_ui_builder& b) { b.ADD_number_field(&bind, 5, 2); }}},
		{"slider alone",
			{[](v11_ui_builder& b) { b.ADD_h_slider(7, 4, "tip"); },
				[&](v11_ui_builder& b) { b.ADD_h_slider(&bind, 4, "tip"); }}},
	};
	for (const twin_case& c : cases)
	{
		SCOPED_TRACE(c.what);
		v11b_built first;
		// The first form is the yardstick. The others are compared with it and not with one
		// another, so a fault in the first makes the whole group fail.
		v11b_build(first, c.forms[0]);
		EXPECT_EQ(first.depth_after, 1);
		for (size_t i = 1; i < c.forms.size(); ++i)
		{
			v11b_built other;
			v11b_build(other, c.forms[i]);
			EXPECT_EQ(other.depth_after, 1) << i;
			// The shape shows classes, nesting, flags, skins and focus images. Styles and fonts
			// aren't covered, which is why the checks after the loop look at them one by one.
			EXPECT_EQ(v11b_shape(other), v11b_shape(first)) << i;
		}
	}

	// Where the twins differ on purpose: the bound value row shows its value in style 52, the bound
	// stacked slider its label in 48; the first stacked form's field has no debug name; the spacious
	// field uses the larger font type 5.
	v11b_built bound_row, stacked_bound, stacked_plain, spacious;
	v11b_build(bound_row, [&](v11_ui_builder& b) { b.BUILD_non_editable_inline_text("Wind", &bind, 30); });
	v11b_build(stacked_bound, [&](v11_ui_builder& b) { b.BUILD_continuous_slider_editable_stacked("Vol", "s", &bind, 5); });
	// This form is left out of the table above: an edit field's name isn't blanked, so its shape
	// would differ from the other two.
	v11b_build(stacked_plain, [](v11_ui_builder& b) { b.BUILD_continuous_slider_editable_stacked("Vol", "s", 7, 5); });
	v11b_build(spacious, [&](v11_ui_builder& b) { b.ADD_edit_text_spacious(&bind, 5, true, "x"); });
	// Walks down from the root column to the row, then its second child, the value's frame, and
	// the text inside. A change in the row's nesting makes the cast fail, and the assertion below
	// catches that.
	auto* value = dynamic_cast<gui_text*>(bound_row.root->get_nth_child(0)->get_nth_child(1)->get_nth_child(0));
	ASSERT_NE(value, nullptr);
	EXPECT_TRUE(v11b_same_style(value->m_style, 52));
	auto* label = dynamic_cast<gui_text*>(stacked_bound.root->get_nth_child(0)->get_nth_child(0));
	ASSERT_NE(label, nullptr);
	EXPECT_TRUE(v11b_same_style(label->m_style, 48));
	// The field's name in the dump is made from the label, "Vol" plus "text_box", so searching for
	// that text shows whether a name was set.
	EXPECT_NE(skv_test::gui_tree_dump(stacked_bound.root).find("Vol text_box"), std::string::npos);
	EXPECT_EQ(skv_test::gui_tree_dump(stacked_plain.root).find("text_box"), std::string::npos);
	// The edit recipe adds its field without a frame, so the last-added widget is the field
	// itself.
	auto* field = dynamic_cast<gui_edit_text*>(spacious.last);
	ASSERT_NE(field, nullptr);
	EXPECT_EQ(field->get_font(), font_from_enum(5));
	// A field tied to a binding has no control id, so it keeps -1.
	EXPECT_EQ(field->get_id(), -1);
}

TEST_F(HouseBuilder, FreeflightHeaderTakesOnlyTheButtonsItIsGiven)
{
	// Shared by the cases through its address, so it has to outlive the trees built in the loop.
	skv_test::bare_binding visible;
	struct header_case
	{
		// -1 leaves the button out, even though its label is still passed.
		int advanced_id, info_id;
		bool with_visibility;
		// One squisher is expected for two buttons as well as for one. Without a binding there is
		// none, and with no buttons there is none either, even if a binding is given.
		int buttons, squishers;
	};
	const header_case cases[] = {
		{4, 5, true, 2, 1},
		{4, 5, false, 2, 0},
		{-1, 5, true, 1, 1},
		{-1, -1, true, 0, 0},
	};
	for (const header_case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << c.advanced_id << " " << c.info_id << " " << c.with_visibility);
		v11b_built built;
		v11b_build(built, [&](v11_ui_builder& b) {
			b.BUILD_freeflight_block_header("Flight", c.advanced_id, "Advanced", c.info_id, "Info",
				c.with_visibility ? &visible : nullptr);
		});
		EXPECT_EQ(built.depth_after, 1);
		EXPECT_EQ(v11b_count_class(built.root, "gui_action_button"), c.buttons);
		EXPECT_EQ(v11b_count_class(built.root, "gui_squisher"), c.squishers);
		// The separator doesn't depend on the buttons, so the case without any still has one.
		EXPECT_EQ(v11b_count_class(built.root, "gui_placard"), 1) << "the rule under the title";
	}
}
