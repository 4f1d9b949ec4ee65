/*
 * Filters a dropdown's options by the typed text and carries the user's pick back through
 * callbacks. An edit enters at the adapter's set_text, which stores the text in the provider under
 * the adapter's own id and then sends the postcards subscribed under the caller's id. Matches are
 * built from the stored text when asked for, and their ids index the full option list, so a pick
 * stays valid under whatever filter is set.
 */
#include "core/GUI/gui_dropdown_providers.h"

#include <algorithm>

#include "core/types/hl_string.h"

bool gui_filtered_dropdown_provider::item_t::lexicographical_compare(const item_t& other) const
{
	// Bytes compare as signed, so non-ASCII UTF-8 sorts before ASCII: the first byte of "é" is
	// -61, below 'a' at 97.
	return std::lexicographical_compare(text.begin(), text.end(), other.text.begin(), other.text.end(),
		[](char a, char b) { return (signed char)a < (signed char)b; });
}

filtered_dropdown_text_adapter* gui_filtered_dropdown_provider::make_search_text_adapter(int id)
{
	// The adapter keeps a plain pointer to this provider, which must therefore outlive it.
	return new filtered_dropdown_text_adapter(this, id);
}

int index_of(const gui_filtered_dropdown_provider::item_t& item,
	const std::vector<gui_filtered_dropdown_provider::item_t>& items)
{
	return (int)(std::find(items.begin(), items.end(), item) - items.begin());
}

void gui_simple_filtered_dropdown_provider::set_filtered_dropdown_search_text(int, const std::string& text)
{
	m_search_text = text;
	if (m_on_change)
		m_on_change();
}

gui_fixed_options_dropdown::gui_fixed_options_dropdown(std::vector<std::string> options,
	std::function<std::string()>&& getter, std::function<void(const std::string&)>&& setter)
	: m_options(std::move(options)), m_getter(std::move(getter)), m_setter(std::move(setter))
{
}

std::vector<gui_filtered_dropdown_provider::item_t> gui_fixed_options_dropdown::make_items(
	const std::vector<std::string>& options, const std::string& text)
{
	std::vector<item_t> out;
	// With Red, Green and Blue, the text "re" yields ids 0 and 1.
	for (size_t i = 0; i < options.size(); ++i)
		if (text.empty() || icontains(options[i], text))
			out.push_back({(int)i, options[i]});
	return out;
}

gui_filtered_dropdown_provider::item_t gui_fixed_options_dropdown::get_filtered_dropdown_selection(int)
{
	const std::string s = m_getter ? m_getter() : std::string();
	const auto it = std::find(m_options.begin(), m_options.end(), s);
	return {(int)(it - m_options.begin()), s};
}

void gui_fixed_options_dropdown::set_filtered_dropdown_selection(int, const item_t& item)
{
	// This also turns away the selection returned for a value outside the list, whose id equals
	// the option count.
	if (item.id < 0 || item.id >= (int)m_options.size() || !m_setter)
		return;
	m_setter(m_options[item.id]);
}

void filtered_dropdown_text_adapter::get_text(int, std::string& out)
{
	out = m_provider->get_filtered_dropdown_search_text(m_id);
}

bool filtered_dropdown_text_adapter::set_text(int id, const std::string& text)
{
	m_provider->set_filtered_dropdown_search_text(m_id, text);
	auto it = m_subscriptions.find(id);
	if (it != m_subscriptions.end())
	{
		// A copy: a receiver may subscribe more.
		const llvm::SmallVector<UTL_postcard, 1> cards = it->second;
		for (UTL_postcard card : cards)
			card.send();
	}
	return true;
}

void filtered_dropdown_text_adapter::text_subscribe(int id, UTL_listener* listener, long msg, long param)
{
	m_subscriptions[id].emplace_back(listener, msg, param);
}
