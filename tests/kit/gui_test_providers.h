#pragma once
// Providers with settable answers, for drawing and driving widgets in tests.
#include <string>

#include "core/GUI/gui_bindings.h"
#include "core/GUI/gui_scrollbar.h"
#include "core/GUI/gui_text_provider.h"

namespace skv_test {

class test_scroll_provider : public gui_scrollbar_provider
{
public:
	float page = 0, value = 0, range = 0;
	float get_page(int) override { return page; }
	float get_value(int) override { return value; }
	void set_value(int, float v) override { value = v; }
	float get_range(int) override { return range; }
};

// Read-only to the widget; set_text still takes the text and counts as done.
class test_text_provider : public gui_text_provider
{
public:
	std::string text;
	int subscriptions = 0;
	void get_text(int, std::string& out) override { out = text; }
	bool set_text(int, const std::string& t) override
	{
		text = t;
		return true;
	}
	bool can_edit(int) override { return false; }
	void text_subscribe(int, UTL_listener*, long, long) override { ++subscriptions; }
};

// A binding with only the base class's answers: nothing changes, nothing is stored.
struct bare_binding : abstract_2_way_binding_provider
{
	bare_binding() : abstract_2_way_binding_provider(nullptr) {}
	bool data_model_changed_since_last_frame() override { return false; }
};

} // namespace skv_test
