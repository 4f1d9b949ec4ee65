#pragma once
// One font at one size and scale: a primary FreeType face and its fallback faces, the glyphs
// rasterised so far and the CPU glyph atlas they live in (bottom row first, one or two bytes
// per pixel), uploaded on demand as the texture "Font atlas".
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "core/OGL/OGL_font_fx.h"
#include "core/OGL/OGL_text_layout.h"
#include "core/OGL/colr.h"
#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_pipeline_desc.h"

class gfx_shader_module;
class OGL_quad_stream;
class gfx_texture;
class UTL_continuation_group;
class ymap_class;

// One FreeType face at one pixel size.
class OGL_face_info
{
public:
	OGL_face_info() = default;
	~OGL_face_info() { clear(); }
	OGL_face_info(const OGL_face_info&) = delete;
	OGL_face_info& operator=(const OGL_face_info&) = delete;

	// Opens the face from a "RESOURCE:" name or a disk file (kept mapped while the face lives)
	// and sizes it; a face that cannot be read, parsed or sized is a fatal alert.
	void load(const std::string& path, float pixel_size, float slant);
	void clear();

	float line_height = 0.0f;
	float descent = 0.0f;  // positive pixels below the baseline
	float ascent = 0.0f;
	FT_Face face = nullptr;
	ymap_class* mapped_file = nullptr;
};

// One cached glyph. The cell is in atlas pixels, rows counted from the bottom, ends exclusive.
struct OGL_char_info
{
	uint32_t glyph_index = 0;
	FT_Face face = nullptr;
	int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
	float offset_x = 0.0f, offset_y = 0.0f;	 // cell's lower-left corner from the pen on the baseline
	float advance = 0.0f;
	int32_t error = 0;	// FreeType's error for the placeholder of a missing U+FFFD
};

class OGL_font
{
public:
	// 0: digits and punctuation preloaded, narrow atlas; 1: printable ASCII; 2: printable ASCII,
	// wide atlas.
	typedef int char_range_t;

	explicit OGL_font(char_range_t range);
	~OGL_font();
	OGL_font(const OGL_font&) = delete;
	OGL_font& operator=(const OGL_font&) = delete;

	void clear(const std::string& path, font_fx_type fx, float fx_ratio, float slant, float size, float scale);
	void clear(const std::string& path, float size, float scale) { clear(path, font_fx_solid, 0.0f, 0.0f, size, scale); }
	void add_face(const std::string& path, float size);

	// Puts c (or its stand-in) into the atlas; its advance in pixels.
	float require_char(char32_t c);
	// Uploads the atlas when it changed since the last upload.
	void sync_tex();

	// Creates the font shader module and, for every render pass of the categories text is drawn
	// in, queues the pipeline builds of its four specialisations (BORDER, PHOTOMETRIC_AWARE).
	static void init_once(UTL_continuation_group* group);
	static gfx_graphics_pipeline_allowed_state allowed_state();
	// ui, annotate_video, tonemap, hdr_3d_solid, hdr_3d_zsample
	static constexpr uint32_t k_font_categories = 0x1 | 0x2 | 0x10 | 0x100 | 0x200;

	float get_line_height() const;
	float get_line_ascent() const;
	float get_line_descent() const;
	float get_fx_padding_h() const;
	float get_fx_padding_v() const;
	float get_minimum_height_for_aligned_text() const;
	float aligned_y_for_box(float bottom, float top) const;
	bool get_kerning_pair(char32_t a, char32_t b, float* k) const;

	// The tallest atlas this process makes; 0 (the default) takes the calling thread's device's
	// largest 2D image, no cap without a device. When a glyph would grow the atlas past it, the
	// hook below runs, then glyphs and atlas start over (faces kept, preload rerun) and the next
	// upload makes a new texture.
	static void set_max_atlas_height(int rows);
	// Runs before such a reset, so that quads still queued with the old cells are drawn first.
	static void set_before_atlas_reset(std::function<void(OGL_font*)> hook);
	static int get_tex_mem();  // "font/tex_mem": atlas rows of every font
	static gfx_shader_module* get_shader_module();
	// Releases the shader module and drops the cap and the hook (test fixtures; before the
	// module's device goes away).
	static void reset_statics_for_tests();

	// Read access for drawing and tests.
	const OGL_char_info* find_char(char32_t c) const;
	gfx_texture* texture() const;
	int atlas_width() const { return m_atlas_width; }
	int atlas_height() const { return m_atlas_height; }
	int channels() const { return m_effect.channels ? 2 : 1; }
	bool is_dirty() const { return m_dirty; }
	const unsigned char* pixels() const { return m_pixels; }
	size_t glyph_count() const { return m_glyphs.size(); }
	size_t face_count() const { return m_faces.size(); }
	FT_Face face(size_t i) const;
	float scale() const { return m_scale; }
	float size() const { return m_size; }
	const OGL_font_fx& effect() const { return m_effect; }
	float slant() const { return m_slant; }
	char_range_t char_range() const { return m_range; }
	int atlas_resets() const { return m_resets; }

	int32_t m_multi_draw_depth = 0;

	// Text measuring, fitting, wrapping and drawing (OGL_font_text.cpp). Widths and positions are
	// in interface units.
	// Width of the widest line (a null end: to the zero).
	float measure_range(const char8_t* begin, const char8_t* end);
	float measure_string(const std::string& text);
	const char8_t* fit_forward(const char8_t* begin, const char8_t* end, float width, bool break_at_space);
	const char8_t* fit_reverse(const char8_t* begin, const char8_t* end, float width);
	int count_wrapped_lines(const char8_t* begin, const char8_t* end, float width);
	int get_line_count(const char8_t* begin, const char8_t* end, float width);
	int get_line_count(const std::string& text, float width);
	void begin_multi_draw_range(colr_enum color, colr_enum effect_color, float alpha, int depth_test);
	void begin_multi_draw_range(colr_enum color, float alpha, int depth_test);
	void end_multi_draw_range();
	// Draws the range (null end: to the zero) and returns the baseline after it.
	float draw_range(colr_enum color, colr_enum effect_color, float x, float y, const char8_t* begin,
		const char8_t* end, float advance, float wrap_width, just_t just, float alpha, float pivot_x = 0.0f,
		float pivot_y = 0.0f, float angle = 0.0f);
	float draw_range(colr_enum color, float x, float y, const char8_t* begin, const char8_t* end, float advance,
		float wrap_width, just_t just, float alpha, float pivot_x = 0.0f, float pivot_y = 0.0f, float angle = 0.0f);
	// Appends one glyph quad; the advance in pixels.
	float draw_char(char32_t c, float x, float y, OGL_quad_stream* stream, float pivot_x, float pivot_y, float angle);
	void setup_ogl(colr_enum color, colr_enum effect_color, float alpha, int depth_test);
	void clean_ogl();
	// Drops the quad stream (test fixtures, whose devices come and go).
	static void reset_text_for_tests();

private:
	// The cell of a glyph placed at the pen: grows the atlas if needed. False (nothing changed)
	// when the rows cannot be had.
	bool place_cell(int w, int h, int& x, int& y);
	bool grow_atlas(int rows);
	void reset_atlas();
	void preload();
	float load_char(char32_t c, FT_Face supplier, uint32_t index);

	gfx_object_handle<gfx_texture> m_texture;
	int32_t m_atlas_width = 1024;
	int32_t m_atlas_height = 0;
	bool m_dirty = false;
	int32_t m_pen_x = 1;
	int32_t m_shelf_y = 1;
	int32_t m_shelf_height = 0;
	std::list<std::unique_ptr<OGL_face_info>> m_faces;
	std::unordered_map<char32_t, OGL_char_info> m_glyphs;
	unsigned char* m_pixels = nullptr;
	float m_scale = 1.0f;
	float m_size = 0.0f;
	OGL_font_fx m_effect;
	float m_slant = 0.0f;
	char_range_t m_range = 0;
	bool m_resetting = false;
	int m_resets = 0;
};
