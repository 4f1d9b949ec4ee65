#pragma once
// A controller that shows a stack of sub-controllers one at a time in a transition container of
// its own tree: a push animates forward, a pop animates back with the reverse of the push's
// transition. The top controller is a child controller; those below it are inactive, off the
// widget tree once covered, and owned by the stack. The navigation stack takes only pages, which
// answer Return and Escape with their done, dismiss or back actions.
#include <functional>
#include <string>
#include <vector>

#include "core/GUI/gui_transition_container.h"
#include "core/GUI/gui_widget_controller.h"

class gui_stack_widget_controller : public gui_widget_controller
{
public:
	gui_stack_widget_controller(std::string name, int container_id);
	// Halts the transition; the controllers below the top join the deletion list; the top goes
	// with the child controllers.
	~gui_stack_widget_controller() override;

	gui_commander* get_default_focus_target() override;

	virtual void push_sub_widget_controller(gui_widget_controller* controller, const xon_info_t& info);
	// The controller is the top; it belongs to the caller again.
	virtual void pop_sub_widget_controller(gui_widget_controller* controller);
	// The same, and the controller joins the deletion list; it lives until it has animated out.
	virtual void pop_delete_sub_widget_controller(gui_widget_controller* controller);

	void lock_transition();
	void unlock_transition();
	bool contains(const gui_widget_controller* controller) const;
	gui_widget_controller* top() const { return m_stack.empty() ? nullptr : m_stack.back(); }
	int depth() const { return (int)m_stack.size(); }
	gui_transition_container* find_container();

	// A pop's completion: lets the popped controller's deletion go ahead.
	static void delete_cb(gui_xon_content content);

protected:
	void internal_pop_sub_widget_controller(gui_widget_controller* controller, bool del);

private:
	int m_container_id;
	std::vector<gui_widget_controller*> m_stack;
	std::vector<xon_info_t> m_reverse;
};

// A layout controller whose subclasses host sub-screens of their own.
class gui_layout_widget_controller_with_subscreens : public gui_layout_widget_controller
{
public:
	using gui_layout_widget_controller::gui_layout_widget_controller;
	virtual std::vector<gui_widget_controller*> get_subscreens() = 0;
};

class gui_abstract_nav_page : public gui_layout_widget_controller_with_subscreens
{
public:
	gui_abstract_nav_page(std::string nav_name, std::string debug_name, std::string help_url, bool has_done,
		bool has_dismiss, bool decoration);

	bool handle_keyboard_input(int char_code, int virtual_key, int flags) override;

	virtual bool wants_decoration() const { return m_decoration; }
	virtual std::string get_nav_name() const { return m_nav_name; }
	virtual std::string get_help_url() const { return m_help_url; }
	virtual bool has_done_btn() const { return m_has_done; }
	virtual bool done_btn_is_enabled() const { return true; }
	virtual std::string get_done_button_text() const;
	virtual bool has_dismiss_btn() const { return m_has_dismiss; }
	virtual std::string get_dismiss_button_text() const;
	virtual std::string get_back_button_text() const { return m_nav_name; }
	virtual void got_done_btn_click() {}
	virtual void got_back_btn_click() = 0;
	virtual void got_dismiss_btn_click() {}

	const std::string& get_debug_name() const { return m_debug_name; }

private:
	std::string m_nav_name;
	std::string m_help_url;
	bool m_has_done;
	bool m_has_dismiss;
	bool m_decoration;
};

class gui_nav_stack_widget_controller : public gui_stack_widget_controller
{
public:
	using gui_stack_widget_controller::gui_stack_widget_controller;

	// A navigation stack takes only pages: these do nothing.
	void push_sub_widget_controller(gui_widget_controller*, const xon_info_t&) override {}
	void pop_sub_widget_controller(gui_widget_controller*) override {}
	void pop_delete_sub_widget_controller(gui_widget_controller*) override {}

	void push_sub_widget_controller(gui_abstract_nav_page* page, xon_info_t info);
	void pop_sub_widget_controller(gui_abstract_nav_page* page);
	void pop_delete_sub_widget_controller(gui_abstract_nav_page* page);
	const std::vector<gui_abstract_nav_page*>& get_stack_pages() const { return m_pages; }

private:
	std::vector<gui_abstract_nav_page*> m_pages;
};

// A stack whose tree is the transition container (id 0) alone and whose first page comes from
// the factory.
class gui_simple_stack_wc : public gui_stack_widget_controller
{
public:
	explicit gui_simple_stack_wc(const std::function<gui_widget_controller*(gui_simple_stack_wc*)>& first_page);
};
