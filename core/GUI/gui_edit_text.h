#pragma once
// The editable text field: a widget that hosts the text-editing engine over a private working
// copy of a provider's text. Unfocused, the field mirrors the provider every frame; focused, it
// edits its copy and writes it back at Tab, Return (single line) and focus loss, or after every
// key when it edits live. Measures and draws with one font; single-line, grow-to-fit and
// scroll-in-parent layouts.
#include <string>

#include "core/GUI/OGLE.h"
#include "core/GUI/gui_text_provider.h"
#include "core/GUI/gui_widget.h"
#include "core/OGL/colr.h"
#include "core/thread/UTL_message.h"

class OGL_font;

typedef int gui_edit_scroll_mode;
enum : gui_edit_scroll_mode
{
	edit_scroll_single_line = 0,
	edit_scroll_fit_height = 1,
	edit_scroll_in_parent = 2,
};

typedef int gui_edit_text_key_filter;
enum : gui_edit_text_key_filter
{
	edit_filter_none = 0,         // every key class
	edit_filter_no_symbols = 1,   // letters, digits, space, "+" and "-" of the typed characters
	edit_filter_alphanumeric = 2, // letters and digits only
};

// The caret blink every text caret shares: 1 during the second half of each second of the frame
// clock's real time, else 0.
float gui_get_carrot_alpha();

class gui_edit_text : public gui_widget, public OGLE, public UTL_listener
{
public:
	gui_edit_text(int id, gui_text_provider* provider, OGL_font* font, gui_widget* parent, int live_edit,
		gui_edit_scroll_mode mode, int min_width, int padding, const std::string& background_image,
		const UTL_postcard& on_enter);
	~gui_edit_text() override;

	// ---- widget ----
	bool can_take_focus() override;
	bool handle_controller_input(controller_button, int) override { return false; }
	bool handle_keyboard_input(int char_code, int virtual_key, int flags) override;
	void will_lose_focus() override;
	std::string get_text() override { return m_text; }
	std::string debug_name() override;
	void draw(OGL_draw_context* ctx, const int* bounds, const int* visible) override;
	gui_event_result click_down(float x, float y, int button, int clicks) override;
	gui_event_result click_drag(float x, float y, int button) override;
	void click_up(float, float, int) override {}
	void click_cancel(int) override {}
	gui_event_result cursor_adjust(float x, float y, mouse_cursor_type* cursor) override;
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;

	virtual void set_debug_identifier(const std::string& id) { m_debug_identifier = id; }

	// ---- engine host ----
	void GetVisibleBounds(float out[4]) override;
	void GetLogicalBounds(float out[4]) override;
	void SetLogicalHeight(float height) override;
	void ScrollTo(const float offsets[2]) override;
	void GetText(const char** begin, const char** end) override;
	void ReplaceText(int from, int to, const char* begin, const char* end) override;
	float GetLineHeight() override;
	float MeasureString(const char* begin, const char* end) override;
	int FitStringFwd(const char* begin, const char* end, float width) override;
	int FitStringRev(const char* begin, const char* end, float width) override;
	void DrawString(const char* begin, const char* end, float x, float y) override;
	void DrawSelection(const float rect[4]) override;
	const char* WordBreak(const char* begin, const char* end) override;
	const char* MBCS_Next(const char* p) override;
	int MBCS_NextPos(int offset) override;
	int MBCS_PrevPos(int offset) override;

	// The provider's change notice: the selection is clamped to the text.
	void ReceiveMessage(long msg, long param) override;
	virtual void draw_box_background(OGL_draw_context* ctx, const int* bounds, bool focused);
	virtual void draw_decorators(OGL_draw_context*, const int*, bool) {}

	// ---- settings ----
	void set_inactive_text_color(colr_enum c) { m_inactive_text_color = c; }
	void set_active_text_color(colr_enum c) { m_active_text_color = c; }
	void set_text_highlight_foreground_color(colr_enum c) { m_highlight_fg_color = c; }
	void set_text_highlight_background_color(colr_enum c) { m_highlight_bg_color = c; }
	void set_cursor_color(colr_enum c) { m_cursor_color = c; }
	void set_placeholder_text(const std::string& text) { m_placeholder = text; }
	void set_placeholder_text_color(colr_enum c) { m_placeholder_color = c; }
	void set_keyboard_filter(gui_edit_text_key_filter filter);

	colr_enum get_inactive_text_color() const { return m_inactive_text_color; }
	colr_enum get_active_text_color() const { return m_active_text_color; }
	colr_enum get_cursor_color() const { return m_cursor_color; }
	colr_enum get_text_highlight_background_color() const { return m_highlight_bg_color; }
	colr_enum get_text_highlight_foreground_color() const { return m_highlight_fg_color; }
	bool edit_text_is_empty() const { return m_text.empty(); }
	std::string get_debug_identifier() const { return m_debug_identifier.empty() ? m_placeholder : m_debug_identifier; }
	int get_scroll_x() const { return m_scroll_x; }
	OGL_font* get_font() const { return m_font; }

	// Escape: the provider's value back, then the focus away.
	void handle_escape();
	// Return and Enter: a focused single-line field lets go of the focus, then sends the postcard;
	// a multi-line one only sends it; an unfocused field takes the focus.
	void handle_enter();

protected:
	// The platform's clipboard and shift state; tests put their own in.
	virtual bool clipboard_put(const std::string& text);
	virtual bool clipboard_get(std::string& out);
	virtual bool shift_is_down();

private:
	bool is_focused() const;
	// The provider's value as the working copy.
	void reload_from_provider();
	// The whole working copy replaced, the selection following and clamped to the new text.
	void replace_working_copy(const std::string& text);
	void clamp_selection();
	void commit();
	void paste();
	int cell_height();

	gui_text_provider* m_provider;
	std::string m_background_image;
	std::string m_debug_identifier;
	std::string m_text;
	std::string m_placeholder;
	UTL_postcard m_on_enter;
	gui_edit_scroll_mode m_scroll_mode;
	OGL_font* m_font;
	int m_min_width;
	int m_logical_height = 18;
	int m_scroll_x = 0;
	int m_live_edit;
	int m_laid_out_width = 0;
	int m_padding;
	colr_enum m_cursor_color = 16;
	colr_enum m_active_text_color = 75;
	colr_enum m_inactive_text_color = 75;
	colr_enum m_highlight_fg_color = 75; // kept for the builder; selected text keeps the text colour
	colr_enum m_highlight_bg_color = 56;
	colr_enum m_placeholder_color = 24;
	OGL_draw_context* m_draw_context = nullptr;
	// Set while drawing: whether the text shows as focused.
	bool m_drawing_focused = false;
	// Set by the destructor: a field going away commits nothing.
	bool m_dying = false;
};
