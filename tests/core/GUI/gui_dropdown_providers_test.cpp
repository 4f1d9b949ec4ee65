// The filtered-dropdown providers: the fixed options' filtering rule and selection round trip,
// the simple provider's search text and the text adapter's subscriptions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/GUI/gui_dropdown_providers.h"

namespace {

using dpv_item = gui_filtered_dropdown_provider::item_t;

TEST(DropdownProviders, FixedOptionsFilterInOrderFoldingAsciiOnly)
{
	// "beta" appears twice to show that equal options stay separate entries, and the two umlauts
	// are the upper and lower case of one letter.
	const std::vector<std::string> options = {"Alpha", "beta", "alphabet", "\xc3\x84rger", "\xc3\xa4ther", "beta"};
	struct dpv_case
	{
		const char* text;
		std::vector<dpv_item> want;
	};
	// Each id is the index into options, not the position among the matches, so "ALPHA" gives 0
	// and 2. The text may match anywhere in an option: "Bet" also finds "alphabet".
	const dpv_case cases[] = {
		{"ALPHA", {{0, "Alpha"}, {2, "alphabet"}}},
		{"", {{0, "Alpha"}, {1, "beta"}, {2, "alphabet"}, {3, "\xc3\x84rger"}, {4, "\xc3\xa4ther"}, {5, "beta"}}},
		{"Bet", {{1, "beta"}, {2, "alphabet"}, {5, "beta"}}},
		{"\xc3\x84", {{3, "\xc3\x84rger"}}},  // a letter outside ASCII matches its own case only
		{"zzz", {}},
	};
	for (const dpv_case& c : cases)
		EXPECT_EQ(gui_fixed_options_dropdown::make_items(options, c.text), c.want) << c.text;

	std::string value = "beta";
	// The selection lives in value and is reached through the two callbacks, so assigning value
	// directly changes what the dropdown reports.
	gui_fixed_options_dropdown dd(options, [&] { return value; }, [&](const std::string& s) { value = s; });
	dd.set_filtered_dropdown_search_text(3, "alp");
	EXPECT_EQ(dd.get_filtered_dropdown_search_text(99), "alp") << "one text for every id";
	EXPECT_EQ(dd.get_filtered_dropdown_matches(7), (std::vector<dpv_item>{{0, "Alpha"}, {2, "alphabet"}}));
	EXPECT_EQ(dd.get_filtered_dropdown_selection(0), (dpv_item{1, "beta"})) << "the first equal option";
	value = "gamma";
	EXPECT_EQ(dd.get_filtered_dropdown_selection(0), (dpv_item{6, "gamma"})) << "not an option: (count, value)";

	dd.set_filtered_dropdown_selection(0, {2, "whatever"});
	EXPECT_EQ(value, "alphabet") << "the option at the entry's id";
	// 6 is the id handed out above for a value that is not an option; writing such an entry back
	// leaves the value as it was, as does any other id outside 0 to 5.
	for (int bad : {6, 60, -1})
	{
		dd.set_filtered_dropdown_selection(0, {bad, "x"});
		EXPECT_EQ(value, "alphabet") << bad;
	}
	EXPECT_TRUE(dd.is_dropdown_enabled(0));
}

TEST(DropdownProviders, ItemsCompareAndFind)
{
	const std::vector<dpv_item> items = {{0, "a"}, {1, "b"}, {1, "a"}};
	// Both id and title have to match: {0, "a"} and {1, "b"} are passed over. An item that is not
	// found gives the size of the list, 3.
	EXPECT_EQ(index_of(dpv_item{1, "a"}, items), 2);
	EXPECT_EQ(index_of(dpv_item{2, "a"}, items), 3);
	EXPECT_TRUE((dpv_item{0, "ab"}).lexicographical_compare({0, "b"}));
	EXPECT_TRUE((dpv_item{0, "a"}).lexicographical_compare({0, "ab"})) << "a proper prefix first";
	EXPECT_FALSE((dpv_item{0, "ab"}).lexicographical_compare({0, "ab"}));
	// Taken as a signed byte, 0xc3 is -61, which is below 'a' at 97.
	EXPECT_TRUE((dpv_item{0, "\xc3\xa4"}).lexicographical_compare({0, "a"})) << "high bytes sort first";
}

// Records the ids it is asked with.
class dpv_recording_provider : public gui_simple_filtered_dropdown_provider
{
public:
	using gui_simple_filtered_dropdown_provider::gui_simple_filtered_dropdown_provider;
	std::vector<int> text_ids;
	std::vector<item_t> get_filtered_dropdown_matches(int) override { return {}; }
	item_t get_filtered_dropdown_selection(int) override { return {}; }
	void set_filtered_dropdown_selection(int, const item_t&) override {}
	// Hands the call on to the base class after noting the id, so the text is still stored and the
	// change callback still runs.
	void set_filtered_dropdown_search_text(int id, const std::string& t) override
	{
		text_ids.push_back(id);
		gui_simple_filtered_dropdown_provider::set_filtered_dropdown_search_text(id, t);
	}
};

struct dpv_listener : UTL_listener
{
	// Not owned. The listeners and the provider's callback write to the same log, which makes
	// their order relative to each other visible.
	std::vector<std::string>* log;
	std::string name;
	void ReceiveMessage(long msg, long param) override
	{
		log->push_back(name + " " + std::to_string(msg) + " " + std::to_string(param));
	}
};

TEST(DropdownProviders, AdapterWritesItsOwnIdAndNotifiesTheAskedId)
{
	std::vector<std::string> log;
	dpv_recording_provider p([&] { log.push_back("changed"); });
	filtered_dropdown_text_adapter* a = p.make_search_text_adapter(9);
	dpv_listener l1, l2, other;
	l1.log = l2.log = other.log = &log;
	l1.name = "first";
	l2.name = "second";
	other.name = "other";
	// The last two numbers come back as msg and param, so each log line tells which subscription
	// fired.
	a->text_subscribe(5, &l1, 1, 2);
	a->text_subscribe(6, &other, 3, 4);
	a->text_subscribe(5, &l2, 5, 6);

	// Two ids are in play: the provider is written with 9, the id the adapter was made for, while
	// the listeners are chosen by the 5 passed here. The one subscribed under 6 hears nothing.
	EXPECT_TRUE(a->set_text(5, "ha"));
	EXPECT_EQ(p.text_ids, (std::vector<int>{9}));
	// The provider's own callback runs first, then the listeners in the order they subscribed.
	EXPECT_EQ(log, (std::vector<std::string>{"changed", "first 1 2", "second 5 6"}));
	std::string out;
	a->get_text(123, out);
	EXPECT_EQ(out, "ha");
	EXPECT_TRUE(a->can_edit(0));
	// The adapter belongs to the caller of make_search_text_adapter.
	delete a;
}

} // namespace
