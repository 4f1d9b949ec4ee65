#pragma once
// Ready-made filtered-dropdown providers: one that keeps the typed search text, one that filters
// a fixed list of strings (the program's filtering rule), and the text adapter through which a
// popup's filter field edits the search text.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <llvm/ADT/SmallVector.h>

#include "core/GUI/gui_providers.h"
#include "core/GUI/gui_text_provider.h"
#include "core/thread/UTL_message.h"

// The index of the first entry with the same id and text, or the entry count.
int index_of(const gui_filtered_dropdown_provider::item_t& item,
	const std::vector<gui_filtered_dropdown_provider::item_t>& items);

// Keeps one search text for every id.
class gui_simple_filtered_dropdown_provider : public gui_filtered_dropdown_provider
{
public:
	explicit gui_simple_filtered_dropdown_provider(std::function<void()> on_change = [] {})
		: m_on_change(std::move(on_change))
	{
	}
	~gui_simple_filtered_dropdown_provider() override = default;

	std::string get_filtered_dropdown_search_text(int) override { return m_search_text; }
	// Stores the text, then calls the change callback.
	void set_filtered_dropdown_search_text(int, const std::string& text) override;

protected:
	std::string m_search_text;
	std::function<void()> m_on_change;
};

// Filters a fixed list of options; an entry's id is the option's index. Every id is answered alike.
class gui_fixed_options_dropdown : public gui_simple_filtered_dropdown_provider
{
public:
	gui_fixed_options_dropdown(std::vector<std::string> options, std::function<std::string()>&& getter,
		std::function<void(const std::string&)>&& setter);
	~gui_fixed_options_dropdown() override = default;

	std::vector<item_t> get_filtered_dropdown_matches(int) override { return make_items(m_options, m_search_text); }
	// (index of the getter's value, value), the index being the option count when it is none.
	item_t get_filtered_dropdown_selection(int) override;
	// An entry whose id is not an option's index is ignored.
	void set_filtered_dropdown_selection(int, const item_t& item) override;

	// The options containing text (ASCII letters fold), in their order, each with its index.
	static std::vector<item_t> make_items(const std::vector<std::string>& options, const std::string& text);

private:
	std::vector<std::string> m_options;
	std::function<std::string()> m_getter;
	std::function<void(const std::string&)> m_setter;
};

// The search text of one id of a dropdown provider as a text provider (the popup's filter field).
class filtered_dropdown_text_adapter : public gui_text_provider
{
public:
	filtered_dropdown_text_adapter(gui_filtered_dropdown_provider* provider, int id) : m_provider(provider), m_id(id) {}
	~filtered_dropdown_text_adapter() override = default;

	// The adapter's own id's text, whatever id is asked.
	void get_text(int, std::string& out) override;
	// Writes the adapter's own id's text, then notifies the postcards subscribed under id.
	bool set_text(int id, const std::string& text) override;
	bool can_edit(int) override { return true; }
	void text_subscribe(int id, UTL_listener* listener, long msg, long param) override;

private:
	gui_filtered_dropdown_provider* m_provider;
	std::map<int, llvm::SmallVector<UTL_postcard, 1>> m_subscriptions;
	int m_id;
};
