#pragma once
// A search box that shows the current search text read-only and opens a filtered suggestion
// dropdown in which the user types and picks. The provider is both the dropdown's model and the
// box's text source.
#include <functional>
#include <string>

#include <llvm/ADT/SmallVector.h>

#include "core/GUI/gui_commander.h"
#include "core/GUI/gui_dropdown_providers.h"
#include "core/GUI/gui_focus_map.h"
#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_text_provider.h"
#include "core/thread/UTL_message.h"

class gui_search_box;
class gui_widget_controller;

// Who deletes a provider handed to a control.
typedef int gui_provider_memory;
enum : gui_provider_memory
{
	gui_provider_not_owned = 0,
	gui_provider_owned = 1,  // the control deletes it
};

class gui_suggestible_search_provider : public gui_simple_filtered_dropdown_provider, public gui_text_provider
{
public:
	gui_suggestible_search_provider();
	~gui_suggestible_search_provider() override = default;

	// No selection is ever shown.
	item_t get_filtered_dropdown_selection(int) override { return {-1, {}}; }
	// Passes the choice to on_item_chosen.
	void set_filtered_dropdown_selection(int id, const item_t& item) override { on_item_chosen(id, item); }
	bool is_dropdown_enabled(int) override { return true; }
	virtual void on_search_committed(int id) = 0;
	virtual void on_item_chosen(int id, const item_t& item) = 0;

	void get_text(int, std::string& out) override { out = m_search_text; }
	// Stores the text and tells the subscribers.
	bool set_text(int id, const std::string& text) override;
	bool can_edit(int) override { return true; }
	void text_subscribe(int id, UTL_listener* listener, long msg, long param) override;

	// Every subscriber, in the order they subscribed.
	void notify_text_subscribers();
	void run_change_callback() { m_on_change(); }

private:
	llvm::SmallVector<UTL_postcard, 8> m_subscribers;
};

// The read-only view of another text provider (not owned): reads and subscriptions pass through,
// writes do nothing, editing is never allowed.
class gui_stupid_read_only_text_adapter : public gui_text_provider
{
public:
	explicit gui_stupid_read_only_text_adapter(gui_text_provider* inner) : m_inner(inner) {}
	~gui_stupid_read_only_text_adapter() override = default;
	void get_text(int id, std::string& out) override { m_inner->get_text(id, out); }
	bool set_text(int, const std::string&) override { return false; }
	bool can_edit(int) override { return false; }
	void text_subscribe(int id, UTL_listener* listener, long msg, long param) override
	{
		m_inner->text_subscribe(id, listener, msg, param);
	}

private:
	gui_text_provider* m_inner;
};

class gui_suggestible_search_bar : public gui_focus_subgroup, public UTL_listener, public gui_focus_listener
{
public:
	enum : long
	{
		msg_item_chosen = 0,
		msg_dismissed = 1,  // also Return in the filter field
		msg_cancel = 2,
	};

	gui_suggestible_search_bar(int id, const std::string& popup_image, gui_suggestible_search_provider* provider,
		gui_widget* parent, const gui_font_style_info& style, gui_provider_memory memory);
	// Closes an open dropdown and deletes an owned provider.
	~gui_suggestible_search_bar() override;

	void draw(OGL_draw_context* ctx, const int* bounds, const int* visible) override;
	void ReceiveMessage(long msg, long param) override;
	void on_gui_focus_changed(gui_commander* old_focus, gui_commander* new_focus) override;

	void create_dropdown();
	// Reason 1 commits the search first.
	void destroy_dropdown(int close_reason);
	bool is_popup_active() const { return m_dropdown != nullptr; }

	gui_widget_controller* get_dropdown() const { return m_dropdown; }
	gui_search_box* get_search_box() const { return m_box; }
	gui_suggestible_search_provider* get_provider() const { return m_provider; }
	gui_provider_memory get_provider_memory() const { return m_memory; }
	const std::string& get_popup_image() const { return m_popup_image; }
	const gui_font_style_info& get_style() const { return m_style; }

private:
	void close_dropdown();

	gui_widget_controller* m_dropdown = nullptr;
	gui_suggestible_search_provider* m_provider;
	gui_font_style_info m_style;
	std::string m_popup_image;
	gui_provider_memory m_memory;
	gui_stupid_read_only_text_adapter* m_adapter;
	gui_search_box* m_box = nullptr;
};
