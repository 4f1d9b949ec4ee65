// The keyframe editor's table and value provider, and its curve widget: plot margins, auto range,
// the recorded curve and handles, picking, Control and Alt clicks, drags and their postcards.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/GUI/gui_keyframe_editor.h"
#include "core/GUI/gui_table_dynamic.h"
#include "core/files/translate.h"
#include "core/ui/mnw.h"
#include "kit/drawn_vertices.h"
#include "kit/gui_recorded.h"

namespace {

bool kfe_ctrl = false;
bool kfe_alt = false;

class KeyframeEditor : public skv_test::gui_recorded<>
{
protected:
	void SetUp() override
	{
		skv_test::gui_recorded<>::SetUp();
		kfe_ctrl = kfe_alt = false;
		gui_keyframe_editor_widget::s_control_key = [] { return kfe_ctrl; };
		gui_keyframe_editor_widget::s_alt_key = [] { return kfe_alt; };
		const float half[2] = {0.5f, 0.5f};
		table.insert_keyframe_at_time(0.0f, half);
		table.insert_keyframe_at_time(1.0f, half);
	}
	void TearDown() override
	{
		gui_keyframe_editor_widget::reset_modifier_queries();
		delete editor;
		while (!gui_widget_controller::deletion_list().empty())
			delete gui_widget_controller::deletion_list().front();
		skv_test::gui_recorded<>::TearDown();
	}
	UTL_postcard kfe_card(const char* what)
	{
		return UTL_postcard([this, what] { log.push_back(what); });
	}
	gui_keyframe_editor* kfe_make()
	{
		editor = new gui_keyframe_editor(&table, &init, kfe_card("before"), kfe_card("after"), kfe_card("big"));
		return editor;
	}
	// A bare curve widget with its plot at x 8..208 and y 8..108 (labels off).
	gui_keyframe_editor_widget* kfe_widget()
	{
		widget.reset(new gui_keyframe_editor_widget(nullptr, &table, 2, init, kfe_card("before"), kfe_card("after"),
			kfe_card("big")));
		widget->set_bounds(0, 0, 216, 116);
		return widget.get();
	}
	std::string kfe_cell(int col, int row)
	{
		pnl_cell_content c;
		editor->get_nth_cell(col, row, c);
		return std::to_string(c.type) + (c.type != 6 ? "" : ":" + c.text);
	}

	UTL_keyframe_table<2> table;
	gui_keyframe_editor_init init;
	gui_keyframe_editor* editor = nullptr;
	std::unique_ptr<gui_keyframe_editor_widget> widget;
	std::vector<std::string> log;
};

TEST_F(KeyframeEditor, RowsButtonsAddDeleteAndTimeClash)
{
	kfe_make();
	ASSERT_EQ(editor->get_num_rows(), 3);
	EXPECT_EQ(kfe_cell(3, 0), "0");
	EXPECT_EQ(kfe_cell(4, 0), "0");
	EXPECT_EQ(kfe_cell(3, 1), "6:add_keyframe.png");
	EXPECT_EQ(kfe_cell(4, 1), "0");
	EXPECT_EQ(kfe_cell(0, 2), "1");
	EXPECT_EQ(kfe_cell(1, 2), "4");
	// The editor sits in the table widget's model list and the table in placeholder 1.
	ASSERT_NE(editor->get_table_widget(), nullptr);
	EXPECT_EQ(editor->get_table_widget()->get_table()->get_model(), static_cast<pnl_table_content*>(editor));

	// Where no button shows, a press changes nothing.
	pnl_cell_content press;
	const int no_button[][2] = {{3, 0}, {4, 0}, {4, 1}};
	for (const auto& c : no_button)
		editor->set_nth_cell(c[0], c[1], press);
	EXPECT_EQ(editor->get_num_rows(), 3);
	EXPECT_TRUE(log.empty());

	editor->set_nth_cell(3, 1, press);
	ASSERT_EQ(editor->get_num_rows(), 4);
	EXPECT_EQ(table.keyframes[1].time, 0.5f);
	EXPECT_EQ(table.keyframes[1].values[0], 0.5f);
	EXPECT_EQ(table.keyframes[1].values[1], 0.5f);
	EXPECT_EQ(editor->selected_keyframe(), 1);
	EXPECT_EQ(kfe_cell(3, 1), "6:add_keyframe.png");
	EXPECT_EQ(kfe_cell(4, 1), "6:delete_keyframe.png");
	pnl_cell_content sel;
	editor->get_nth_cell(0, 1, sel);
	EXPECT_EQ(sel.selected, 1);
	// The numbers show without a text box and carry the unit limits; the buttons keep theirs.
	for (int col = 0; col < 5; ++col)
	{
		pnl_cell_content c;
		editor->get_nth_cell(col, 1, c);
		EXPECT_EQ(c.frameless, col <= 2 ? 1 : 0) << col;
		EXPECT_EQ(c.min_value, 0.0f) << col;
		EXPECT_EQ(c.max_value, 1.0f) << col;
	}
	EXPECT_EQ(log, (std::vector<std::string>{"before", "after"}));

	// Another key's time changes nothing and sends nothing.
	log.clear();
	pnl_cell_content t;
	t.float_value = 1.0f;
	editor->set_nth_cell(0, 1, t);
	EXPECT_EQ(table.keyframes[1].time, 0.5f);
	EXPECT_TRUE(log.empty());

	editor->set_nth_cell(4, 1, press);
	EXPECT_EQ(editor->get_num_rows(), 3);
	EXPECT_EQ(editor->selected_keyframe(), 0);
	EXPECT_EQ(log, (std::vector<std::string>{"before", "after"}));
}

TEST_F(KeyframeEditor, TimeEditsResortAndValueEditsSkipTheClamp)
{
	init.output_max = 1.0f;
	kfe_make();
	const float mid[2] = {0.2f, 0.3f};
	table.insert_keyframe_at_time(0.5f, mid);
	// Row 1 is the key at 0.5; moved past the key at 1 it becomes the last one.
	pnl_cell_content t;
	t.float_value = 1.5f;
	editor->set_nth_cell(0, 1, t);
	EXPECT_EQ(table.serialize(), "INTERP_MODE CUBIC_AVG | 0.000000 0.500000 0.500000  | 1.000000 0.500000 0.500000  | "
								 "1.500000 0.200000 0.300000 ");
	EXPECT_EQ(log, (std::vector<std::string>{"before", "after"}));

	// Table value edits go in as typed, past the output limit; an equal value sends nothing.
	log.clear();
	pnl_cell_content v;
	v.float_value = 3.0f;
	editor->set_nth_cell(2, 0, v);
	EXPECT_EQ(table.keyframes[2].values[1], 3.0f);
	editor->set_nth_cell(2, 0, v);
	EXPECT_EQ(log, (std::vector<std::string>{"before", "after"}));
}

TEST_F(KeyframeEditor, ValueProviderKeepsToTheOutputLimit)
{
	init.output_max = 1.0f;
	kfe_make();
	EXPECT_EQ(editor->get_val(0), 0.0f);
	editor->set_val(0, 2.0f);
	EXPECT_EQ(table.keyframes[0].values[0], 0.5f);
	EXPECT_TRUE(log.empty());

	editor->select_cell(1, 1, 0);  // keyframe 0, channel 0
	ASSERT_EQ(editor->selected_keyframe(), 0);
	EXPECT_EQ(editor->get_curve()->selected_channel, 0);
	editor->set_val(0, 2.0f);
	EXPECT_EQ(table.keyframes[0].values[0], 1.0f);
	EXPECT_EQ(editor->get_val(0), 1.0f);
	EXPECT_EQ(log, (std::vector<std::string>{"before", "after"}));
	log.clear();
	editor->set_val(0, 1.0f);  // unchanged: silent
	EXPECT_TRUE(log.empty());
	int row = 0, col = 5;
	editor->get_row_col_of_selection(row, col);
	EXPECT_EQ(row, 1);
	EXPECT_EQ(col, 0);
}

TEST_F(KeyframeEditor, ModeRow)
{
	kfe_make();
	pnl_cell_content c;
	editor->get_nth_cell(0, 2, c);
	EXPECT_EQ(c.text, UTL_translate_string("Interp Mode"));
	editor->get_nth_cell(1, 2, c);
	EXPECT_EQ(c.text, "Cubic-Linear-Catmull Rom");
	EXPECT_EQ(c.delimiter, '-');
	EXPECT_EQ(c.int_value, 0);

	const float up[2] = {1.5f, 0.5f};
	table.change_nth_keyframe(1, up);
	pnl_cell_content pick = c;
	pick.int_value = 1;
	editor->set_nth_cell(1, 2, pick);
	EXPECT_EQ(table.interp_mode, 1);
	float v[2];
	table.value_at_time(0.25f, v);
	EXPECT_FLOAT_EQ(v[0], 0.75f);  // linear, so recalculated
	EXPECT_EQ(log, (std::vector<std::string>{"before", "after"}));
}

TEST_F(KeyframeEditor, PlotMarginsAndAutoRange)
{
	const struct
	{
		bool time_labels, value_labels;
		float plot[4];
	} cases[] = {{false, false, {8, 8, 208, 108}}, {true, true, {28, 28, 208, 108}}};
	for (const auto& c : cases)
	{
		init.time_labels = c.time_labels;
		init.value_labels = c.value_labels;
		float p[4];
		kfe_widget()->plot_rect(p);
		for (int i = 0; i < 4; ++i)
			EXPECT_EQ(p[i], c.plot[i]) << i;
	}
	init = gui_keyframe_editor_init();
	init.auto_range = 1;
	gui_keyframe_editor_widget* w = kfe_widget();
	w->update_range();
	EXPECT_EQ(w->range_low(), 0.0f);
	EXPECT_EQ(w->range_high(), 1.0f);
	EXPECT_EQ(w->value_to_y(0.5f), 58.0f);

	const float nine[2] = {9.0f, 0.5f};
	table.change_nth_keyframe(1, nine);
	// A drag freezes the axis; the next frame after it rescales.
	w->click_down(8.0f, 58.0f, 0, 1);
	ASSERT_TRUE(w->is_dragging_keyframe());
	w->update_range();
	EXPECT_EQ(w->range_high(), 1.0f);
	w->click_up(8.0f, 58.0f, 0);
	w->update_range();
	EXPECT_EQ(w->range_high(), 12.0f);
}

TEST_F(KeyframeEditor, RecordedCurveHandlesAndEmptyTable)
{
	gui_keyframe_editor_widget* w = kfe_widget();
	w->select_keyframe(1, 0);
	mnw.mx = 100.0f;
	mnw.my = 20.0f;
	const int bounds[4] = {0, 0, 216, 116};
	w->draw(&dc, bounds, bounds);
	dc.vbo().flush();
	auto colour_is = [](const skv_test::drawn_vertex& v, float r, float g, float b, float a) {
		return std::fabs(v.r - r) < 1e-3f && std::fabs(v.g - g) < 1e-3f && std::fabs(v.b - b) < 1e-3f &&
			std::fabs(v.a - a) < 1e-3f;
	};
	float curve_lo = 1e9f, curve_hi = -1e9f, curve_y_lo = 1e9f, curve_y_hi = -1e9f;
	float sel_r = -1e9f, other_r = -1e9f;
	for (const skv_test::drawn_vertex& v : skv_test::drawn_vertices(cb))
	{
		if (colour_is(v, 0.2f, 1.0f, 0.4f, 1.0f))
		{
			curve_lo = std::min(curve_lo, v.x);
			curve_hi = std::max(curve_hi, v.x);
			curve_y_lo = std::min(curve_y_lo, v.y);
			curve_y_hi = std::max(curve_y_hi, v.y);
		}
		if (colour_is(v, 1.0f, 1.0f, 0.5f, 0.5f))
		{
			// Handles at (8, 58) and (208, 58): the one at x 208 on channel 0 is selected.
			if (v.x > 150.0f)
				sel_r = std::max(sel_r, v.x - 208.0f);
			else
				other_r = std::max(other_r, v.x - 8.0f);
		}
	}
	// The flat curve runs across the plot at half height (the line has some width).
	EXPECT_LE(curve_lo, 8.0f);
	EXPECT_GE(curve_hi, 208.0f);
	EXPECT_NEAR((curve_y_lo + curve_y_hi) * 0.5f, 58.0f, 0.01f);
	EXPECT_NEAR(sel_r, 5.0f, 0.01f);
	EXPECT_NEAR(other_r, 3.0f, 0.01f);

	// No keyframes: background and grid only, and clicks do nothing.
	table.clear();
	const size_t before = cb.records.size();
	w->draw(&dc, bounds, bounds);
	dc.vbo().flush();
	for (const skv_test::drawn_vertex& v : skv_test::drawn_vertices(cb, before))
	{
		EXPECT_FALSE(colour_is(v, 0.2f, 1.0f, 0.4f, 1.0f));
		EXPECT_FALSE(colour_is(v, 1.0f, 1.0f, 0.5f, 0.5f));
	}
	kfe_alt = true;
	w->click_down(100.0f, 50.0f, 0, 1);
	EXPECT_EQ(table.size(), 0);
	EXPECT_FALSE(w->is_dragging_keyframe());
	EXPECT_TRUE(log.empty());
}

// The fills, grid, curves and dots leave the draw context's pass: they are recorded by the time
// draw returns, and nothing of them waits in the context.
TEST_F(KeyframeEditor, CurveIsRecordedOutsideTheDrawContextsPass)
{
	gui_keyframe_editor_widget* w = kfe_widget();
	const int bounds[4] = {0, 0, 216, 116};
	const size_t before = cb.records.size();
	w->draw(&dc, bounds, bounds);
	EXPECT_EQ(pending_vertices(), 0u);
	int curve = 0;
	for (const skv_test::drawn_vertex& v : skv_test::drawn_vertices(cb, before))
		if (std::fabs(v.r - 0.2f) < 1e-3f && std::fabs(v.g - 1.0f) < 1e-3f && std::fabs(v.b - 0.4f) < 1e-3f)
			++curve;
	EXPECT_GT(curve, 0);
}

TEST_F(KeyframeEditor, PickingControlAndAltClicks)
{
	gui_keyframe_editor_widget* w = kfe_widget();
	const float mid[2] = {0.5f, 0.25f};
	table.insert_keyframe_at_time(0.5f, mid);	// handles at (108, 58) and (108, 33)

	const struct
	{
		float dx;
		bool picked;
	} picks[] = {{4.0f, true}, {6.0f, false}};
	for (const auto& p : picks)
	{
		w->select_keyframe(-1, -1);
		w->click_down(108.0f + p.dx, 33.0f, 0, 1);
		EXPECT_EQ(w->selected_keyframe, p.picked ? 1 : -1) << p.dx;
		w->click_up(0, 0, 0);
	}
	EXPECT_EQ(w->selected_channel, -1);

	log.clear();
	kfe_ctrl = true;
	w->click_down(8.0f, 58.0f, 0, 1);
	EXPECT_EQ(w->selected_keyframe, 0);
	EXPECT_EQ(table.size(), 3);
	EXPECT_TRUE(log.empty());
	w->click_down(108.0f, 58.0f, 0, 1);
	EXPECT_EQ(table.size(), 2);
	EXPECT_EQ(w->selected_keyframe, -1);
	EXPECT_EQ(log, (std::vector<std::string>{"before", "after"}));
	kfe_ctrl = false;

	// Alt at an empty spot: inserted with channel 1 at 0 and the value under the mouse, past the
	// output limit (only the drag keeps to it), and dragged at once.
	log.clear();
	init.output_max = 0.7f;
	w = kfe_widget();
	kfe_alt = true;
	w->click_down(58.0f, 98.0f, 0, 1);	// time 0.25, value 0.9
	ASSERT_EQ(table.size(), 3);
	EXPECT_EQ(w->selected_keyframe, 1);
	EXPECT_EQ(w->selected_channel, 0);
	EXPECT_FLOAT_EQ(table.keyframes[1].time, 0.25f);
	EXPECT_FLOAT_EQ(table.keyframes[1].values[0], 0.9f);
	EXPECT_EQ(table.keyframes[1].values[1], 0.0f);
	EXPECT_TRUE(w->is_dragging_keyframe());
	EXPECT_EQ(log, (std::vector<std::string>{"before"}));
	w->click_drag(60.0f, 50.0f, 0);
	w->click_up(60.0f, 50.0f, 0);
	EXPECT_EQ(log, (std::vector<std::string>{"before", "after"}));
}

TEST_F(KeyframeEditor, DragsKeepTimesApartAndSendOnePair)
{
	gui_keyframe_editor_widget* w = kfe_widget();
	const float mid[2] = {0.5f, 0.25f};
	table.insert_keyframe_at_time(0.5f, mid);

	// A click far from every handle and curve starts nothing and sends nothing.
	w->click_down(60.0f, 100.0f, 0, 1);
	w->click_drag(80.0f, 20.0f, 0);
	w->click_up(80.0f, 20.0f, 0);
	EXPECT_TRUE(log.empty());
	EXPECT_EQ(table.serialize(), "INTERP_MODE CUBIC_AVG | 0.000000 0.500000 0.500000  | 0.500000 0.500000 0.250000  | "
								 "1.000000 0.500000 0.500000 ");

	// An inner key dragged past its neighbour stops 0.001 short of it.
	w->click_down(108.0f, 58.0f, 0, 1);
	w->click_drag(150.0f, 58.0f, 0);
	w->click_drag(300.0f, 78.0f, 0);
	w->click_up(300.0f, 78.0f, 0);
	EXPECT_FLOAT_EQ(table.keyframes[1].time, 0.999f);
	EXPECT_FLOAT_EQ(table.keyframes[1].values[0], 0.7f);
	EXPECT_EQ(log, (std::vector<std::string>{"before", "after"}));

	// The first key changes only its value.
	log.clear();
	w->click_down(8.0f, 58.0f, 0, 1);
	w->click_drag(100.0f, 68.0f, 0);
	w->click_cancel(0);
	EXPECT_EQ(table.keyframes[0].time, 0.0f);
	EXPECT_FLOAT_EQ(table.keyframes[0].values[0], 0.6f);
	EXPECT_EQ(log, (std::vector<std::string>{"before", "after"}));

}

TEST_F(KeyframeEditor, SegmentDragMovesBothEndsUntilTheLimit)
{
	init.output_max = 0.8f;
	gui_keyframe_editor_widget* w = kfe_widget();
	const float low[2] = {0.5f, 0.1f};
	table.change_nth_keyframe(1, low);  // channel 1 from 0.5 down to 0.1

	// On channel 0's flat line between the keys, away from the handles.
	w->click_down(108.0f, 59.0f, 0, 1);
	ASSERT_TRUE(w->is_dragging_segment());
	w->click_drag(108.0f, 69.0f, 0);
	EXPECT_FLOAT_EQ(table.keyframes[0].values[0], 0.6f);
	EXPECT_FLOAT_EQ(table.keyframes[1].values[0], 0.6f);
	EXPECT_EQ(table.keyframes[1].values[1], 0.1f);
	w->click_drag(108.0f, 100.0f, 0);
	EXPECT_FLOAT_EQ(table.keyframes[0].values[0], 0.8f);
	EXPECT_FLOAT_EQ(table.keyframes[1].values[0], 0.8f);
	EXPECT_EQ(table.keyframes[0].time, 0.0f);
	EXPECT_EQ(table.keyframes[1].time, 1.0f);
	w->click_up(108.0f, 100.0f, 0);
	EXPECT_EQ(log, (std::vector<std::string>{"before", "after"}));
}

// A click on the curve in the side margins, beyond the handles, takes the first or the last
// segment: the time under it is clamped to the first or the last key.
TEST_F(KeyframeEditor, CurveClicksInTheSideMarginsDragTheOuterSegments)
{
	const float half[2] = {0.5f, 0.5f};
	table.insert_keyframe_at_time(0.5f, half);
	gui_keyframe_editor_widget* w = kfe_widget();
	const struct
	{
		float x;
		float values[3];  // channel 0 of the three keys after dragging up by 0.1
	} clicks[] = {{2.0f, {0.6f, 0.6f, 0.5f}}, {214.0f, {0.6f, 0.7f, 0.6f}}};
	for (const auto& c : clicks)
	{
		w->click_down(c.x, 58.0f, 0, 1);
		ASSERT_TRUE(w->is_dragging_segment()) << c.x;
		w->click_drag(c.x, 68.0f, 0);
		w->click_up(c.x, 68.0f, 0);
		ASSERT_EQ(table.size(), 3);
		for (int k = 0; k < 3; ++k)
			EXPECT_NEAR(table.keyframes[k].values[0], c.values[k], 1e-5f) << c.x << ", key " << k;
	}
}

TEST_F(KeyframeEditor, LabelsInTheirBands)
{
	struct kfe_run
	{
		float x, y;
		int just;
		std::string text;
	};
	std::vector<kfe_run> runs;
	OGL_draw_context::set_flush_text_hook(
		[&](int, const OGL_draw_context::font_choice_t&, const OGL_draw_context::font_call_t& c) {
			runs.push_back({c.x, c.y, (int)c.just, c.text});
		});
	init.time_labels = init.value_labels = true;
	gui_keyframe_editor_widget* w = kfe_widget();  // plot x 28..208, y 28..108
	const int bounds[4] = {0, 0, 216, 116};
	w->draw(&dc, bounds, bounds);
	dc.stop_using_ctx();
	dc.start_using_ctx();
	OGL_draw_context::set_flush_text_hook(nullptr);

	ASSERT_EQ(runs.size(), 21u);
	// Eleven value labels at the left edge, from the range's low end up.
	for (int i = 0; i <= 10; ++i)
	{
		EXPECT_EQ(runs[i].x, 0.0f);
		EXPECT_NEAR(runs[i].y, 28.0f + 8.0f * (float)i, 1e-3f);
		EXPECT_EQ(runs[i].just, 0);
	}
	EXPECT_EQ(runs[0].text, "0.00");
	EXPECT_EQ(runs[10].text, "1.00");
	// Ten centred time labels under the plot, none at the first key.
	for (int i = 1; i <= 10; ++i)
	{
		const kfe_run& r = runs[10 + i];
		EXPECT_NEAR(r.x, 28.0f + 18.0f * (float)i, 1e-3f);
		EXPECT_LT(r.y, 28.0f);
		EXPECT_EQ(r.just, 1);
	}
	EXPECT_EQ(runs[11].text, "0.10");

	// The labels' style: font 3 in colours 24 and 22; no secondary font, its colours 24 and 51.
	const gui_font_style_info& st = w->label_style();
	EXPECT_EQ(std::vector<int>({st.main_font, st.color1, st.color2, st.underlay_font, st.underlay_color1,
				  st.underlay_color2}),
		std::vector<int>({3, 24, 22, -1, 24, 51}));
	EXPECT_EQ(st.alpha, 1.0f);
	EXPECT_EQ(st.underlay_alpha, 0.0f);
}

} // namespace
