#pragma once
// What the UI test commands need of the GUI: searches over the live widget and controller trees,
// presses and releases of widgets, pointer events through the dispatcher and the facts the checks
// report. The GUI installs its implementation at start-up; without one every search finds nothing
// and every action does nothing.
#include <string>
#include <utility>
#include <vector>

#include <llvm/ADT/SmallVector.h>

class gui_widget;

// A widget reference that turns null when the widget is destroyed. Every widget's destructor
// calls widget_destroyed, so a command that holds a widget across frames never reaches a dead
// one. Main thread only.
class cli_widget_ref
{
public:
	cli_widget_ref() { link(); }
	explicit cli_widget_ref(gui_widget* w) : m_widget(w) { link(); }
	cli_widget_ref(const cli_widget_ref& o) : m_widget(o.m_widget) { link(); }
	cli_widget_ref& operator=(const cli_widget_ref& o)
	{
		m_widget = o.m_widget;
		return *this;
	}
	~cli_widget_ref() { unlink(); }

	gui_widget* get() const { return m_widget; }
	explicit operator bool() const { return m_widget != nullptr; }
	void reset() { m_widget = nullptr; }

	static void widget_destroyed(gui_widget* w)
	{
		if (s_head)
			forget(w);
	}

private:
	void link();
	void unlink();
	static void forget(gui_widget* w);

	gui_widget* m_widget = nullptr;
	cli_widget_ref* m_prev = nullptr;
	cli_widget_ref* m_next = nullptr;
	static inline cli_widget_ref* s_head = nullptr;
};

// Where a screen (the first widget controller of a debug name) stands: whether a floating window
// holds it or one of its parent controllers, and that window's state.
struct cli_screen_state
{
	bool in_hierarchy = false;
	bool visible = false;
	bool popped_out = false;
};

class cli_ui_widgets
{
public:
	virtual ~cli_ui_widgets() = default;

	// Visible widgets by text, best matches first (see get_widgets_by_text).
	virtual void get_widgets_by_text(const std::string& text, const std::string& scope,
		llvm::SmallVectorImpl<gui_widget*>& out) = 0;
	// Visible toggle buttons whose text contains text in any case, in tree order.
	virtual void get_toggles(const std::string& text, llvm::SmallVectorImpl<gui_widget*>& out) = 0;
	// Widget controllers whose debug name equals name in any case, hidden ones too.
	virtual int count_wcs_by_debug_name(const std::string& name) = 0;
	virtual cli_screen_state get_screen_state(const std::string& name) = 0;
	// Pops the screen's window out into its own OS window; false when it has no visible window.
	virtual bool pop_out(const std::string& name) = 0;

	virtual std::string get_text(gui_widget* w) = 0;
	virtual bool is_window_frame(gui_widget* w) = 0;
	// -1 for a widget that is not a button, else whether the button is enabled / on.
	virtual int is_enabled(gui_widget* w) = 0;
	virtual int is_on(gui_widget* w) = 0;
	// The owning controller's debug name, "->" and the widget's, or the widget's alone.
	virtual std::string place_name(gui_widget* w) = 0;

	// The point a click on the widget for this text presses: a matching sub-item's centre, or the
	// centre of the widget's bounds; a null text asks for the centre alone.
	virtual std::pair<double, double> get_click_point(gui_widget* w, const std::string* text) = 0;
	// True when the widget took the press.
	virtual bool click_down(gui_widget* w, double x, double y, int clicks) = 0;
	// The release reaches the widget later in this frame, unless it was destroyed by then.
	virtual void defer_click_up(const cli_widget_ref& w, double x, double y) = 0;
	virtual bool transitions_running() = 0;

	// Pointer events as the window layer would send them, at a global point.
	virtual void mouse_down(double x, double y, double time) = 0;
	virtual void mouse_drag(double x, double y, double time) = 0;
	virtual void mouse_up(double x, double y, double time) = 0;

	// The debug identifier of every visible text field, in tree order ("" for none).
	virtual void get_text_box_ids(std::vector<std::string>& out) = 0;
	// Label (or picture name) and help tip of every visible button, in tree order.
	virtual void get_button_rows(std::vector<std::pair<std::string, std::string>>& out) = 0;
};

// The installed implementation; never null (a stand-in that finds nothing without one).
cli_ui_widgets* CLI_ui_widgets();
// Installs impl (null for none) and returns the previous one.
cli_ui_widgets* CLI_set_ui_widgets(cli_ui_widgets* impl);

// Text matchers, strictest first: (candidate, needle, lower-cased needle).
using cli_text_matcher = bool (*)(const std::string&, const std::string&, const std::string&);
bool exact_match(const std::string& c, const std::string& n, const std::string& ln);
bool any_case_match(const std::string& c, const std::string& n, const std::string& ln);
bool starts_with(const std::string& c, const std::string& n, const std::string& ln);
bool starts_with_any_case(const std::string& c, const std::string& n, const std::string& ln);
bool contains_text(const std::string& c, const std::string& n, const std::string& ln);
bool contains_any_case(const std::string& c, const std::string& n, const std::string& ln);
extern const cli_text_matcher text_matchers[6];

// Empty texts and the placeholder face of empty menu items never match.
bool cli_is_placeholder_item(const std::string& text);
// The text in double quotes, nothing escaped.
std::string quote(const std::string& text);
// False for "" and for texts made only of blanks, only of tabs or only of line feeds.
bool has_non_whitespace(const std::string& text);
