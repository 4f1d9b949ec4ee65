#include "app/Installer-f/ui_screen_loading.h"

#include <climits>
#include <random>

#include "core/GUI/gui_bindings.h"
#include "core/GUI/v11_ui_builder.h"
#include "core/GUI/gui_fonts.h"
#include "core/files/FILE_listing.h"
#include "core/files/translate.h"
#include "core/types/program_info.h"
#include "core/types/sysinfo.h"
#include "core/ui/server_messages.h"
#include "core/ui/wmgr.h"

namespace {

// Logical width limit -> content column widths; only the first of each pair is used.
struct loading_dimension_limit
{
	int below;
	int first, second;
};
constexpr loading_dimension_limit kDimensionLimits[] = {{1600, 180, 275}, {INT_MAX, 260, 320}};

void loading_spacer_text(gui_builder& b, int id)
{
	b.START_squisher(id);
	b.START_frame(gui_rc_h_fill, gui_rc_v_fill, "Tip frame");
	b.ADD_text(id, gui_font_style(3));
	b.END_frame();
	b.END_squisher();
}

} // namespace

ui_screen_loading::ui_screen_loading(bool rich) : gui_layout_widget_controller("Loading screen")
{
	v11_ui_builder b(this, false);
	b.START_switcher(id_top_switcher);

	b.START_layering();
	b.PROP_set_id(id_normal);
	b.START_packer("Top Layer with Content");
	b.pack_bottom();
	b.START_col(gui_rc_h_fill, gui_rc_top, "Bottom container");
	b.PROP_row_col_set_padding(48, 48, 48, 48, 16);
	if (rich)
	{
		b.START_h_div(gui_rc_v_fill, "Loading screen left/right split");
		b.PROP_row_col_set_inner_padding(80);
		build_advert_section(b);
		b.START_switcher(id_right_switcher);
		build_about_section(b);
		build_tips_section(b);
		b.END_switcher();
		b.END_h_div();
		b.ADD_spacer();
	}
	else
	{
		b.ADD_text(id_version, gui_font_style(3));
	}
	b.ADD_text(bind_string(&m_text, false, nullptr), gui_font_style(3));
	b.BUILD_progress_bar(bind_ratio(&m_progress), -1);
	b.END_col();
	b.END_packer();
	b.START_packer(ui_background_img_helpers::get_background_image_path(), bkgnd_mode_t(10), "Loading screen bg image");
	b.END_packer();
	b.END_layering();

	b.START_packer("Loading screen bg black");
	b.PROP_set_id(id_black_panel);
	b.START_col(gui_rc_h_center, gui_rc_v_center, "Loading message for pro use");
	b.PROP_add_decorator_solid_bkgnd(colr_enum(30), 1.0f);
	b.PROP_row_col_set_padding(0, 50, 0, 50, 8);
	b.ADD_text_static(UTL_translate_string("Please wait"), gui_font_style(23));
	b.PROP_text_set_just(just_t(1));
	b.PROP_text_set_wrapping(false);
	b.ADD_text(bind_string(&m_text, false, nullptr), gui_font_style(10));
	b.PROP_text_set_just(just_t(1));
	b.PROP_text_set_wrapping(false);
	b.END_col();
	b.END_packer();

	b.END_switcher();
	b.finish();
}

void ui_screen_loading::build_advert_section(v11_ui_builder& b)
{
	b.START_squisher(id_advert_area);
	b.START_col(gui_rc_h_fill, gui_rc_v_fill, "Advertisement section");
	b.BUILD_block_header(id_first_advert, v11_ui_builder::header_spacing_after);
	for (int id = id_first_advert + 1; id <= id_first_advert + 3; ++id)
		loading_spacer_text(b, id);
	b.END_col();
	b.END_squisher();
}

void ui_screen_loading::build_about_section(v11_ui_builder& b)
{
	b.START_col(gui_rc_h_fill, gui_rc_v_fill, "About section");
	b.PROP_set_id(id_about);
	b.PROP_row_col_set_inner_padding(4);
	b.BUILD_block_header(UTL_translate_string("ABOUT THIS COPY"), v11_ui_builder::header_spacing_after);
	b.ADD_text(id_version, gui_font_style(3));
	b.END_col();
}

void ui_screen_loading::build_tips_section(v11_ui_builder& b)
{
	b.START_squisher(id_tips_area);
	b.START_col(gui_rc_h_fill, gui_rc_v_fill, "Advertisement and tips");
	b.BUILD_block_header(UTL_translate_string("DID YOU KNOW..."), v11_ui_builder::header_spacing_after);
	b.START_packer("Tips packer");
	b.pack_left();
	b.ADD_image_static("tips_lightbulb.png", pos_t(3), pos_t(3), 1.0f, gui_aspect_control_t(0), false);
	b.pack_left();
	b.ADD_spacer_h(16);
	b.pack_fill();
	b.START_col(gui_rc_h_fill, gui_rc_v_fill, "Tips");
	for (int i = 0; i < 4; ++i)
	{
		b.START_squisher(id_first_tip + i);
		b.START_frame(gui_rc_h_fill, gui_rc_v_fill, "Tip frame");
		b.ADD_text(bind_string(&m_tip[i], false, nullptr), gui_font_style(3));
		b.END_frame();
		b.END_squisher();
	}
	b.END_col();
	b.END_packer();
	b.END_col();
	b.END_squisher();
}

void ui_screen_loading::update(const std::string& text, float progress)
{
	m_text = text;
	m_progress = progress;
}

void ui_screen_loading::set_tip_message(const std::string& t1, const std::string& t2, const std::string& t3,
	const std::string& t4)
{
	m_tip[0] = t1;
	m_tip[1] = t2;
	m_tip[2] = t3;
	m_tip[3] = t4;
}

void ui_screen_loading::set_advertising_message(const advertising_message& message)
{
	set_advertising_lines(message.m_lines);
}

void ui_screen_loading::set_advertising_lines(const std::vector<std::string>& lines)
{
	m_banner = lines;
	++m_banner_updates;
}

float ui_screen_loading::get_control_value(int id)
{
	if (id >= id_first_tip && id < id_first_tip + 4)
		return m_tip[id - id_first_tip].empty() ? 0.0f : 1.0f;
	if (id >= id_first_advert && id < id_first_advert + 4)
	{
		const size_t i = size_t(id - id_first_advert);
		return i < m_banner.size() && !m_banner[i].empty() ? 1.0f : 0.0f;
	}
	switch (id)
	{
	case id_advert_area:
	case 2:
		return -1.0f;
	case id_right_switcher:
		return float(id_about);
	case id_top_switcher:
		return float(id_normal);
	default:
		return 0.0f;
	}
}

void ui_screen_loading::get_text(int id, std::string& out)
{
	if (id == id_version)
		out = UTL_program_info::version_string_reported(2);
	else if (id >= id_first_advert && id < id_first_advert + 4)
	{
		const size_t i = size_t(id - id_first_advert);
		out = i < m_banner.size() ? m_banner[i] : std::string();
	}
}

int ui_screen_loading::fixed_content_width_for(int window_pixels, float pixel_multiplier)
{
	const float logical = pixel_multiplier > 0.0f ? float(window_pixels) / pixel_multiplier : float(window_pixels);
	int v = kDimensionLimits[0].first;
	for (const loading_dimension_limit& l : kDimensionLimits)
		if (float(l.below) > logical)
		{
			v = l.first;
			break;
		}
	return 5 * v + 128 + 96;
}

int ui_screen_loading::get_fixed_content_width()
{
	int width = 1280;
	if (skyvane_window* w = wmgr_get_main_window())
	{
		int bounds[4] = {};
		w->get_os_bounds(bounds);
		width = bounds[2] - bounds[0];
	}
	return fixed_content_width_for(width, MACIBM_get_pixel_multiplier());
}

std::string ui_background_img_helpers::get_background_image_path()
{
	static const std::string name = "ins_loading_background.png";
	return name;
}

std::string ui_background_img_helpers::get_random_image_from_path(const std::string& folder)
{
	std::vector<std::string> entries, names;
	std::vector<file_type_t> kinds;
	opensave_getitems(folder, file_type_visible, entries, kinds);
	for (const std::string& n : entries)
		if (n.size() >= 4 && n.compare(n.size() - 4, 4, ".png") == 0)
			names.push_back(n);
	if (names.empty())
		return {};
	std::uniform_int_distribution<size_t> pick(0, names.size() - 1);
	return folder + names[pick(rand_gen())];
}
