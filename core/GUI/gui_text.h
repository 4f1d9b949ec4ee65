#pragma once
// The read-only text widget: a label, paragraph or status line whose text a provider gives under
// the widget's id, drawn in a font style (with an optional underlay beneath it), wrapped or
// truncated to its width and justified both ways. Also the styled-text drawing helpers.
#include <string>

#include "core/GUI/gui_fonts.h"
#include "core/GUI/gui_text_provider.h"
#include "core/GUI/gui_widget.h"
#include "core/thread/UTL_message.h"

// 0 top, 1 centred, 2 bottom.
typedef int vjust_t;

class gui_text : public gui_widget, public UTL_listener
{
public:
	gui_text(int id, gui_text_provider* provider, gui_font_type font, colr_enum color, gui_widget* parent,
		bool owns_provider);
	gui_text(int id, gui_text_provider* provider, gui_font_style style, gui_widget* parent, bool owns_provider);
	~gui_text() override;

	std::string get_text() override;
	std::string debug_name() override { return get_text(); }
	void draw(OGL_draw_context* ctx, const int* bounds, const int* visible) override;
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;
	// The provider's change notice: measure again.
	void ReceiveMessage(long msg, long param) override;

	int calc_hpad() const;
	int calc_vpad() const;

	just_t m_just = 0;
	vjust_t m_vjust = 0;
	int m_width_minimum = 10;
	gui_font_style_info m_style;
	bool m_wrapping = true;

private:
	bool m_owns_provider;
	gui_text_provider* m_provider;
};

// Queues the underlay (layer 0, when the style has one) and the text (layer 1).
void gui_draw_styled_text(OGL_draw_context* ctx, const gui_font_style_info* style, float x, float y,
	const char8_t* begin, const char8_t* end, float box, float width, just_t just, float alpha);
void gui_draw_styled_text(OGL_draw_context* ctx, const gui_font_style_info* style, float x, float y,
	const std::string& text, float box, float width, just_t just, float alpha);
// One line; a width other than 0 and below 9999 truncates it with an ellipsis first.
void gui_draw_styled_text_no_wrap(OGL_draw_context* ctx, const gui_font_style_info* style, float x, float y,
	const std::string& text, float box, float width, just_t just, float alpha);
