/*
 * Turns requested image names into cached textures and computes how they are cut and placed. A
 * name is resolved to a path by resource_exists, which picks the variant for the screen's density;
 * fetch_resource loads the path once, as a plain texture or as a padded sheet with a baked shadow,
 * and plot_resource_internal_prep derives nine-slice coordinates from the record. Each fetch
 * stamps its record with the current frame and gui_purge_unused releases those with another stamp,
 * so a frame runs gui_mark_frame, then its fetches, then the purge. All of this state is held in
 * unlocked statics.
 */
#include "core/GUI/gui_images.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <unordered_map>
#include <vector>

#include "core/GUI/gui_plot_resource.h"
#include "core/GUI/gui_widget.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_text_layout.h"
#include "core/TEX/TEX_decoders.h"
#include "core/TEX/TEX_obj.h"
#include "core/TEX/tman.h"
#include "core/files/FILE_ops.h"
#include "core/files/translate.h"
#include "core/files/UTL_resource.h"
#include "core/files/ymap.h"
#include "core/thread/UTL_message.h"
#include "core/types/UTL_stat.h"
#include "core/types/alert.h"
#include "core/types/hl_string.h"
#include "core/types/log.h"
#include "core/ui/wmgr.h"

namespace {

constexpr const char* k_support_url = "https://www.skyvane.example/support";

struct resolution_t
{
	std::string path;
	int32_t high_density = 0;
	float scale = 1.0f;
};

// Resolutions by requested name; only successes are kept.
class known_assets_set : public UTL_notifiable
{
public:
	// Messages are ignored: a resolved name is kept until gui_images_reset_for_tests.
	void ReceiveNotification(int, int, void*) override {}
	std::map<std::string, resolution_t> names;
};

// Keyed by resolved path, so two names that resolve to one path share a record. Inserting does not
// move the elements of an unordered_map, so pointers from fetch_resource hold until their record
// is erased.
std::unordered_map<std::string, res_info_t> s_tex_map;
known_assets_set s_asset_paths;
// fetch_resource refuses a name in this list without looking for it again, even if the image turns
// up later.
std::list<std::string> s_missing_res_logged;
// Wraps from 255 to 0. The purge tests for equality alone, so it has to run more often than every
// 256 frames for an old stamp not to pass as current.
uint8_t s_frame = 0;
UTL_stat s_shadow_alpha("ui/button_drop_shadow/alpha", UTL_stat_tunable, 0.3f);

// Loaded as padded sheets with a baked shadow; a name matches only as written here, extension
// included (the entries without ".png" match no name that has it).
const char* const k_sheet_names[] = {"button_major.png", "button_major_disableable.png", "button_minor.png",
	"button_minor_disableable.png", "button_tertiary.png", "button_tertiary_color.png",
	"button_tertiary_disableable.png", "aircraft_card.png", "aircraft_card_active.png",
	"button_toggle_minor_disableable.png", "button_toggle_left.png", "button_toggle_left_disableable",
	"button_toggle_right.png", "button_toggle_right_disableable", "button_toggle_center.png",
	"button_toggle_center_disableable", "button_zoom_in", "button_zoom_out", "button_edit", "slider_handle_tight",
	"button_minor_dark_disableable.png", "button_minor_popout.png"};
// Segments with a neighbour on their left, whose left padding is cleared; k_join_right is the
// mirror case, and a centre segment is in both.
const char* const k_join_left[] = {"button_toggle_right.png", "button_toggle_right_disableable",
	"button_toggle_center.png", "button_toggle_center_disableable"};
const char* const k_join_right[] = {"button_toggle_left.png", "button_toggle_left_disableable",
	"button_toggle_center.png", "button_toggle_center_disableable"};

template <size_t N> bool listed(const char* const (&list)[N], const std::string& name)
{
	for (const char* entry : list)
		if (name == entry)
			return true;
	return false;
}

tex_filter_type filter_for(gui_upsizing_mode mode)
{
	return mode == 1 ? 0x221EC02u : mode == 2 ? 0x221EA02u : 0x221E802u;
}

void report_missing(const std::string& name, gui_missing_resource_policy policy)
{
	skyvane_log_write(LOG_ERROR, "GUI", "Missing resource: %s", name.c_str());
	// Policy 0 reports the same name again and again, so the list is checked to keep it free of
	// duplicates.
	if (std::find(s_missing_res_logged.begin(), s_missing_res_logged.end(), name) == s_missing_res_logged.end())
		s_missing_res_logged.push_back(name);
	// Other policies are content with the log line.
	if (policy == 0 || policy == 1)
		MACIBM_alert(UTL_translate_string("Skyvane is missing a required resource:"), name,
			UTL_string_sub(UTL_translate_string("Please report this to Skyvane technical support via %1:url%."),
				k_support_url),
			UTL_translate_string("Be sure to include the name of the file listed above in your report."),
			policy == 0 ? 4 : 3);
}

// Cell counts are divisors.
int clamp_cells(int n) { return n < 1 ? 1 : n; }

}  // namespace

// ---- resolution ----

bool resource_exists(const std::string& name, std::string* path, int* high_density, float* scale)
{
	// Each output is optional; the true it returns lets callers end with return fill(...).
	auto fill = [&](const resolution_t& r) {
		if (path)
			*path = r.path;
		if (high_density)
			*high_density = r.high_density;
		if (scale)
			*scale = r.scale;
		return true;
	};
	if (auto it = s_asset_paths.names.find(name); it != s_asset_paths.names.end())
		return fill(it->second);
	// A name that is already the path of a loaded image stands for itself.
	if (auto it = s_tex_map.find(name); it != s_tex_map.end())
		return fill({name, 0, it->second.scale});

	std::string base, ext;
	split_extension(name, base, ext);
	float base_scale = 1.0f;
	// "icon2x.png" is looked up as "icon" with a scale of 0.5. The size test keeps a name that is
	// just "2x" from becoming empty.
	if (base.size() > 2 && base.compare(base.size() - 2, 2, "2x") == 0)
	{
		base.resize(base.size() - 2);
		base_scale = 0.5f;
	}
	// The exact density is tried first, then the next whole one, then the lower ones down to 1. A
	// multiplier of 2 gives 2, 3, 1; 1.5 gives 1.5, 2, 1.
	const float p = MACIBM_get_pixel_multiplier();
	std::vector<float> candidates{p, std::floor(p) + 1.0f};
	for (int d = std::max(2, (int)p) - 1; d >= 1; --d)
		if ((float)d != p)
			candidates.push_back((float)d);
	for (float c : candidates)
	{
		std::string suffix;
		// Density 1 gets no suffix, so the plain image is among the candidates.
		if (std::fabs(c - 1.5f) < 0.01f)
			suffix = "@1.5x";
		else
		{
			const long n = std::lround(c);
			if (n >= 2 && n <= 10)
				suffix = "@" + std::to_string(n) + "x";
		}
		const std::string resource = base + suffix + "." + ext;
		if (UTL_resource_exists(resource))
		{
			// Density 2 is stored with the flag 1 and the scale min(1, 0.5) = 0.5.
			resolution_t r{"RESOURCE:" + resource, c > 1.0f ? 1 : 0, std::min(base_scale, 1.0f / c)};
			s_asset_paths.names[name] = r;
			return fill(r);
		}
	}
	// Packed resources win over a plain file of the same name. A failure is not remembered here;
	// fetch_resource keeps that list.
	if (file_exists(name))
	{
		resolution_t r{name, 0, base_scale};
		s_asset_paths.names[name] = r;
		return fill(r);
	}
	return false;
}

bool gui_resource_exists(const std::string& name) { return resource_exists(name, nullptr, nullptr, nullptr); }

bool gui_resource_exists(const std::string& name, std::string* path)
{
	return resource_exists(name, path, nullptr, nullptr);
}

// ---- sheets ----

bool gui_build_padded_sheet(const std::string& path, int columns, int rows, int padding, bool join_left,
	bool join_right, float shadow_alpha, std::basic_string<unsigned char>& out, int& width, int& height,
	int& padded_width, int& padded_height)
{
	columns = clamp_cells(columns);
	rows = clamp_cells(rows);
	ymap_class view(path, 0, 0);
	if (!view.exists())
		return false;
	unsigned char* src = nullptr;
	TEX_image_desc desc;
	if (!TEX_load_png(path, &view, src, gfx_render_surface_format::rgba8, 0, 0, png_alpha_as_requested, desc,
			nullptr, true) ||
		!src)
		return false;
	// The sizes handed back are those of the image without padding, which is what layout measures;
	// the padded ones describe the pixels in out.
	width = desc.width;
	height = desc.height;
	const int cw = width / columns, ch = height / rows;
	// Each cell gets its own border on all four sides. A 100 by 40 image in 2 columns with a
	// padding of 7 becomes 100 + 28 = 128 by 40 + 14 = 54.
	const int W = width + 2 * padding * columns, H = height + 2 * padding * rows;
	padded_width = W;
	padded_height = H;
	// All zero, so whatever the cells do not cover is transparent and open to the shadow.
	out.assign(size_t(W) * H * 4, 0);
	for (int i = 0; i < rows; ++i)
		for (int j = 0; j < columns; ++j)
			for (int y = 0; y < ch; ++y)
			{
				// Cells move apart by their padding: in the 128 wide example, cell 1 is read from
				// column 50 and written from column 7 + 1 * (50 + 14) = 71.
				const unsigned char* from = src + (size_t(i * ch + y) * width + size_t(j) * cw) * 4;
				unsigned char* to = &out[(size_t(padding + i * (ch + 2 * padding) + y) * W +
											 size_t(padding + j * (cw + 2 * padding))) * 4];
				std::memcpy(to, from, size_t(cw) * 4);
			}
	// The decoded image is no longer needed; the shadow is worked out from the padded copy.
	std::free(src);

	// The drop shadow: the alpha blurred twice with a nine-tap binomial-like kernel, 2 right and
	// 3 down, under the pixels that are (nearly) transparent.
	static const int k_weights[9] = {11, 45, 120, 210, 252, 210, 120, 45, 11};
	// The weights add up to 1024, hence the division by 1024 in both passes: an evenly opaque area
	// stays at 255. The passes write to buffers of their own, so neither reads values it has
	// already blurred.
	std::vector<int> hb(size_t(W) * H, 0), vb(size_t(W) * H, 0);
	auto alpha = [&](int x, int y) { return (int)out[(size_t(y) * W + x) * 4 + 3]; };
	for (int y = 1; y < H - 1; ++y)
		for (int x = 0; x < W; ++x)
		{
			int sum = 0;
			// Samples beyond the edge are left out of the sum but not of the divisor, so they
			// count as transparent.
			for (int k = 0; k < 9; ++k)
				if (int xx = x + k - 4; xx >= 0 && xx < W)
					sum += k_weights[k] * alpha(xx, y);
			hb[size_t(y) * W + x] = sum / 1024;
		}
	for (int y = 0; y < H; ++y)
		for (int x = 1; x < W - 1; ++x)
		{
			int sum = 0;
			for (int k = 0; k < 9; ++k)
				if (int yy = y + k - 4; yy >= 0 && yy < H)
					sum += k_weights[k] * hb[size_t(yy) * W + x];
			vb[size_t(y) * W + x] = sum / 1024;
		}
	// The blur is read at x - 2 and y + 3, and these limits keep both inside the sheet. Reading vb
	// rather than out also keeps shadow pixels just written from casting shadows of their own.
	for (int y = 0; y <= H - 4; ++y)
		for (int x = 3; x <= W - 2; ++x)
		{
			unsigned char* px = &out[(size_t(y) * W + x) * 4];
			const int a = px[3];
			// Pixels with more alpha than this keep their own look, so the shadow does not dirty
			// the image.
			if (a > 35)
				continue;
			const int s = (int)((float)vb[size_t(y + 3) * W + (x - 2)] * shadow_alpha);
			if (s <= 0)
				continue;
			// A fully transparent pixel has no colour worth keeping and becomes plain black
			// shadow.
			if (a == 0)
			{
				px[0] = px[1] = px[2] = 0;
				px[3] = (unsigned char)std::min(s, 255);
			}
			else
			{
				// A faint pixel is laid over the black shadow. With a = 30 and s = 60 the alpha
				// becomes (7650 + 13500) / 255 = 82 and a colour of 200 becomes 200 * 30 / 82 =
				// 73. A is at least a, which is not 0 here, so the division holds.
				const int A = (255 * a + (255 - a) * s) / 255;
				for (int c = 0; c < 3; ++c)
					px[c] = (unsigned char)(px[c] * a / A);
				px[3] = (unsigned char)std::min(A, 255);
			}
		}

	// Toggle segments meet without a shadow between them.
	for (int j = 0; j < columns; ++j)
	{
		// Just the padding strip beside the cell is cleared, over the full height of the sheet;
		// the image's own pixels stay.
		const int cell_left = j * (cw + 2 * padding);
		for (int y = 0; y < H; ++y)
		{
			if (join_left)
				std::memset(&out[(size_t(y) * W + cell_left) * 4], 0, size_t(padding) * 4);
			if (join_right)
				std::memset(&out[(size_t(y) * W + cell_left + padding + cw) * 4], 0, size_t(padding) * 4);
		}
	}
	return true;
}

TEX_obj* gui_load_texture_sheet_with_padding(const std::string& path, tex_filter_type filter, int columns, int rows,
	int padding, int& width, int& height, bool join_left, bool join_right)
{
	std::basic_string<unsigned char> pixels;
	int pw = 0, ph = 0;
	if (!gui_build_padded_sheet(path, columns, rows, padding, join_left, join_right, s_shadow_alpha.m_value, pixels,
			width, height, pw, ph))
		return nullptr;
	// tman gets a malloc block of its own, which this function does not free after handing it
	// over; the string's memory goes away on return.
	auto* copy = static_cast<unsigned char*>(std::malloc(pixels.size()));
	if (!copy)
		return nullptr;
	std::memcpy(copy, pixels.data(), pixels.size());
	// Description tag 1: the temporary pool, as for every interface image.
	return tman.load_texture_mem_obj(filter, copy, pw, ph, 1, 0, path, 1);
}

// ---- the cache ----

res_info_t* fetch_resource(const std::string& name, int columns, int rows, gui_missing_resource_policy policy,
	gui_upsizing_mode mode)
{
	// Known missing names stop here without a search. Policy 0 reports them at every fetch, the
	// others just the first time.
	if (std::find(s_missing_res_logged.begin(), s_missing_res_logged.end(), name) != s_missing_res_logged.end())
	{
		if (policy == 0)
			report_missing(name, policy);
		return nullptr;
	}
	std::string path;
	int high_density = 0;
	float scale = 1.0f;
	if (!resource_exists(name, &path, &high_density, &scale))
	{
		report_missing(name, policy);
		return nullptr;
	}
	// A hit ignores columns, rows and mode: the values of the first load stay with the record
	// until it is purged, so users of one image must agree on its grid.
	if (auto it = s_tex_map.find(path); it != s_tex_map.end())
	{
		it->second.last_frame = s_frame;
		return &it->second;
	}
	// The record is entered before loading and stays if that fails, so a broken image is not
	// decoded again while its record is in use. Callers must therefore check the texture as well
	// as the pointer.
	res_info_t& rec = s_tex_map[path];
	rec.last_frame = s_frame;
	const tex_filter_type flags = filter_for(mode);
	if (listed(k_sheet_names, name))
	{
		rec.padding = 7;
		rec.texture = gui_load_texture_sheet_with_padding(path, flags, columns, rows, 7, rec.width, rec.height,
			listed(k_join_left, name), listed(k_join_right, name));
		// The sheet builder may have set the sizes before a later step failed; zeroing them makes
		// the image measure as nothing.
		if (!rec.texture)
			rec.width = rec.height = 0;
	}
	else
	{
		rec.texture = tman.load_texture_obj(tex_fail_fatal, flags, 2, path, 1, nullptr, 1, 0);
		if (rec.texture)
		{
			const TEX_obj::swappable_data d = rec.texture->get_loaded_data();
			rec.width = d.width;
			rec.height = d.height;
		}
	}
	rec.columns = columns;
	rec.rows = rows;
	// A density variant is measured by the screen's multiplier: 200 pixels at a multiplier of 2
	// count as 100 interface units.
	rec.scale = high_density ? MACIBM_get_pixel_multiplier() : scale;
	return &rec;
}

TEX_obj* gui_get_resource_tex_obj(const std::string& name, int columns, int rows, gui_missing_resource_policy policy)
{
	res_info_t* r = fetch_resource(name, columns, rows, policy, 0);
	return r ? r->texture : nullptr;
}

void gui_mark_frame() { ++s_frame; }

uint8_t gui_current_frame() { return s_frame; }

void gui_purge_unused()
{
	for (auto it = s_tex_map.begin(); it != s_tex_map.end();)
	{
		// Not fetched since the last gui_mark_frame. Pointers to this record are dead after the
		// erase, so they must not be kept from one frame to another.
		if (it->second.last_frame != s_frame)
		{
			if (it->second.texture)
				it->second.texture->release();
			it = s_tex_map.erase(it);
		}
		else
			++it;
	}
}

int gui_cached_resource_count() { return (int)s_tex_map.size(); }

void gui_images_reset_for_tests()
{
	// The textures are released first, since clearing the map alone would lose the references to
	// them.
	for (auto& [path, rec] : s_tex_map)
		if (rec.texture)
			rec.texture->release();
	s_tex_map.clear();
	s_asset_paths.names.clear();
	s_missing_res_logged.clear();
	s_frame = 0;
	s_shadow_alpha.m_value = 0.3f;
}

// ---- nine-slice geometry ----

void plot_resource_internal_prep(const std::string& name, gui_upsizing_mode mode, int l, int b, int r, int t,
	int cell_x, int cell_y, int columns, int rows, pos_t x_pos, pos_t y_pos, gui_aspect_control_t aspect,
	TEX_obj** texture, float& x0, float& x1, float& x2, float& x3, float& y0, float& y1, float& y2, float& y3,
	float& s0, float& s1, float& s2, float& s3, float& t0, float& t1, float& t2, float& t3,
	gui_missing_resource_policy policy)
{
	columns = clamp_cells(columns);
	rows = clamp_cells(rows);
	res_info_t* rec = fetch_resource(name, columns, rows, policy, mode);
	*texture = rec ? rec->texture : nullptr;
	// On a miss *texture is null and the coordinates keep what the caller had in them.
	if (!rec)
		return;
	// cw and ch are a cell's pixels, W and H its natural size in interface units. P is the cell's
	// aspect and Q that of the box, with 0 standing in where a height of 0 would divide.
	const float cw = (float)rec->width / (float)columns, ch = (float)rec->height / (float)rows;
	const float W = std::round(cw) / rec->scale, H = std::round(ch) / rec->scale;
	const float P = ch != 0 ? cw / ch : 0.0f;
	const float w = float(r - l), h = float(t - b);
	const float Q = h != 0 ? w / h : 0.0f;
	// Positions 3 and 4 both fill the box on their axis: 3 keeps borders of natural thickness and
	// stretches the middle, 4 scales the whole cell.
	const bool sx = x_pos == 3 || x_pos == 4, sy = y_pos == 3 || y_pos == 4;
	float S, R;
	if (sx && sy && (aspect == 1 || aspect == 2) && P != 0)
	{
		// Aspect 1 fits the cell inside the box and 2 covers the box. For a cell twice as wide as
		// high in a 100 by 100 box, 1 gives 100 by 50 and 2 gives 200 by 100.
		const bool wide = aspect == 1 ? Q > P : Q < P;
		const bool tall = aspect == 1 ? Q < P : Q > P;
		if (tall)
			S = w, R = w / P;
		else if (wide)
			S = P * h, R = h;
		else
			S = P * h, R = w / P;
	}
	else
	{
		S = sx ? w : W;
		R = sy ? h : H;
	}
	// A border is a third of the cell. With W = 30 in a box 100 wide, position 3 has U = 10 and
	// cuts at 0, 10, 90, 100; position 4 has U = 33 and cuts at 0, 33, 67, 100.
	const float U = std::round((x_pos == 3 ? W : S) / 3.0f), V = std::round((y_pos == 3 ? H : R) / 3.0f);
	// The length that corresponds to the full cell in the texture: the drawn size when scaling,
	// the natural size otherwise. This is what puts both kinds of cut near the thirds of the cell.
	const float Wt = x_pos == 4 ? S : W, Ht = y_pos == 4 ? R : H;

	float left = (float)l, bottom = (float)b;
	// 1 centres, 2 goes to the far edge, and 0 stays at the left or bottom. Filled axes are
	// centred too, which matters when the aspect made the size differ from the box; floor keeps
	// the offset whole.
	if (x_pos == 1 || sx)
		left += std::floor((w - S) * 0.5f);
	else if (x_pos == 2)
		left += w - S;
	if (y_pos == 1 || sy)
		bottom += std::floor((h - R) * 0.5f);
	else if (y_pos == 2)
		bottom += h - R;
	x0 = left, x1 = left + U, x2 = left + S - U, x3 = left + S;
	y0 = bottom, y1 = bottom + V, y2 = bottom + R - V, y3 = bottom + R;

	const float pad = (float)rec->padding;
	// The padding as a fraction of the padded sheet. For 100 pixels in 2 columns with a padding of
	// 7 it is 7 / 128, so cell 0 runs from 7/128 to 57/128, its own 50 pixels.
	const float zs = pad / ((float)rec->width + 2.0f * pad * (float)columns);
	const float zt = pad / ((float)rec->height + 2.0f * pad * (float)rows);
	auto map = [](float a, float e, float size, float border, float& c0, float& c1, float& c2, float& c3) {
		// A cell of no size would divide by zero; all four cuts fall on its middle instead.
		if (size == 0)
		{
			c0 = c1 = c2 = c3 = (a + e) / 2;
			return;
		}
		const float k = (e - a) / size, lo = std::min(a, e), hi = std::max(a, e);
		// Clamping keeps rounded borders from reaching into the neighbouring cell. lo and hi are
		// sorted because clamp needs them in order.
		c0 = std::clamp(a, lo, hi);
		c1 = std::clamp(a + k * border, lo, hi);
		c2 = std::clamp(a + k * (size - border), lo, hi);
		c3 = std::clamp(a + k * size, lo, hi);
	};
	map((float)cell_x / (float)columns + zs, (float)(cell_x + 1) / (float)columns - zs, Wt, U, s0, s1, s2, s3);
	map((float)cell_y / (float)rows + zt, (float)(cell_y + 1) / (float)rows - zt, Ht, V, t0, t1, t2, t3);
	// The border ring: the cell's padding (with its shadow) lies outside the box.
	x0 -= pad, x3 += pad, y0 -= pad, y3 += pad;
	// The texture coordinates grow by the same ring as the box, so the shadow appears outside the
	// bounds while the image still fills them. Images without padding are unchanged.
	s0 -= zs, s3 += zs, t0 -= zt, t3 += zt;
}

// ---- small helpers ----

void gui_color_rect(OGL_draw_context* ctx, int k, int x1, int y1, int x2, int y2)
{
	res_info_t* rec = fetch_resource("palette.png", 1, 1, 0, 0);
	if (!rec)
		return;
	ctx->set_texture(rec->texture);
	ctx->set_color(1.0f, 1.0f, 1.0f, 1.0f);
	// Picks the middle of one of eight bands, away from the blending at their edges: k = 0 gives
	// 0.0625 and k = 7 gives 0.9375.
	const float v = std::clamp((float(k) + 0.5f) * 0.125f, 0.0f, 1.0f);
	float volatile* p = nullptr;
	ctx->get_chunk(gfx_prim_triangle_strip, 4, &p);
	// Corner order for a strip: left bottom, left top, right bottom, right top. Each vertex is x,
	// y and then the texture position.
	const float xy[8] = {(float)x1, (float)y1, (float)x1, (float)y2, (float)x2, (float)y1, (float)x2, (float)y2};
	for (int i = 0; i < 4; ++i)
	{
		*p++ = xy[2 * i];
		*p++ = xy[2 * i + 1];
		*p++ = 0.875f;
		*p++ = v;
	}
	ctx->end_chunk(0);
}

namespace {
// The start of the last whole UTF-8 character before end.
size_t last_char_start(const std::string& s, size_t end)
{
	const auto* begin = reinterpret_cast<const char8_t*>(s.data());
	return size_t(OGL_utf8_prev(begin + end, begin) - begin);
}
}  // namespace

// Shortens the text in place and returns its final width. "abcd" is tried as "abc...", "ab..." and
// so on.
float gui_truncate_text_to_fit(std::string* text, OGL_font* font, float width)
{
	float m = font->measure_string(*text);
	if (m <= width || text->empty())
		return m;
	// Whole characters come off, never a byte of one.
	text->erase(last_char_start(*text, text->size()));
	text->append("...");
	for (;;)
	{
		m = font->measure_string(*text);
		// Fewer than 4 bytes means just the dots are left; they are kept even if they are too
		// wide, which ends the loop at any width.
		if (m <= width || text->size() < 4)
			return m;
		// The bytes before the three dots; the last character of that part is the next to go.
		const size_t body = text->size() - 3;
		text->erase(last_char_start(*text, body), body - last_char_start(*text, body));
	}
}

std::string gui_truncate_text_to_fit(std::string text, OGL_font* font, float width)
{
	gui_truncate_text_to_fit(&text, font, width);
	return text;
}

void gui_focus_ring_rect(const int* rect, int margin, int* out)
{
	if (margin < 1)
		margin = 2;
	int desk[4];
	wmgr_get_global_desktop_with_popouts(desk);
	// Cut to the desktop with its popouts, so a widget at the screen's edge keeps a visible ring
	// there. The low edges take the larger value and the high edges the smaller.
	out[0] = std::max(rect[0] - margin, desk[0]);
	out[1] = std::max(rect[1] - margin, desk[1]);
	out[2] = std::min(rect[2] + margin, desk[2]);
	out[3] = std::min(rect[3] + margin, desk[3]);
}

void gui_force_draw_focus(OGL_draw_context* ctx, const int* rect, const std::string& image, const int* cell, int margin)
{
	if (image.empty())
		return;
	int ring[4];
	gui_focus_ring_rect(rect, margin, ring);
	// Both positions are 3, so the ring keeps its natural border thickness around a widget of any
	// size.
	gui_plot_resource(ctx, image, ring[0], ring[1], ring[2], ring[3], cell[0], cell[1], cell[2], cell[3], 3, 3, 0, 51,
		1.0f, 0);
}

void gui_force_draw_focus(OGL_draw_context* ctx, const int* rect, const std::string& image, int margin)
{
	// The whole image as the single cell of a one by one grid.
	static const int k_cell[4] = {0, 0, 1, 1};
	gui_force_draw_focus(ctx, rect, image, k_cell, margin);
}

void gui_force_draw_focus(OGL_draw_context* ctx, gui_widget* widget, const std::string& image)
{
	int bounds[4];
	widget->get_bounds(bounds);
	gui_force_draw_focus(ctx, bounds, image, 2);
}
