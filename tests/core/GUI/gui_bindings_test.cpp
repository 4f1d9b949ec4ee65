// The controller's bind family, the binding providers' value and text rules, polling and pushing,
// the detent slider wrapper and command bindings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "core/GUI/gui_bindings.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/files/translate.h"
#include "core/thread/UTL_message.h"
#include "core/ui/cmnd.h"
#include "kit/cmnd_log.h"
#include "kit/gui_reset.h"
#include "kit/gui_test_providers.h"

namespace {

// Counts every message and ignores both arguments, so one ear subscribed twice hears 2 for a
// single push; the poll test counts on that.
struct binding_ear : UTL_listener
{
	int heard = 0;
	void ReceiveMessage(long, long) override { ++heard; }
};

struct binding_root : gui_widget
{
	binding_root() : gui_widget(nullptr, 0) {}
};

class GuiBindings : public skv_test::gui_test
{
protected:
	void SetUp() override
	{
		skv_test::gui_test::SetUp();
		root = new binding_root;
		// The size matters: polling skips a root of zero width or height, so with empty bounds the
		// poll test would hear nothing.
		root->set_bounds(0, 0, 100, 50);
		// From here the controller holds the root. The fixture keeps its pointer only to change
		// bounds and opacity, and never deletes it.
		wc.set_this_as_my_root_widget(root);
	}
	// One poll; how many pushes the ear heard in it.
	int poll(binding_ear& ear)
	{
		// Taking the difference lets one ear serve many polls, and messages that came before the
		// call are left out. Every provider of wc is polled, but only this ear is counted.
		int before = ear.heard;
		wc.poll_and_push_providers();
		return ear.heard - before;
	}
	// Lives longer than the locals of a test body, so a provider bound to such a local must not be
	// asked or polled once the body has ended.
	gui_widget_controller wc{"bindings"};
	binding_root* root = nullptr;
};

std::string text_of(gui_text_provider* p)
{
	// The start value shows up a provider that writes nothing: the comparison then fails on
	// "unset" instead of on an empty string that might look right.
	std::string s = "unset";
	p->get_text(-1, s);
	return s;
}

// A table of named checks run from top to bottom. They capture the variables above the table by
// reference and so share them: a row finds what earlier rows left, and moving a row can change its
// starting values.
TEST_F(GuiBindings, ValueAndTextRules)
{
	bool b_true = true;
	int i = 5;
	// -10 is the start value the wrapping row needs and 0.25 the one for the ratio row; neither
	// row sets its own.
	float f = -10.0f, r = 0.25f;
	std::string s;
	char buf[8] = "old";
	double d = 1.5;
	struct row
	{
		const char* what;
		std::function<void()> check;
	};
	const row rows[] = {
		{"bind_bool(nullptr): false and enabled, clicks ignored",
			[&] {
				// The cast picks the pointer overload. A null bool still counts as enabled, while
				// the null int in the next row is disabled.
				auto* p = wc.bind_bool(static_cast<bool*>(nullptr));
				p->set_control_value(-1, 1.0f);
				EXPECT_EQ(p->get_control_value(-1), 0.0f);
				EXPECT_TRUE(p->is_control_enabled(-1));
			}},
		{"bind_int(nullptr, 0, 10, {}): disabled, writes ignored",
			[&] {
				auto* p = wc.bind_int(nullptr, 0, 10, {});
				p->set_control_value(-1, 4.0f);
				EXPECT_EQ(p->get_control_value(-1), 0.0f);
				EXPECT_FALSE(p->is_control_enabled(-1));
				EXPECT_FALSE(p->can_edit(-1));
			}},
		{"int rounds half away from zero, clamps, ignores NaN",
			[&] {
				auto* p = wc.bind_int(&i, 0, 10, {});
				// Traced: 2.5 gives 3; -2.5 rounds to -3 and clamps to 0; 12 clamps to 10; NaN
				// leaves that 10 alone; the huge values end at the limits. The clamp has to come
				// before the conversion to int, because 1e30 does not fit an int and converting it
				// is undefined.
				const float in[] = {2.5f, -2.5f, 12.0f, std::nanf(""), 1e30f, -1e30f};
				const int out[] = {3, 0, 10, 10, 10, 0};
				for (int k = 0; k < 6; ++k)
				{
					p->set_control_value(-1, in[k]);
					EXPECT_EQ(i, out[k]) << in[k];
				}
				EXPECT_TRUE(p->set_text(-1, "7"));
				EXPECT_EQ(i, 7);
				EXPECT_EQ(text_of(p), "7");
			}},
		{"int getter without setter: writes ignored, still editable",
			[&] {
				int seen = 4;
				auto* p = wc.bind_int([&] { return seen; }, 0, 10);
				// Uses up the first answer, which is true for a provider nobody has asked yet. The
				// false at the end then speaks only about the ignored write.
				p->data_model_changed_since_last_frame();
				p->set_control_value(-1, 8.0f);
				EXPECT_EQ(p->get_control_value(-1), 4.0f);
				EXPECT_TRUE(p->can_edit(-1));
				EXPECT_FALSE(p->data_model_changed_since_last_frame());
			}},
		{"float 0..360 wraps its text both ways",
			[&] {
				auto* p = wc.bind_float(&f, 0.0f, 360.0f, 0, 1.0f, 0.0f);
				// -10 + 360 = 350 on the way out. On the way in, 370 - 360 = 10, and -720 takes
				// two turns to reach 0. The model itself stays at -10 until a text is set.
				EXPECT_EQ(text_of(p), "350");
				EXPECT_TRUE(p->set_text(-1, "370"));
				EXPECT_EQ(f, 10.0f);
				EXPECT_TRUE(p->set_text(-1, "-720"));
				EXPECT_EQ(f, 0.0f);
			}},
		{"float rejects non-finite text, a zero scale and a quotient that overflows",
			[&] {
				f = 3.0f;
				auto* p = wc.bind_float(&f, 0.0f, 360.0f, 2, 1.0f, 0.0f);
				// 1e999 is beyond even a double, so it counts as non-finite although it is written
				// as a number.
				for (const char* t : {"inf", "1e999", "nan"})
					EXPECT_FALSE(p->set_text(-1, t)) << t;
				EXPECT_EQ(f, 3.0f);
				auto* z = wc.bind_float(&f, 0.0f, 360.0f, 2, 0.0f, 0.0f);
				// The typed number is divided by the scale, and 5 / 0 is not finite, so the text
				// is refused and the model keeps 3.
				EXPECT_FALSE(z->set_text(-1, "5"));
				EXPECT_EQ(f, 3.0f);
				// Finite text over a tiny scale: 1e50 is no float, and clamped it would store 360.
				auto* tiny = wc.bind_float(&f, 0.0f, 360.0f, 2, 1e-30f, 0.0f);
				EXPECT_FALSE(tiny->set_text(-1, "1e20"));
				EXPECT_EQ(f, 3.0f);
				// Written straight into the model, since set_text refuses infinity.
				f = std::numeric_limits<float>::infinity();
				EXPECT_EQ(text_of(p), "inf");  // shown as is, not wrapped forever
			}},
		{"float shows as many decimals as it is given",
			[&] {
				f = 0.5f;
				auto* p = wc.bind_float(&f, 0.0f, 1.0f, 24, 1.0f, 0.0f);
				// 24 decimals in all: the 5 and 23 zeros. 0.5 is exact in binary, so no stray
				// digits turn up at the end.
				EXPECT_EQ(text_of(p), "0." + std::string(1, '5') + std::string(23, '0'));
				auto* n = wc.bind_float(&f, 0.0f, 1.0f, -3, 1.0f, 0.0f);
				// A negative count acts as no decimals, and the tie 0.5 then rounds to the even 0.
				EXPECT_EQ(text_of(n), "0");
			}},
		{"float bound to a double narrows and widens",
			[&] {
				auto* p = wc.bind_float(&d, 0.0f, 10.0f, 1, 1.0f, 0.0f);
				EXPECT_EQ(p->get_control_value(-1), 1.5f);
				p->set_control_value(-1, 2.25f);
				// 2.25 is exact as float and as double, which is why a plain equality is enough.
				EXPECT_EQ(d, 2.25);
			}},
		{"ratio: 0.25 shows 25 and 25%, 50 stores 0.5",
			[&] {
				// The widget side works in percent and the model in 0..1: reads multiply by 100,
				// writes divide by it. 0.1 has no exact float, hence the tolerant comparison for
				// "10".
				auto* p = wc.bind_ratio(&r);
				EXPECT_EQ(p->get_control_value(-1), 25.0f);
				EXPECT_EQ(text_of(p), "25%");
				p->set_control_value(-1, 50.0f);
				EXPECT_EQ(r, 0.5f);
				EXPECT_TRUE(p->set_text(-1, "10"));
				EXPECT_FLOAT_EQ(r, 0.1f);
				EXPECT_TRUE(p->set_text(-1, "inf")) << "clamped like any other percentage";
				EXPECT_EQ(r, 1.0f);
			}},
		{"upper-cased string: abc stored ABC, shown from the next poll",
			[&] {
				auto* p = wc.bind_string(&s, true, {});
				EXPECT_TRUE(p->set_text(-1, "abc"));
				EXPECT_EQ(s, "ABC");
				// Unlike an int's own edit, this one is reported as a change, so the field that
				// typed abc is sent ABC.
				EXPECT_TRUE(p->data_model_changed_since_last_frame());
				EXPECT_TRUE(p->can_edit(-1));
			}},
		{"char[8] keeps seven characters; size 0 is read-only",
			[&] {
				auto* p = wc.bind_string(buf, 8);
				EXPECT_EQ(text_of(p), "old");
				// The size counts the terminator: 8 bytes hold abcdefg and the final zero, and the
				// rest of the text is dropped while set_text still answers true.
				EXPECT_TRUE(p->set_text(-1, "abcdefghij"));
				EXPECT_STREQ(buf, "abcdefg");
				auto* ro = wc.bind_string(buf, 0);
				EXPECT_FALSE(ro->set_text(-1, "x"));
				EXPECT_FALSE(ro->can_edit(-1));
				EXPECT_STREQ(buf, "abcdefg");
			}},
		{"bool text is translated; NaN is true",
			[&] {
				bool v = false;
				auto* p = wc.bind_bool(&v);
				// NaN compares unequal to zero, so it converts to true.
				p->set_control_value(-1, std::nanf(""));
				EXPECT_TRUE(v);
				// The expected word goes through the same translation, so the check holds in any
				// language. Typing is refused even for a word the provider could show.
				EXPECT_EQ(text_of(p), UTL_translate_string("True"));
				EXPECT_FALSE(p->set_text(-1, "False"));
				EXPECT_EQ(wc.bind_bool(&b_true)->get_control_detent_spacing(-1), 1.0f);
			}},
		{"limits: int as floats, bool 0 and 1, a float's read anew at every ask",
			[&] {
				// -1 is none of the values expected below, so a provider that left the limits
				// untouched would be noticed.
				float lo = -1, hi = -1;
				wc.bind_int(&i, -3, 9, {})->get_control_limits(-1, lo, hi);
				EXPECT_EQ(lo, -3.0f);
				EXPECT_EQ(hi, 9.0f);
				EXPECT_EQ(wc.bind_int(&i, 0, 1, {})->get_control_detent_spacing(-1), 1.0f);
				wc.bind_bool(&b_true)->get_control_limits(-1, lo, hi);
				EXPECT_EQ(lo, 0.0f);
				EXPECT_EQ(hi, 1.0f);
				float top = 10.0f, seen = 4.0f;
				// The limits come from a function, so raising top to 20 takes effect without
				// binding again.
				auto* p = wc.bind_float([&] { return seen; }, [&] { return std::make_pair(0.0f, top); }, 0, 1.0f, 0.0f);
				p->get_control_limits(-1, lo, hi);
				EXPECT_EQ(hi, 10.0f);
				top = 20.0f;
				p->get_control_limits(-1, lo, hi);
				EXPECT_EQ(hi, 20.0f);
				EXPECT_TRUE(p->is_control_enabled(-1));
				EXPECT_TRUE(p->can_edit(-1));
				EXPECT_EQ(text_of(p), "4");
			}},
		{"a float getter without setter: writes and texts change nothing and push nothing",
			[&] {
				float model = 7.0f;
				auto* p = wc.bind_float([&] { return model; }, 0.0f, 100.0f, 0, 1.0f, 0.0f);
				EXPECT_TRUE(p->data_model_changed_since_last_frame());
				p->set_control_value(-1, 50.0f);
				// The text is accepted with true although there is no setter to take it; the model
				// stays 7.
				EXPECT_TRUE(p->set_text(-1, "60"));
				EXPECT_EQ(p->get_control_value(-1), 7.0f);
				EXPECT_FALSE(p->data_model_changed_since_last_frame());
			}},
		{"description setters run after the pointer and see the converted value",
			[&] {
				std::vector<std::string> calls;
				int iv = 0;
				int_binding_desc id;
				id.value = &iv;
				// Records iv at the moment of the call, which proves the order: "5 after 5" means
				// the pointer had been written first. The 7.4 rounds to 7 and clamps to 5 before
				// either sees it.
				id.setter = [&](int v) { calls.push_back("int " + std::to_string(v) + " after " + std::to_string(iv)); };
				id.min = 0;
				id.max = 5;
				wc.bind_int(id)->set_control_value(-1, 7.4f);
				bool_binding_desc bd;
				bd.setter = [&](bool v) { calls.push_back(v ? "bool true" : "bool false"); };
				auto* b = wc.bind_bool(bd);
				b->set_control_value(-1, 2.0f);
				// The setter has run although the control reports itself disabled; being enabled
				// hangs on a value or an enabled binding, not on a setter.
				EXPECT_FALSE(b->is_control_enabled(-1)) << "no value and no enabled binding";
				EXPECT_FALSE(b->can_edit(-1));
				float_binding_desc fd;
				fd.setter = [&](float v) { calls.push_back("float " + std::to_string((int)v)); };
				fd.min = 0.0f;
				fd.max = 10.0f;
				fd.enabled = true;
				auto* f2 = wc.bind_float(fd);
				f2->set_control_value(-1, 30.0f);
				EXPECT_TRUE(f2->is_control_enabled(-1));
				EXPECT_EQ(calls, (std::vector<std::string>{"int 5 after 5", "bool true", "float 10"}));
			}},
		{"ratio from a getter reads a percentage and is read-only; a null ratio reads 0",
			[&] {
				float source = 0.4f;
				auto* p = wc.bind_ratio([&] { return source; });
				EXPECT_FLOAT_EQ(p->get_control_value(-1), 40.0f);
				EXPECT_EQ(text_of(p), "40%");
				p->set_control_value(-1, 90.0f);
				EXPECT_TRUE(p->set_text(-1, "90"));
				EXPECT_EQ(source, 0.4f);
				// An empty std::function would throw if called, so the provider has to test it
				// first and read 0.
				auto* empty = wc.bind_ratio(std::function<float()>());
				EXPECT_EQ(empty->get_control_value(-1), 0.0f);
				auto* none = wc.bind_ratio(static_cast<float*>(nullptr));
				EXPECT_EQ(none->get_control_value(-1), 0.0f);
				none->set_control_value(-1, 50.0f);
				EXPECT_EQ(none->get_control_value(-1), 0.0f);
			}},
	};
	for (const row& r2 : rows)
	{
		// Adds the row's name to every failure message inside the check, since the lambdas
		// themselves carry no name.
		SCOPED_TRACE(r2.what);
		r2.check();
	}
}

// The four alternatives of a bound value, and no alternative at all.
TEST(GuiBindingValues, EachAlternativeReadsAndCountsAsSet)
{
	std::string text = "typed";
	const std::string fixed = "fixed";
	float f = 1.5f;
	const float cf = 2.5f;
	const std::function<std::string()> getter = [] { return std::string("got"); };
	// By index: nothing, pointer, const pointer, getter, stored value, null pointer, empty getter.
	// The last two read as empty and count as not set, just like index 0.
	const data_binding_t<std::string> strings[] = {{}, {&text}, {&fixed}, {getter}, {"stored"},
		{static_cast<const std::string*>(nullptr)}, {std::function<std::string()>()}};
	const char* const read[] = {"", "typed", "fixed", "got", "stored", "", ""};
	const bool set[] = {false, true, true, true, true, false, false};
	for (int k = 0; k < 7; ++k)
	{
		EXPECT_EQ(strings[k].get(), read[k]) << k;
		EXPECT_EQ(strings[k].is_set(), set[k]) << k;
		EXPECT_EQ(strings[k].writable() != nullptr, k == 1) << "only a plain pointer writes, " << k;
	}
	const data_binding_t<float> floats[] = {{}, {&f}, {&cf}, {std::function<float()>([] { return 3.5f; })}, {4.5f},
		{static_cast<const float*>(nullptr)}};
	const float fread[] = {0.0f, 1.5f, 2.5f, 3.5f, 4.5f, 0.0f};
	for (int k = 0; k < 6; ++k)
	{
		EXPECT_EQ(floats[k].get(), fread[k]) << k;
		EXPECT_EQ(floats[k].is_set(), k >= 1 && k <= 4) << k;
	}
}

// A provider that answers only the change question keeps every default of the base.
TEST(GuiBindingValues, TheBaseDefaults)
{
	skv_test::bare_binding bare;
	// The base leaves limits and text as the caller had them, but it clears the list of markings;
	// the start values here tell the two behaviours apart.
	float lo = -7, hi = -7;
	bare.get_control_limits(3, lo, hi);
	EXPECT_EQ(lo, -7.0f);
	EXPECT_EQ(hi, -7.0f);
	bare.set_control_value(3, 9.0f);
	EXPECT_EQ(bare.get_control_value(3), 0.0f);
	EXPECT_TRUE(bare.is_control_enabled(3));
	EXPECT_EQ(bare.get_control_detent_spacing(3), 0.0f);
	std::vector<float> marks{1, 2};
	bare.get_custom_markings(3, marks);
	EXPECT_TRUE(marks.empty());
	std::string text = "kept";
	bare.get_text(3, text);
	EXPECT_EQ(text, "kept");
	EXPECT_FALSE(bare.set_text(3, "x"));
	EXPECT_TRUE(bare.can_edit(3));
	// Control and text subscribers share one list, heard in subscription order.
	std::vector<int> heard;
	struct order_ear : UTL_listener
	{
		order_ear(std::vector<int>& h, int n) : heard(h), n(n) {}
		void ReceiveMessage(long, long) override { heard.push_back(n); }
		std::vector<int>& heard;
		int n;
	} first(heard, 1), second(heard, 2);
	// Number 2 subscribes first and through the text side. Two separate lists with controls served
	// first would give 1, 2 instead.
	bare.text_subscribe(0, &second, 0, 0);
	bare.control_subscribe(0, &first, 0, 0);
	bare.notify_subscribers();
	EXPECT_EQ(heard, (std::vector<int>{2, 1}));
}

TEST_F(GuiBindings, PollPushesOnlyChangesWhileVisible)
{
	binding_ear ear;
	int v = 1;
	float nan_value = std::nanf("");
	auto* p = wc.bind_int(&v, 0, 10, {});
	// The same ear is on both sides, so each push below counts 2.
	p->control_subscribe(-1, &ear, 1, 0);
	p->text_subscribe(-1, &ear, 2, 0);
	EXPECT_EQ(poll(ear), 2) << "first poll pushes to both subscribers";
	EXPECT_EQ(poll(ear), 0);
	// The provider takes its own write as already known, so the next poll sees no difference.
	// Setting v directly goes past the provider and is pushed.
	p->set_control_value(-1, 3.0f);
	EXPECT_EQ(poll(ear), 0) << "a widget's own edit is not echoed";
	v = 4;
	EXPECT_EQ(poll(ear), 2);

	auto* n = wc.bind_float(&nan_value, 0.0f, 1.0f, 1, 1.0f, 0.0f);
	binding_ear nan_ear;
	n->control_subscribe(-1, &nan_ear, 1, 0);
	// NaN is unequal even to itself, so comparing it with the last value always reports a change.
	EXPECT_EQ(poll(nan_ear), 1);
	EXPECT_EQ(poll(nan_ear), 1) << "NaN is pushed every poll";

	// Hidden: zero width, zero height, opacity at the threshold; catches up when shown.
	v = 5;
	// The change to 5 is still waiting here. A hidden poll must not mark it as seen, or the last
	// check, which expects both pushes once the root is opaque again, would get 0.
	const int hidden[][4] = {{0, 0, 0, 50}, {0, 0, 100, 0}};
	for (const auto& b : hidden)
	{
		root->set_bounds(b);
		EXPECT_EQ(poll(ear), 0);
	}
	root->set_bounds(0, 0, 100, 50);
	root->set_opacity(0.001f);
	EXPECT_EQ(poll(ear), 0);
	root->set_opacity(1.0f);
	EXPECT_EQ(poll(ear), 2);
}

// A controls provider holding one value, logging what it is passed.
struct detent_model : gui_controls_provider
{
	float value = 0.0f;
	std::vector<float> passed;
	void get_control_limits(int, float& a, float& b) override { a = 0, b = 100; }
	float get_control_value(int) override { return value; }
	// Logs without storing, so value stays as the test set it. A wrapper that shows anything else
	// must be holding that value itself.
	void set_control_value(int, float x) override { passed.push_back(x); }
	bool is_control_enabled(int) override { return true; }
	void begin_control_edit(int) override {}
	void end_control_edit(int) override {}
	float get_control_detent_spacing(int) override { return 0; }
	void get_custom_markings(int, std::vector<float>& out) override { out.clear(); }
	void control_subscribe(int, UTL_listener*, long, long) override { ++subscriptions; }
	int subscriptions = 0;
};

TEST_F(GuiBindings, DetentWrapper)
{
	struct row
	{
		float model, x;
		float shown;
		std::vector<float> passed;
	};
	// Spacing 10, snap distance 1. 23 is 3 from a detent, so it shows freely, but as it is more
	// than 1 from the model the nearest detent, 20, is passed. 20.5 snaps to 20, where the model
	// already is. 29.5 snaps to 30 and passes it.
	const row rows[] = {
		{20, 23.0f, 23.0f, {20}},
		{20, 20.5f, 20.0f, {}},
		{20, 29.5f, 30.0f, {30}},
		{21, 21.5f, 21.5f, {}},  // free, and within 1.0 of the model: nothing to pass
	};
	for (const row& r : rows)
	{
		detent_model m;
		m.value = r.model;
		gui_detent_slider_provider_wrapper w(&m, 10.0f, 1.0f);
		// Only during an edit does the wrapper show its own value; without this call the model's
		// would be read back.
		w.begin_control_edit(-1);
		w.set_control_value(-1, r.x);
		EXPECT_EQ(w.get_control_value(-1), r.shown) << r.x;
		EXPECT_EQ(m.passed, r.passed) << r.x;
	}
	detent_model m;
	m.value = 30;
	gui_detent_slider_provider_wrapper w(&m, 10.0f, 1.0f);
	w.begin_control_edit(-1);
	w.set_control_value(-1, 23.0f);
	m.passed.clear();
	// Ending the edit settles on the detent nearest to 23, which is 20. The model only logs it and
	// still reads 30.
	w.end_control_edit(-1);
	EXPECT_EQ(w.get_control_value(-1), 30.0f) << "not editing: reads the model again";
	EXPECT_EQ(m.passed, (std::vector<float>{20}));

	// No snapping without a positive spacing, and no hang on odd input.
	detent_model free_model;
	gui_detent_slider_provider_wrapper none(&free_model, 0.0f, 0.0f);
	none.set_control_value(-1, 7.25f);
	// Only has to return; what is passed on for infinity is left open.
	none.set_control_value(-1, std::numeric_limits<float>::infinity());
	EXPECT_EQ(free_model.passed[0], 7.25f);
	// Limits, enabling and subscriptions are the wrapped model's.
	binding_ear ear;
	none.control_subscribe(4, &ear, 0, 0);
	EXPECT_EQ(free_model.subscriptions, 1);
	float lo = -1, hi = -1;
	none.get_control_limits(4, lo, hi);
	EXPECT_EQ(hi, 100.0f);
	EXPECT_TRUE(none.is_control_enabled(4));
}

TEST_F(GuiBindings, CommandBindings)
{
	skv_test::cmnd_log log;
	cmnd.add_cmnd_observer(&log);
	gui_command_provider* c = wc.bind_command(cmnd_scrshot);
	EXPECT_TRUE(c->is_cmnd_btn_enabled(7));
	c->btn_command_received(-1);
	// The log is a local, so it must be taken off the list before it goes out of scope.
	cmnd.remove_cmnd_observer(&log);
	// One click sends the whole life of a command: press, hold, release, in that order.
	EXPECT_EQ(log.seen, (std::vector<std::string>{"press 2", "hold 2", "release 2"}));

	int sent = 0;
	bool on = false;
	gui_command_provider* card = wc.bind_command(UTL_postcard([&] { ++sent; }), [&] { return on; });
	EXPECT_FALSE(card->is_cmnd_btn_enabled(-1));
	// The provider sends although its test answers false; the test only tells the button how to
	// present itself.
	card->btn_command_received(-1);
	EXPECT_EQ(sent, 1);
	EXPECT_TRUE(wc.bind_command(UTL_postcard(), {})->is_cmnd_btn_enabled(-1)) << "empty test answers true";
	EXPECT_TRUE(wc.bind_command(UTL_postcard())->is_cmnd_btn_enabled(-1)) << "without a test the button is enabled";

	gui_simple_text_provider t("fixed");
	// Answers true but throws the text away; can_edit is what tells a widget that the text is
	// fixed.
	EXPECT_TRUE(t.set_text(-1, "x"));
	EXPECT_EQ(text_of(&t), "fixed");
	EXPECT_FALSE(t.can_edit(-1));
}

} // namespace
