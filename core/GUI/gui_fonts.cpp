/*
 * Turns font numbers and style numbers into loaded fonts and text looks by way of two constant
 * tables. A style number copies a row of k_styles into a gui_font_style_info; its font number then
 * leads through font_from_enum to a row of k_fonts and on to font_manager::from_enum, which makes
 * the font in a shared slot when first asked. Later requests get the same pointer, so callers
 * share the fonts and must not delete them.
 */
#include "core/GUI/gui_fonts.h"

#include "core/ui/wmgr.h"

namespace {

struct font_row
{
	const char* file;
	float size;
	font_fx_type fx;
	float p1, p2;
	OGL_font::char_range_t range;
};

// Indexed by font number, so the order of the rows matters: font 5 is Roboto Regular at size 14,
// and a row put in the middle would shift the font of the styles that name a later number.
const font_row k_fonts[gui_font_count] = {
	{"RESOURCE:DejaVuSans.ttf", 10.5f, 0, 0, 0, 2},
	{"RESOURCE:DejaVuSansBold.ttf", 10.5f, 0, 0, 0, 2},
	{"RESOURCE:Roboto-Regular.ttf", 42, 1, 0.01f, 0, 1},
	{"RESOURCE:Roboto-Regular.ttf", 12, 0, 0, 0, 2},
	{"RESOURCE:Roboto-Regular.ttf", 13, 0, 0, 0, 2},
	{"RESOURCE:Roboto-Regular.ttf", 14, 0, 0, 0, 2},
	{"RESOURCE:Roboto-Regular.ttf", 16, 0, 0, 0, 2},
	{"RESOURCE:Roboto-Regular.ttf", 18, 0, 0, 0, 2},
	{"RESOURCE:Roboto-Regular.ttf", 24, 0, 0, 0, 2},
	{"RESOURCE:RobotoCondensed-Regular.ttf", 13, 0, 0, 0, 2},
	{"RESOURCE:RobotoCondensed-Regular.ttf", 18, 0, 0, 0, 2},
	{"RESOURCE:RobotoCondensed-Regular.ttf", 24, 0, 0, 0, 2},
	{"RESOURCE:Roboto-Light.ttf", 12, 0, 0, 0, 2},
	{"RESOURCE:Roboto-Light.ttf", 24, 0, 0, 0, 2},
	{"RESOURCE:Roboto-Bold.ttf", 13, 0, 0, 0, 2},
	{"RESOURCE:Roboto-Bold.ttf", 14, 0, 0, 0, 2},
	{"Resources/fonts/Roboto-Bold.ttf", 16, 0, 0, 0, 2},
};

struct style_row
{
	gui_font_type font;
	colr_enum c1, c2;
	float alpha;
	colr_enum u1, u2;
};

// Indexed by style number; the first column is an index into k_fonts. Style 57, the last row,
// names font 2 and so gets the face of size 42.
const style_row k_styles[gui_font_style_count] = {
	{0, 51, 22, 1.0f, 51, 51}, {0, 75, 51, 1.0f, 75, 51}, {5, 22, 51, 1.0f, 51, 51}, {5, 51, 22, 1.0f, 51, 51},
	{5, 37, 22, 1.0f, 37, 51}, {5, 64, 22, 1.0f, 64, 51}, {5, 98, 22, 1.0f, 98, 51}, {5, 51, 22, 0.5f, 51, 51},
	{5, 51, 22, 1.0f, 51, 51}, {5, 51, 51, 0.5f, 51, 51}, {5, 51, 22, 0.5f, 24, 51}, {3, 51, 22, 0.5f, 24, 51},
	{3, 37, 22, 1.0f, 37, 51}, {3, 51, 22, 1.0f, 51, 51}, {6, 24, 22, 1.0f, 24, 51}, {6, 51, 22, 0.5f, 24, 51},
	{3, 51, 22, 1.0f, 51, 51}, {3, 24, 22, 1.0f, 24, 51}, {16, 51, 22, 1.0f, 51, 51}, {5, 51, 22, 1.0f, 51, 51},
	{5, 51, 22, 1.0f, 51, 51}, {3, 24, 22, 1.0f, 24, 51}, {3, 51, 22, 1.0f, 51, 51}, {11, 51, 22, 1.0f, 51, 51},
	{10, 51, 22, 1.0f, 51, 51}, {13, 51, 22, 1.0f, 51, 51}, {12, 51, 22, 1.0f, 51, 51}, {8, 51, 22, 1.0f, 51, 51},
	{5, 24, 22, 1.0f, 24, 51}, {7, 51, 22, 1.0f, 51, 51}, {3, 24, 22, 1.0f, 24, 51}, {15, 51, 22, 0.5f, 24, 51},
	{15, 51, 22, 1.0f, 51, 51}, {15, 24, 22, 1.0f, 24, 51}, {14, 24, 22, 1.0f, 24, 51}, {10, 51, 22, 1.0f, 51, 51},
	{10, 51, 22, 0.5f, 24, 51}, {5, 51, 22, 1.0f, 51, 51}, {5, 51, 22, 1.0f, 75, 75}, {5, 51, 22, 0.3f, 75, 75},
	{7, 51, 22, 1.0f, 75, 75}, {3, 51, 22, 1.0f, 75, 75}, {3, 51, 22, 1.0f, 75, 75}, {5, 24, 22, 1.0f, 24, 51},
	{5, 51, 22, 1.0f, 51, 51}, {5, 24, 22, 1.0f, 24, 51}, {5, 24, 22, 1.0f, 24, 51}, {5, 51, 22, 1.0f, 51, 51},
	{3, 51, 22, 1.0f, 51, 51}, {5, 51, 22, 1.0f, 51, 51}, {5, 22, 51, 1.0f, 51, 51}, {3, 51, 22, 1.0f, 51, 51},
	{5, 51, 22, 1.0f, 51, 51}, {5, 22, 51, 1.0f, 51, 51}, {3, 22, 51, 1.0f, 22, 51}, {5, 51, 22, 1.0f, 22, 22},
	{7, 51, 22, 1.0f, 51, 51}, {2, 51, 75, 1.0f, 51, 51},
};

struct font_manager_with_slots
{
	font_manager manager;
	std::array<OGL_font*, gui_font_count> slots{};
};

// The slots start as null, which from_enum reads as not made yet. They are plain pointers, so
// destroying this object does not delete the fonts.
font_manager_with_slots s_font_mgr;

}  // namespace

template <class F>
F* font_manager::from_enum(std::array<F*, gui_font_count>& slots, gui_font_type type, const char* file, float size,
	float, font_fx_type fx, float fx_ratio, float slant, typename F::char_range_t range)
{
	if (type < 0 || type >= gui_font_count)
		return nullptr;
	if (F* f = slots[type])
		return f;
	// The slot holds the font before it loads, so that it is set even while the font loads.
	F* font = slots[type] = new F(range);
	font->clear(file, fx, fx_ratio, slant, size, MACIBM_get_pixel_multiplier());
	font->add_face(k_gui_cjk_face, size);
	return font;
}

// The template's body is in this source file, so a further font class needs its own instantiation
// here before other sources can link against it.
template OGL_font* font_manager::from_enum<OGL_font>(std::array<OGL_font*, gui_font_count>&, gui_font_type,
	const char*, float, float, font_fx_type, float, float, OGL_font::char_range_t);

OGL_font* font_from_enum(gui_font_type type)
{
	if (type < 0 || type >= gui_font_count)
		return nullptr;
	const font_row& r = k_fonts[type];
	return font_manager::from_enum<OGL_font>(s_font_mgr.slots, type, r.file, r.size, r.size * 0.5f, r.fx, r.p1, r.p2,
		r.range);
}

void gui_fonts_reset_for_tests()
{
	// Pointers handed out earlier, including those cached in style infos, must not be used after
	// this loop.
	for (OGL_font*& f : s_font_mgr.slots)
	{
		delete f;
		f = nullptr;
	}
}

gui_font_style_info::gui_font_style_info(gui_font_style style)
{
	// Returning early keeps the member defaults: main_font stays -1, so get_main_font gives null
	// and the caller has to allow for that.
	if (style < 0 || style >= gui_font_style_count)
		return;
	const style_row& r = k_styles[style];
	main_font = r.font;
	color1 = r.c1;
	color2 = r.c2;
	alpha = r.alpha;
	underlay_color1 = r.u1;
	underlay_color2 = r.u2;
}

OGL_font* gui_font_style_info::get_main_font() const
{
	if (!cached_main_font)
		cached_main_font = font_from_enum(main_font);
	return cached_main_font;
}

OGL_font* gui_font_style_info::get_underlay_font() const
{
	// A table row carries underlay colours but no underlay font, so a style made from a number
	// gives null here until underlay_font is set.
	if (!cached_underlay_font)
		cached_underlay_font = font_from_enum(underlay_font);
	return cached_underlay_font;
}

// The whole object is replaced, cached font pointers included, so a reused out cannot keep the
// font of its former style.
void font_style_from_enum(gui_font_style style, gui_font_style_info* out) { *out = gui_font_style_info(style); }

void gui_set_font_scale(float) {}
float gui_get_requested_font_scale() { return 1.0f; }
float gui_get_font_scale() { return 1.0f; }

const gui_theme g_pln_theme = {"scroll_btn_v.png", "scroll_btn_h.png", "scrollbar_v.png", "scrollbar_h.png",
	"scrollbar_thumb_v.png", "scrollbar_thumb_h.png", "scrollbar_corner.png", "disclose.png", "splitter_v.png",
	"splitter_h.png", "focus_res_major.png"};
const gui_theme g_pln_theme_glass = {"scroll_btn_v_glass.png", "scroll_btn_h_glass.png", "scrollbar_v_glass.png",
	"scrollbar_h_glass.png", "scrollbar_thumb_v_glass.png", "scrollbar_thumb_h_glass.png",
	"scrollbar_corner_glass.png", "disclose.png", "splitter_v.png", "splitter_h.png", "focus_res_major.png"};
