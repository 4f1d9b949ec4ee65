/*
 * Renders characters with FreeType into a glyph atlas held in memory and answers layout questions
 * about them. A font has to be cleared with a path before use, which loads the main face, picks
 * the atlas width and preloads common characters. A request for a character returns its cached
 * advance, or finds the first face that has it, rasterises it, places a cell on a shelf and
 * composites the effect there; the texture is only updated when it is synchronised later. An atlas
 * at its height limit starts over and forgets its glyphs. All fonts share the FreeType library,
 * the shader module and the height limit.
 */
#include "core/OGL/OGL_font.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include FT_GLYPH_H
#include FT_STROKER_H

#include "core/OGL/OGL_offscreen.h"
#include "core/gfx/gfx_shader_module_helpers.h"
#include "core/files/UTL_resource.h"
#include "core/files/translate.h"
#include "core/files/ymap.h"
#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/gfx/gfx_texture.h"
#include "core/types/UTL_stat.h"
#include "core/types/alert.h"
#include "core/types/reserve.h"
#include "shaders/font_digest.h"

namespace {

FT_Library sLibrary = nullptr;
// Counts atlas rows, not bytes, over all fonts. Each change to a font's m_atlas_height has to be
// matched here or the total drifts.
int s_tex_mem_rows = 0;
UTL_stat s_tex_mem(&s_tex_mem_rows, "font/tex_mem", UTL_stat_measure);
gfx_shader_module* s_shader_module = nullptr;
int s_max_atlas_height = 0;
std::function<void(OGL_font*)> s_before_atlas_reset;

// Every glyph byte passes through this table; identity, so coverage is unchanged.
struct font_gamma
{
	unsigned char table[256];
	font_gamma()
	{
		for (int i = 0; i < 256; ++i)
			table[i] = (unsigned char)i;
	}
};
const font_gamma s_font_gamma;

constexpr char32_t k_replacement = 0xFFFD;

// FreeType delivers the top row first, while cells are composited from the bottom up. With 5 rows,
// 0 and 4 swap, 1 and 3 swap, and row 2 stays. The bitmap is changed in place, so it must be
// called once per bitmap.
void flip_rows(FT_Bitmap& b)
{
	const int pitch = std::abs(b.pitch);
	if (!b.buffer)
		return;
	for (unsigned r = 0; r < b.rows; ++r)
	{
		unsigned char* row = b.buffer + size_t(r) * pitch;
		for (int c = 0; c < pitch; ++c)
			row[c] = s_font_gamma.table[row[c]];
	}
	for (unsigned r = 0; r < b.rows / 2; ++r)
		std::swap_ranges(b.buffer + size_t(r) * pitch, b.buffer + size_t(r + 1) * pitch,
			b.buffer + size_t(b.rows - 1 - r) * pitch);
}

// Writes left, bottom, right, top, width and rows, with y upwards from the baseline: a top of 10
// with 12 rows gives a bottom of -2.
void extent_of(const FT_BitmapGlyph g, int* e)
{
	e[0] = g->left;
	e[1] = g->top - int(g->bitmap.rows);
	e[2] = g->left + int(g->bitmap.width);
	e[3] = g->top;
	e[4] = int(g->bitmap.width);
	e[5] = int(g->bitmap.rows);
}

// An explicit limit wins over the device's texture size; with neither, the height is unbounded.
int max_atlas_height()
{
	if (s_max_atlas_height > 0)
		return s_max_atlas_height;
	if (gfx_logical_device* device = gfx_logical_device::get_tls_device())
		if (device->m_max_texture_size > 0)
			return int(device->m_max_texture_size);
	return INT_MAX;
}

}  // namespace

void OGL_face_info::load(const std::string& path, float pixel_size, float slant)
{
	std::string name = path;
	const FT_Byte* bytes = nullptr;
	FT_Long size = 0;
	if (UTL_path_is_resource(name))
	{
		int length = 0;
		bytes = reinterpret_cast<const FT_Byte*>(UTL_resource_get_memory(name, length));
		size = bytes ? length : 0;
	}
	else
	{
		// FreeType reads from these bytes without copying them, so the mapping has to live as long
		// as the face.
		delete mapped_file;
		mapped_file = new ymap_class(path, 0, 0);
		if (!mapped_file->exists())
			MACIBM_alert(UTL_translate_string("Error: unable to make font from file"), path,
				UTL_translate_string("(We could not open the file and read its contents.)"), "", 4);
		bytes = mapped_file->begin;
		size = FT_Long(mapped_file->end - mapped_file->begin);
	}
	// A missing resource reaches FreeType as an empty buffer, which it refuses.
	static const FT_Byte k_empty = 0;
	if (FT_New_Memory_Face(sLibrary, bytes ? bytes : &k_empty, size, 0, &face) != 0)
	{
		face = nullptr;
		MACIBM_alert(UTL_translate_string("Error: unable to make font from file"), path,
			UTL_translate_string("(Free-type could not process the .ttf file.)"), "", 4);
	}
	// At 72 dpi one point is one pixel, and sizes are 26.6 fixed point: 12.5 pixels becomes 800.
	if (FT_Set_Char_Size(face, 0, FT_F26Dot6(pixel_size * 64.0f), 72, 72) != 0)
		MACIBM_alert(UTL_translate_string("Error: unable to set char size for font"), path, "", "", 4);
	FT_Matrix shear;
	shear.xx = 0x10000;
	// A 16.16 shear that moves x by slant times y: 0.25 becomes 16384, a shift of one pixel for
	// every four of height.
	shear.xy = FT_Fixed(slant * 65536.0f);
	shear.yx = 0;
	shear.yy = 0x10000;
	FT_Set_Transform(face, &shear, nullptr);
	// FreeType gives these in 26.6 and at the scaled size, so the getters divide by the scale. Its
	// descender is negative below the baseline; the sign is turned so that descent is a positive
	// distance.
	line_height = float(face->size->metrics.height) / 64.0f;
	descent = -float(face->size->metrics.descender) / 64.0f;
	ascent = float(face->size->metrics.ascender) / 64.0f;
}

void OGL_face_info::clear()
{
	// The face goes before the mapping, because it still refers to the mapped bytes.
	if (face)
		FT_Done_Face(face);
	face = nullptr;
	delete mapped_file;
	mapped_file = nullptr;
}

OGL_font::OGL_font(char_range_t range) : m_range(range) {}

OGL_font::~OGL_font()
{
	s_tex_mem_rows -= m_atlas_height;
	std::free(m_pixels);
	m_glyphs.clear();
	m_faces.clear();
}

// Drops glyphs, pixels and faces and starts again with one face, so fallback faces must be added
// anew. The size is in unscaled units; faces are loaded at size * scale.
void OGL_font::clear(const std::string& path, font_fx_type fx, float fx_ratio, float slant, float size, float scale)
{
	m_size = size;
	m_scale = scale;
	// An effect number outside the table falls back to the solid effect.
	m_effect = g_font_fx[(fx >= 0 && fx < font_fx_count) ? fx : font_fx_solid];
	m_effect.configure(&m_effect, fx_ratio, int(scale * size));
	m_slant = slant;
	if (!sLibrary && FT_Init_FreeType(&sLibrary) != 0)
	{
		sLibrary = nullptr;
		MACIBM_alert(UTL_translate_string("Unable to initialize freetype."), "", "", "", 4);
	}
	s_tex_mem_rows -= m_atlas_height;
	// The width is the next power of two above an estimate of the pixels needed, kept within 64 to
	// 1024. At 20 pixels, range 0 gives 200 and so 256, while range 1 gives 1280 and is held at
	// 1024.
	const float factor = m_range == 0 ? 10.0f : m_range == 1 ? 64.0f : 200.0f;
	const int v = int(scale * size * factor);
	int width = 1;
	while (width < v && width < 1024)
		width <<= 1;
	m_atlas_width = std::clamp(width, 64, 1024);
	m_atlas_height = 0;
	m_dirty = false;
	m_glyphs.clear();
	std::free(m_pixels);
	m_pixels = nullptr;
	m_faces.clear();
	// Starting at 1 leaves the first column and row empty, and each cell is followed by a gap of
	// one texel.
	m_pen_x = 1;
	m_shelf_y = 1;
	m_shelf_height = 0;

	auto primary = std::make_unique<OGL_face_info>();
	primary->load(path, size * scale, slant);
	m_faces.push_back(std::move(primary));
	preload();
}

// Range 0 loads digits and punctuation, ranges 1 and 2 load the printable ASCII characters. Any
// other range loads nothing here and fills on demand.
void OGL_font::preload()
{
	for (int c = 0; c <= 126; ++c)
	{
		const bool wanted = (m_range == 1 || m_range == 2) ? (c >= 32 && c <= 126)
			: m_range == 0 ? (std::isdigit(c) || std::ispunct(c)) : false;
		if (wanted)
			require_char(char32_t(c));
	}
}

// Faces are searched in the order they were added. A character that fell back to the replacement
// was not cached under its own code, so the next request looks again and can find it in the new
// face.
void OGL_font::add_face(const std::string& path, float size)
{
	auto face = std::make_unique<OGL_face_info>();
	face->load(path, size * m_scale, m_slant);
	m_faces.push_back(std::move(face));
}

FT_Face OGL_font::face(size_t i) const
{
	for (const auto& f : m_faces)
		if (i-- == 0)
			return f->face;
	return nullptr;
}

// Looks up only: it loads nothing and does not fall back to the replacement. The pointer must not
// be kept across a call that can load a glyph, since starting the atlas over clears the map.
const OGL_char_info* OGL_font::find_char(char32_t c) const
{
	auto it = m_glyphs.find(c);
	return it == m_glyphs.end() ? nullptr : &it->second;
}

float OGL_font::require_char(char32_t c)
{
	// A tab counts as four spaces and gets no entry of its own.
	if (c == 9)
		return 4.0f * require_char(32);
	// Runs at most twice, first for the character itself and then for U+FFFD.
	for (;;)
	{
		if (auto it = m_glyphs.find(c); it != m_glyphs.end())
			return it->second.advance;

		FT_Face supplier = nullptr;
		FT_UInt index = 0;
		FT_Error pending = FT_Err_Invalid_Character_Code;  // when no face has the character
		for (const auto& f : m_faces)
		{
			const FT_UInt i = FT_Get_Char_Index(f->face, c);
			// FreeType returns index 0 when the face has no glyph for the character.
			if (i == 0)
				continue;
			if (FT_Error e = FT_Load_Char(f->face, c, FT_LOAD_TARGET_LIGHT); e != 0)
			{
				// A face that has the character but fails to load it is passed over. The last such
				// error is kept for the placeholder.
				pending = e;
				continue;
			}
			supplier = f->face;
			index = i;
			break;
		}
		if (supplier)
			return load_char(c, supplier, index);
		if (c != k_replacement)
		{
			c = k_replacement;
			continue;
		}
		// Caching the failure under U+FFFD spares the next unknown character another attempt to
		// load the replacement. Its advance is 0.
		OGL_char_info placeholder;
		placeholder.error = int32_t(pending);
		m_glyphs.emplace(c, placeholder);
		return 0.0f;
	}
}

// Rasterises the glyph the supplying face has just loaded into its slot. Placing the cell may
// start the atlas over, which loads other glyphs: everything needed from the slot is taken first.
float OGL_font::load_char(char32_t c, FT_Face supplier, uint32_t index)
{
	FT_Glyph glyph = nullptr;
	FT_Glyph stroke = nullptr;
	if (FT_Get_Glyph(supplier->glyph, &glyph) != 0)
		return 0.0f;
	// The glyph's advance is 16.16 (the slot's is 26.6).
	const float advance = float(glyph->advance.x) / 65536.0f;
	if (m_effect.stroke_ratio > 0.0f && FT_Glyph_Copy(glyph, &stroke) == 0)
	{
		FT_Stroker stroker = nullptr;
		if (FT_Stroker_New(sLibrary, &stroker) == 0)
		{
			// The stroke radius is 26.6 as well: size 32 at scale 1 with a ratio of 0.05 gives
			// 102, about 1.6 pixels to each side of the outline.
			FT_Stroker_Set(stroker, FT_Fixed(m_size * m_scale * 64.0f * m_effect.stroke_ratio), FT_STROKER_LINECAP_ROUND,
				FT_STROKER_LINEJOIN_ROUND, 0);
			FT_Glyph_Stroke(&stroke, stroker, 1);
			FT_Stroker_Done(stroker);
		}
		// The last argument lets FreeType free the outline on success; on failure it still belongs
		// to this function. The glyph then continues without its stroke.
		if (FT_Glyph_To_Bitmap(&stroke, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0)
		{
			FT_Done_Glyph(stroke);
			stroke = nullptr;
		}
	}
	// Returning without an entry in the map means that the next request tries again.
	if (FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0)
	{
		FT_Done_Glyph(glyph);
		if (stroke)
			FT_Done_Glyph(stroke);
		return 0.0f;
	}
	FT_BitmapGlyph gbm = reinterpret_cast<FT_BitmapGlyph>(glyph);
	FT_BitmapGlyph sbm = reinterpret_cast<FT_BitmapGlyph>(stroke);
	int gext[6] = {}, sext[6] = {}, cell[4] = {};
	extent_of(gbm, gext);
	if (sbm)
		extent_of(sbm, sext);
	// The effect decides the cell's left, bottom, right and top relative to the pen, from the
	// extents of glyph and stroke.
	m_effect.compute_bounds(&m_effect, gext, sext, cell);
	const int full_w = std::max(0, cell[2] - cell[0]);
	const int h = std::max(0, cell[3] - cell[1]);
	// A shelf holds cells up to the atlas width less the first column; a wider one is clipped.
	const int w = std::min(full_w, m_atlas_width - 1);

	int x = 0, y = 0;
	// Has to come before the map entry and any use of m_pixels, because starting over clears the
	// map and frees the pixels. On failure the character stays uncached.
	if (!place_cell(w, h, x, y))
	{
		FT_Done_Glyph(glyph);
		if (stroke)
			FT_Done_Glyph(stroke);
		return 0.0f;
	}

	OGL_char_info info;
	info.glyph_index = index;
	info.face = supplier;
	info.x0 = x;
	info.y0 = y;
	info.x1 = x + w;
	info.y1 = y + h;
	info.offset_x = float(cell[0]);
	info.offset_y = float(cell[1]);
	info.advance = advance;
	// Assignment rather than insertion: if the atlas started over, its preload may already have
	// entered this same character.
	m_glyphs[c] = info;

	flip_rows(gbm->bitmap);
	if (sbm)
		flip_rows(sbm->bitmap);
	const int ch = channels();
	const int stride = m_atlas_width * ch;
	// Positions of the two bitmaps inside the cell: a glyph starting at 1 in a cell starting at -2
	// lies 3 texels in.
	const int gx = gext[0] - cell[0], gy = gext[1] - cell[1];
	const int sx = sext[0] - cell[0], sy = sext[1] - cell[1];
	if (w == full_w)
		m_effect.composite(&m_effect, &gbm->bitmap, gx, gy, sbm ? &sbm->bitmap : nullptr, sx, sy,
			m_pixels + size_t(x) * ch + size_t(y) * stride, ch, stride, w, h);
	else if (full_w > 0 && h > 0)
	{
		// Composite the whole cell aside and keep the columns that fit.
		std::vector<unsigned char> scratch(size_t(full_w) * h * ch);
		m_effect.composite(&m_effect, &gbm->bitmap, gx, gy, sbm ? &sbm->bitmap : nullptr, sx, sy, scratch.data(), ch,
			full_w * ch, full_w, h);
		for (int r = 0; r < h; ++r)
			std::memcpy(m_pixels + size_t(y + r) * stride + size_t(x) * ch, scratch.data() + size_t(r) * full_w * ch,
				size_t(w) * ch);
	}
	FT_Done_Glyph(glyph);
	if (stroke)
		FT_Done_Glyph(stroke);
	m_dirty = true;
	return advance;
}

// Works on copies of the pen and shelf, so a failure leaves the layout as it was. A second attempt
// happens only after the atlas has started over.
bool OGL_font::place_cell(int w, int h, int& x, int& y)
{
	for (int attempt = 0; attempt < 2; ++attempt)
	{
		int pen_x = m_pen_x, shelf_y = m_shelf_y, shelf_height = m_shelf_height;
		// With width 64, pen 50 and w 20 the cell would end at 70, so a new shelf opens: after a
		// shelf at 1 of height 12 it lies at 1 + 12 + 1 = 14. The caller limits w to the width
		// less one, so a cell always fits a fresh shelf.
		if (pen_x + w > m_atlas_width)
		{
			shelf_y += shelf_height + 1;
			pen_x = 1;
			shelf_height = 0;
		}
		shelf_height = std::max(shelf_height, h);
		const int rows = shelf_y + shelf_height;
		const int cap = max_atlas_height();
		if (rows > m_atlas_height)
		{
			if (rows > cap)
			{
				// Starting over cannot help a cell that does not fit an empty atlas, nor a
				// glyph asked for while the atlas starts over.
				if (attempt > 0 || m_resetting || 1 + h > cap)
					return false;
				reset_atlas();
				// The preload has moved the pen, so the positions are read afresh on the next
				// turn.
				continue;
			}
			if (!grow_atlas(rows))
				return false;
		}
		m_pen_x = pen_x + w + 1;
		m_shelf_y = shelf_y;
		m_shelf_height = shelf_height;
		x = pen_x;
		y = shelf_y;
		return true;
	}
	return false;
}

// The width never changes here, so old rows copy as one block and existing cells keep their
// coordinates. rows must exceed the current height. On failure the old atlas is left intact.
bool OGL_font::grow_atlas(int rows)
{
	const size_t row_bytes = size_t(m_atlas_width) * channels();
	auto* grown = static_cast<unsigned char*>(malloc_retry(row_bytes * rows));
	if (!grown)
		return false;
	if (m_pixels)
		std::memcpy(grown, m_pixels, row_bytes * m_atlas_height);
	// Cells do not cover the gaps between them, so new rows have to start out as zero.
	std::memset(grown + row_bytes * m_atlas_height, 0, row_bytes * (rows - m_atlas_height));
	std::free(m_pixels);
	m_pixels = grown;
	s_tex_mem_rows += rows - m_atlas_height;
	m_atlas_height = rows;
	return true;
}

void OGL_font::reset_atlas()
{
	// The hook runs while the old glyphs, pixels and texture are all still in place, the last
	// moment at which their coordinates hold.
	if (s_before_atlas_reset)
		s_before_atlas_reset(this);
	++m_resets;
	s_tex_mem_rows -= m_atlas_height;
	std::free(m_pixels);
	m_pixels = nullptr;
	m_atlas_height = 0;
	m_glyphs.clear();
	m_pen_x = 1;
	m_shelf_y = 1;
	m_shelf_height = 0;
	// Forces the next sync to create a texture instead of overwriting the one that held the old
	// cells.
	m_texture = nullptr;
	m_dirty = true;
	// Stops place_cell from starting over again while the preload below is placing glyphs, which
	// would recurse.
	m_resetting = true;
	preload();
	m_resetting = false;
}

void OGL_font::sync_tex()
{
	// Glyphs loaded since the last call go up together, as the whole atlas is uploaded at once. An
	// unchanged atlas costs nothing.
	if (!m_dirty)
		return;
	m_dirty = false;
	if (m_atlas_height == 0 || !m_pixels)
		return;
	const gfx_render_surface_format format =
		channels() == 2 ? gfx_render_surface_format::rg8 : gfx_render_surface_format::r8;
	// A font cleared with an effect of another channel count keeps its size but not its format.
	// A texture still busy with an earlier upload (one of this frame, say) would drop this one,
	// and the glyphs added since would never show: they go into a new texture, while the quads
	// already drawn keep the old one until the GPU is done with it.
	if (!m_texture || m_texture->get_desc().width != m_atlas_width || m_texture->get_desc().height != m_atlas_height ||
		m_texture->get_desc().format != format || !m_texture->takes_upload())
	{
		gfx_logical_device* device = gfx_logical_device::get_tls_device();
		gfx_texture_desc desc = gfx_null_texture_desc;
		desc.format = format;
		desc.usage = gfx_default_texture_usage | gfx_texusage_streaming | gfx_texusage_copy_destination;
		desc.width = m_atlas_width;
		desc.height = m_atlas_height;
		m_texture = device->create_texture_with_desc(desc, gfx_sampler_desc{}, "Font atlas", nullptr, false);
	}
	if (!m_texture)
		return;
	m_texture->begin_image_transfer(true);
	m_texture->set_image(m_pixels, 0, 0, format);
	m_texture->end_image_transfer();
}

gfx_texture* OGL_font::texture() const { return m_texture.get(); }

// Divides out the scale to give the units of the requested size. Only the first face counts, and
// -1 means no face is loaded.
float OGL_font::get_line_height() const
{
	return m_faces.empty() ? -1.0f : m_faces.front()->line_height / m_scale;
}

float OGL_font::get_line_ascent() const
{
	return m_faces.empty() ? -1.0f : m_faces.front()->ascent / m_scale;
}

float OGL_font::get_line_descent() const
{
	return m_faces.empty() ? -1.0f : m_faces.front()->descent / m_scale;
}

float OGL_font::get_fx_padding_h() const
{
	const float extent = m_faces.empty() ? -1.0f : std::max(m_faces.front()->descent, m_faces.front()->ascent);
	// Slanted text leans past its box by height times slant: at scale 1, a padding of 2, an ascent
	// of 20 and a slant of 0.25 give 7.
	return float(m_effect.padding_h) / m_scale + extent / m_scale * m_slant;
}

float OGL_font::get_fx_padding_v() const { return float(m_effect.padding_v) / m_scale; }

float OGL_font::get_minimum_height_for_aligned_text() const
{
	if (m_faces.empty())
		return 0.0f;
	const OGL_face_info& f = *m_faces.front();
	// Each part is rounded up separately: a descent of 4.2 and an ascent of 15.5 at scale 1 give 5
	// + 20 = 25.
	return std::ceil(f.descent / m_scale) + std::ceil((f.descent + f.ascent) / m_scale);
}

float OGL_font::aligned_y_for_box(float bottom, float top) const
{
	const float m = (bottom + top) * 0.5f;
	if (m_faces.empty())
		return std::ceil(m);
	// Centres the ascent on the box's middle and rounds the baseline up to a whole scaled pixel.
	// For a box from 0 to 30, a scaled ascent of 15 and scale 2: 15 - 3.75 = 11.25, which becomes
	// 11.5.
	return std::ceil((m - 0.5f * m_faces.front()->ascent / m_scale) * m_scale) / m_scale;
}

// Adds to *k instead of replacing it, and leaves it alone when returning false. Both characters
// must already be loaded, and from the same face, because glyph indices mean nothing across faces.
bool OGL_font::get_kerning_pair(char32_t a, char32_t b, float* k) const
{
	const OGL_char_info* ia = find_char(a);
	const OGL_char_info* ib = find_char(b);
	if (!ia || !ib || !ia->face || ia->face != ib->face)
		return false;
	FT_Vector v;
	if (FT_Get_Kerning(ia->face, ia->glyph_index, ib->glyph_index, FT_KERNING_DEFAULT, &v) != 0)
		return false;
	*k += float(v.x) / 64.0f;
	return true;
}

// Zero or less brings back the device's own limit.
void OGL_font::set_max_atlas_height(int rows) { s_max_atlas_height = rows; }
void OGL_font::set_before_atlas_reset(std::function<void(OGL_font*)> hook) { s_before_atlas_reset = std::move(hook); }
int OGL_font::get_tex_mem() { return s_tex_mem_rows; }
gfx_shader_module* OGL_font::get_shader_module() { return s_shader_module; }

void OGL_font::reset_statics_for_tests()
{
	s_max_atlas_height = 0;
	s_before_atlas_reset = nullptr;
	gfx_object_handle<gfx_shader_module>::adopt(s_shader_module);
	s_shader_module = nullptr;
}

// These are the states init_once requests pipelines for, so a new way of drawing text has to be
// added here too.
gfx_graphics_pipeline_allowed_state OGL_font::allowed_state()
{
	gfx_graphics_pipeline_allowed_state s;
	s.add_primitive_type(gfx_prim_triangles);
	s.add_blend_mode(gfx_blend_blend);
	s.add_blend_mode(gfx_blend_premultiply);
	s.add_depth_mode(gfx_depth_none);
	s.add_depth_mode(gfx_depth_test);
	s.add_stencil_op(gfx_stencil_none);
	s.add_stencil_op(gfx_stencil_test_ref_is_eq);
	s.add_stencil_op(gfx_stencil_test_ref_is_neq);
	s.add_color_mask(gfx_color_mask_rgba);
	s.add_alpha_mask(gfx_alpha_mask_none);
	s.add_polygon_mode(gfx_polygon_fill);
	s.add_cull_face(gfx_cull_back);
	return s;
}

// The module is stored before subscribing because the callback reads it from the static. For each
// pass list it requests four variants, border off and on by photometric off and on.
void OGL_font::init_once(UTL_continuation_group* group)
{
	gfx_shader_module_desc desc;
	desc.name = "font";
	desc.expected_mapping_digest = k_font_mapping_digest;
	desc.stages = {1, 2};
	desc.spec_constants = {{"BORDER", 0}, {"PHOTOMETRIC_AWARE", 0}};
	// Text and effect colours are immediate attributes 2 and 7, never vertex streams.
	desc.immediate_groups = {{"IMM_GROUP0", {"a_color", "a_texcoord1"}}};
	s_shader_module = GFX_create_process_shader_module(desc);

	OGL_subscribe_to_offscreen_category(k_font_categories,
		[](OGL_offscreen_category, const OGL_offscreen_pass_list& passes, UTL_continuation_group* g) {
			GFX_ASSERT_MSG(s_shader_module, "The font shader module does not exist");
			const gfx_graphics_pipeline_allowed_state allowed = allowed_state();
			gfx_shader_pipeline_build_info request(nullptr, gfx_shader_pipeline_pass_list(passes.begin(), passes.end()));
			for (int32_t border : {0, 1})
				for (int32_t photometric : {0, 1})
				{
					// Positional, in the order in which the constants were declared in the module
					// description.
					request.specialization.spec_constants = {border, photometric};
					s_shader_module->build_pipelines(allowed, request, UTL_continuation(g));
				}
		},
		"font shader", group);
}
