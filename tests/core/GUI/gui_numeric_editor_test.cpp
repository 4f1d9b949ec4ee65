// The numeric editor: its lines of text and slider, the postcards around each edit, the one-decimal
// texts and the limits of both forms; the keyframe output clamp.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/GUI/gui_numeric_editor.h"
#include "core/GUI/gui_sliders.h"
#include "core/GUI/gui_text.h"
#include "core/types/hl_string.h"
#include "kit/gui_reset.h"

namespace {

// Limits differ per index so that the editor is seen to ask for each one.
struct ne_provider : gui_value_provider
{
	explicit ne_provider(std::vector<std::string>* l) : log(l) {}
	int get_dim() override { return (int)v.size(); }
	float get_min(int d) override { return -float(d); }
	float get_max(int d) override { return 10.0f + float(d); }
	float get_val(int d) override { return v[d]; }
	void set_val(int d, float x) override
	{
		log->push_back(stl_printf("set %d %.2f", d, double(x)));
		v[d] = x;
	}
	std::vector<float> v{0.0f, 0.0f, 0.0f};
	std::vector<std::string>* log;
};

class NumericEditor : public skv_test::gui_test
{
protected:
	UTL_postcard ne_card(const char* what)
	{
		return UTL_postcard([this, what] { log.push_back(what); });
	}
	std::vector<std::string> log;
};

TEST_F(NumericEditor, ProviderFormLinesAndEdits)
{
	ne_provider p(&log);
	auto* ed = new gui_numeric_editor(&p, ne_card("before"), ne_card("after"), ne_card("big"));
	gui_widget* root = ed->get_root_widget();
	ASSERT_NE(root, nullptr);
	for (int i = 0; i < 3; ++i)
	{
		EXPECT_NE(dynamic_cast<gui_text*>(root->find_by_id(2 * i)), nullptr) << i;
		EXPECT_NE(dynamic_cast<gui_slider*>(root->find_by_id(2 * i + 1)), nullptr) << i;
	}
	EXPECT_EQ(root->find_by_id(6), nullptr);

	float lo = 0, hi = 0;
	ed->get_control_limits(5, lo, hi);
	EXPECT_EQ(lo, -2.0f);
	EXPECT_EQ(hi, 12.0f);

	// What slider 3 sends reaches value 1, unclamped, between one pair of postcards.
	ed->set_control_value(3, 42.0f);
	EXPECT_EQ(log, (std::vector<std::string>{"before", "set 1 42.00", "after"}));
	EXPECT_EQ(ed->get_control_value(3), 42.0f);
	EXPECT_EQ(ed->get_control_value(2), 42.0f);
	delete ed;
	EXPECT_EQ(log.size(), 3u);	// nothing sent on deletion
}

TEST_F(NumericEditor, ArrayFormTextsAndLimits)
{
	float values[3] = {3.14159f, 0.04f, -1.0f};
	auto* ed = new gui_numeric_editor(values, 3, 0.0f, 10.0f, ne_card("before"), ne_card("after"), ne_card("big"));
	EXPECT_EQ(ed->get_provider(), ed);
	const char* expect[3] = {"3.1", "0.0", "-1.0"};
	for (int i = 0; i < 3; ++i)
	{
		std::string text;
		ed->get_text(2 * i, text);
		EXPECT_EQ(text, expect[i]);
		ed->get_text(2 * i + 1, text);	// the slider's id maps to the same value
		EXPECT_EQ(text, expect[i]);
		float lo = -1, hi = -1;
		ed->get_control_limits(2 * i + 1, lo, hi);
		EXPECT_EQ(lo, 0.0f);
		EXPECT_EQ(hi, 10.0f);
	}
	ed->set_control_value(1, 12.5f);
	EXPECT_EQ(values[0], 12.5f);
	EXPECT_EQ(log, (std::vector<std::string>{"before", "after"}));
	delete ed;
}

TEST(KeyframeLimitOutput, Table)
{
	const float none = gui_keyframe_editor_init::no_limit;
	EXPECT_EQ(none, -8999999488.0f);
	struct row
	{
		float lo, hi, in, out;
	} rows[] = {
		{none, none, 3.0f, 3.0f},
		{none, none, -5e9f, -5e9f},
		{none, 1.0f, 3.0f, 1.0f},
		{none, 1.0f, 0.5f, 0.5f},
		{0.0f, none, -2.0f, 0.0f},
		{0.0f, none, 7.0f, 7.0f},
		// Lower above upper: below the lower limit gives it, anything else is capped.
		{5.0f, 1.0f, 2.0f, 5.0f},
		{5.0f, 1.0f, 6.0f, 1.0f},
	};
	for (const row& r : rows)
	{
		gui_keyframe_editor_init init;
		init.output_min = r.lo;
		init.output_max = r.hi;
		EXPECT_EQ(init.limit_output(r.in), r.out) << r.lo << " " << r.hi << " " << r.in;
	}
	gui_keyframe_editor_init both;
	both.output_min = 0.0f;
	both.output_max = 1.0f;
	EXPECT_TRUE(std::isnan(both.limit_output(std::nanf(""))));
}

} // namespace
