#pragma once
// The GUI's 17 fonts (created on first use and kept for the life of the program), the 58 font
// styles that name a font with its colours, the fixed GUI font scale and the skin image sets.
#include <array>
#include <string>

#include "core/OGL/OGL_font.h"
#include "core/OGL/colr.h"
#include "core/thread/UTL_message.h"

typedef int gui_font_type;
enum : gui_font_type
{
	gui_font_count = 17,
};
typedef int gui_font_style;
enum : gui_font_style
{
	gui_font_style_count = 58,
};

// Keeps one font per GUI font type.
class font_manager : public UTL_notifiable
{
public:
	~font_manager() override = default;
	void ReceiveNotification(int, int, void*) override {}

	// The font of slot type, made on first use at the window's pixel multiplier with the CJK face
	// as its fallback; null for a type outside 0..16. The second size is not used.
	template <class F>
	static F* from_enum(std::array<F*, gui_font_count>& slots, gui_font_type type, const char* file, float size, float,
		font_fx_type fx, float fx_ratio, float slant, typename F::char_range_t range);
};

inline constexpr const char* k_gui_cjk_face = "RESOURCE:NotoSansCJK-SC-Regular.otf";

OGL_font* font_from_enum(gui_font_type type);
// Forgets the GUI fonts (deleting them), for test fixtures; the program never frees them.
void gui_fonts_reset_for_tests();

// A text look: a main font with two colours and an alpha, and an optional underlay drawn under it.
class gui_font_style_info
{
public:
	gui_font_style_info() = default;
	gui_font_style_info(gui_font_type font, colr_enum c) : gui_font_style_info(font, c, c) {}
	gui_font_style_info(gui_font_type font, colr_enum c1, colr_enum c2) : main_font(font), color1(c1), color2(c2) {}
	// A style number outside 0..57 gives the empty style.
	explicit gui_font_style_info(gui_font_style style);

	OGL_font* get_main_font() const;
	OGL_font* get_underlay_font() const;

	gui_font_type main_font = -1;
	colr_enum color1 = 51, color2 = 51;
	float alpha = 1.0f;
	gui_font_type underlay_font = -1;
	colr_enum underlay_color1 = 51, underlay_color2 = 51;
	float underlay_alpha = 0.0f;
	float underlay_offset_x = 0.0f, underlay_offset_y = 0.0f;
	mutable OGL_font* cached_main_font = nullptr;
	mutable OGL_font* cached_underlay_font = nullptr;
};

void font_style_from_enum(gui_font_style style, gui_font_style_info* out);

// The GUI font scale is fixed at 1.
void gui_set_font_scale(float scale);
float gui_get_requested_font_scale();
float gui_get_font_scale();

// The skin images of scrollbars, splitters, disclosures and focus rings.
struct gui_theme
{
	const char* scroll_btn_v;
	const char* scroll_btn_h;
	const char* scrollbar_v;
	const char* scrollbar_h;
	const char* scrollbar_thumb_v;
	const char* scrollbar_thumb_h;
	const char* scrollbar_corner;
	const char* disclose;
	const char* splitter_v;
	const char* splitter_h;
	const char* focus_res;

	std::string get_scroll_btn_v() const { return scroll_btn_v; }
	std::string get_scroll_btn_h() const { return scroll_btn_h; }
	std::string get_scrollbar_v() const { return scrollbar_v; }
	std::string get_scrollbar_h() const { return scrollbar_h; }
	std::string get_scrollbar_thumb_v() const { return scrollbar_thumb_v; }
	std::string get_scrollbar_thumb_h() const { return scrollbar_thumb_h; }
	std::string get_focus_res() const { return focus_res; }
	float get_scale() const { return 1.0f; }
};

extern const gui_theme g_pln_theme;
extern const gui_theme g_pln_theme_glass;
