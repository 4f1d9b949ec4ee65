/*
 * Joins a provider's search text to a read-only box and to a popup in which the text is edited.
 * The provider is the popup's model, and the box reads the same text through an adapter that
 * refuses writes. A click on the box or focus on the bar opens the popup, whose messages come back
 * to ReceiveMessage and close it. Setting the text runs the change callback, which sends each
 * subscriber its card.
 */
#include "core/GUI/gui_suggestible_search.h"

#include "core/GUI/gui_builder.h"
#include "core/GUI/gui_dropdown_builder.h"
#include "core/GUI/gui_filtered_dropdown.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/GUI/gui_search_box.h"

// ---- provider ----

gui_suggestible_search_provider::gui_suggestible_search_provider()
	: gui_simple_filtered_dropdown_provider([this] { notify_text_subscribers(); })
{
}

bool gui_suggestible_search_provider::set_text(int, const std::string& text)
{
	// Stored before the callback runs, so a subscriber that reads the text when told gets the new
	// one.
	m_search_text = text;
	run_change_callback();
	return true;
}

void gui_suggestible_search_provider::text_subscribe(int, UTL_listener* listener, long msg, long param)
{
	m_subscribers.emplace_back(listener, msg, param);
}

void gui_suggestible_search_provider::notify_text_subscribers()
{
	// A copy: a subscriber may subscribe more while it is told.
	const llvm::SmallVector<UTL_postcard, 8> cards(m_subscribers.begin(), m_subscribers.end());
	for (UTL_postcard card : cards)
		card.send();
}

// ---- bar ----

gui_suggestible_search_bar::gui_suggestible_search_bar(int id, const std::string& popup_image,
	gui_suggestible_search_provider* provider, gui_widget* parent, const gui_font_style_info& style,
	gui_provider_memory memory)
	: gui_focus_subgroup(id, parent, "focus_res_search_box.png", true), m_provider(provider), m_style(style),
	  m_popup_image(popup_image), m_memory(memory), m_adapter(new gui_stupid_read_only_text_adapter(provider))
{
	m_box = new gui_search_box(0, m_adapter, style.main_font, this, 1, 0, UTL_postcard(),
		make_postcard(msg_cancel, 0));
	m_box->set_on_edit_text_clicked([this] { create_dropdown(); });
}

gui_suggestible_search_bar::~gui_suggestible_search_bar()
{
	// Users go before what they use: the popup has the provider as its model, the box reads the
	// adapter, and the adapter forwards to the provider.
	close_dropdown();
	// The box reads the adapter until it goes.
	if (m_box)
	{
		delete m_box;
		m_box = nullptr;
	}
	delete m_adapter;
	if (m_memory == gui_provider_owned)
		delete m_provider;
}

void gui_suggestible_search_bar::draw(OGL_draw_context* ctx, const int* bounds, const int* visible)
{
	// Drawn only when the bar itself has the focus, not when something inside it has.
	if (get_command_focus() == this)
		gui_focus_subgroup::draw(ctx, bounds, visible);
}

void gui_suggestible_search_bar::create_dropdown()
{
	if (m_dropdown || !g_window_mgr)
		return;
	auto* popup = new filtered_dropdown_widget_controller(get_id(), this, m_popup_image, m_provider,
		make_postcard(msg_item_chosen, 0), make_postcard(msg_dismissed, 0), dropdown_over,
		popup_width_at_least_anchor, dropdown_filterable, make_postcard(msg_dismissed, 0));
	// Recorded before the window opens, so a focus change during opening finds it and does not
	// create a second popup.
	m_dropdown = popup;
	popup_modal_transparent_window(popup, this);
}

void gui_suggestible_search_bar::close_dropdown()
{
	if (!m_dropdown)
		return;
	gui_widget_controller* popup = m_dropdown;
	// Cleared before the window is destroyed, so a message sent during the teardown finds no popup
	// and cannot commit or close again.
	m_dropdown = nullptr;
	g_window_mgr->destroy_window(popup, 1);
}

void gui_suggestible_search_bar::destroy_dropdown(int close_reason)
{
	if (!m_dropdown)
		return;
	if (close_reason == 1 && m_provider)
		m_provider->on_search_committed(get_id());
	close_dropdown();
}

void gui_suggestible_search_bar::ReceiveMessage(long msg, long)
{
	// Cancel empties the search text even when no popup is open; an open one is then closed below
	// without a commit.
	if (msg == msg_cancel && m_provider)
	{
		m_provider->set_filtered_dropdown_search_text(get_id(), std::string());
	}
	if (!m_dropdown)
		return;
	if (msg == msg_dismissed && m_provider)
		m_provider->on_search_committed(get_id());
	close_dropdown();
}

void gui_suggestible_search_bar::on_gui_focus_changed(gui_commander*, gui_commander* new_focus)
{
	if (new_focus == this && !m_dropdown)
		create_dropdown();
}

// ---- builder ----

void gui_builder::ADD_suggestible_search(gui_suggestible_search_provider* p, gui_provider_memory m,
	gui_dropdown_positioning)
{
	ADD_custom_widget(new gui_suggestible_search_bar(-1, "dropdown_expanded_bottom.png", p, nullptr,
		gui_dropdown_label_style(), m));
}
