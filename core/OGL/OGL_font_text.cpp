// The text operations of a font: measuring, fitting and counting lines over its glyph advances,
// and drawing ranges through one quad stream shared by every font.
#include <cmath>
#include <cstring>
#include <memory>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_streams.h"
#include "core/gfx/gfx_immediate.h"
#include "core/gfx/gfx_render_pass.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/gfx/gfx_texture.h"

namespace {

// The first setup_ogl creates the stream and it is kept between draws: setup_ogl begins it,
// draw_char adds quads, clean_ogl ends it. It is null again after reset_text_for_tests.
std::unique_ptr<OGL_quad_stream> s_data;
// The atlas height the pending quads' texture coordinates were computed for.
int s_pending_atlas_height = 0;

// Pending quads are drawn before their font's atlas starts over.
void draw_pending_quads(OGL_font*)
{
	// The null test matters because reset_text_for_tests drops the stream but leaves this callback
	// installed on the font.
	if (s_data && s_data->quads() > 0)
		s_data->flush();
}

bool photometric_target()
{
	using F = gfx_render_surface_format;
	// Only colour attachment 0 decides, and only the 16-bit float formats count.
	const auto f = (F)GFX_get_render_pipeline_info().format(0);
	return f == F::r16f || f == F::rg16f || f == F::rgba16f;
}

} // namespace

void OGL_font::reset_text_for_tests()
{
	s_data.reset();
	s_pending_atlas_height = 0;
}

float OGL_font::measure_range(const char8_t* begin, const char8_t* end)
{
	// Advances come from require_char, so measuring can bring glyphs into the atlas just as
	// drawing does.
	return OGL_text_measure(
		begin, OGL_text_end(begin, end), m_scale, [this](char32_t c) { return require_char(c); });
}

float OGL_font::measure_string(const std::string& text)
{
	if (text.empty())
		return 0.0f;
	const char8_t* b = reinterpret_cast<const char8_t*>(text.data());
	return measure_range(b, b + text.size());
}

const char8_t* OGL_font::fit_forward(const char8_t* begin, const char8_t* end, float width, bool break_at_space)
{
	return OGL_text_fit_forward(
		begin, end, width, break_at_space, m_scale, [this](char32_t c) { return require_char(c); });
}

const char8_t* OGL_font::fit_reverse(const char8_t* begin, const char8_t* end, float width)
{
	return OGL_text_fit_reverse(begin, end, width, m_scale, [this](char32_t c) { return require_char(c); });
}

int OGL_font::count_wrapped_lines(const char8_t* begin, const char8_t* end, float width)
{
	return OGL_text_count_wrapped_lines(begin, end, width, m_scale, [this](char32_t c) { return require_char(c); });
}

int OGL_font::get_line_count(const char8_t* begin, const char8_t* end, float width)
{
	return OGL_text_line_count(begin, end, width, m_scale, [this](char32_t c) { return require_char(c); });
}

int OGL_font::get_line_count(const std::string& text, float width)
{
	const char8_t* b = reinterpret_cast<const char8_t*>(text.data());
	return get_line_count(b, b + text.size(), width);
}

// The state set here stays until clean_ogl, so the two must be paired; draw_range does that itself
// unless a multi-draw range is open.
void OGL_font::setup_ogl(colr_enum color, colr_enum effect_color, float alpha, int depth_test)
{
	const bool two = channels() == 2;
	if (gfx_shader_module* module = get_shader_module())
	{
		gfx_shader_specialization_info info;
		// A two-channel font drawn into a target that is not half-float gives {1, 0}.
		info.spec_constants = {two ? 1 : 0, photometric_target() ? 1 : 0};
		GFX_bind_shader(module->get_shader(info, nullptr), "");
	}
	GFX_set_blend_enabled(true);
	GFX_set_depth_mode(depth_test ? (gfx_depth_mode)1 : (gfx_depth_mode)0);

	OGL_Color(color, alpha);
	// An effect colour outside the table (-1: none) draws no effect.
	if (two && effect_color != color && effect_color >= 0 && effect_color < colr_class::k_entries)
	{
		// The effect takes the text's alpha. Passing the text colour as effect colour means no
		// effect, which is how the single-colour overloads ask for none; attribute 7 is then
		// zeroed so an earlier effect does not linger.
		const colr_class::rgba e = colr.resolve(effect_color, alpha);
		OGL_VertexAttrib4f(7, e.r, e.g, e.b, e.a);
	}
	else
		OGL_VertexAttrib4f(7, 0.0f, 0.0f, 0.0f, 0.0f);

	if (!s_data)
		s_data = std::make_unique<OGL_quad_stream>();
	set_before_atlas_reset(draw_pending_quads);
	s_data->begin();
	s_pending_atlas_height = m_atlas_height;
	OGL_context* ctx = OGL_get_context();
	if (two && ctx)
	{
		// clean_ogl goes back to slot 0 and blend_mode_0, not to whatever was set before this
		// call.
		ctx->blend_slot = 2;
		GFX_set_blend_mode(ctx->blend_mode_2);
	}
}

void OGL_font::clean_ogl()
{
	// The stream ends before the blend mode is restored, so quads drawn by end still get the
	// two-channel blend.
	if (s_data)
		s_data->end();
	if (channels() == 2)
		if (OGL_context* ctx = OGL_get_context())
		{
			GFX_set_blend_mode(ctx->blend_mode_0);
			ctx->blend_slot = 0;
		}
}

void OGL_font::begin_multi_draw_range(colr_enum color, colr_enum effect_color, float alpha, int depth_test)
{
	// Only the outermost begin sets up state; the colours, alpha and depth test of a nested one
	// are ignored. Two begins take the depth from 0 to 2, and clean_ogl runs when the second end
	// brings it back to 0.
	if (m_multi_draw_depth++ == 0)
		setup_ogl(color, effect_color, alpha, depth_test);
}

void OGL_font::begin_multi_draw_range(colr_enum color, float alpha, int depth_test)
{
	begin_multi_draw_range(color, color, alpha, depth_test);
}

void OGL_font::end_multi_draw_range()
{
	// A surplus end is ignored, so the depth cannot go below zero.
	if (m_multi_draw_depth > 0 && --m_multi_draw_depth == 0)
		clean_ogl();
}

float OGL_font::draw_range(colr_enum color, float x, float y, const char8_t* begin, const char8_t* end,
	float advance, float wrap_width, just_t just, float alpha, float pivot_x, float pivot_y, float angle)
{
	return draw_range(color, color, x, y, begin, end, advance, wrap_width, just, alpha, pivot_x, pivot_y, angle);
}

float OGL_font::draw_range(colr_enum color, colr_enum effect_color, float x, float y, const char8_t* begin,
	const char8_t* end, float advance, float wrap_width, just_t just, float alpha, float pivot_x, float pivot_y,
	float angle)
{
	if (!begin || begin == end)
		return y;
	end = OGL_text_end(begin, end);
	if (begin >= end)
		return y;
	// Inside a multi-draw range the colours and alpha passed here have no effect; those of the
	// outermost begin hold.
	const bool own_setup = m_multi_draw_depth == 0;
	if (own_setup)
		setup_ogl(color, effect_color, alpha, 0);

	const float scale = m_scale;
	const float wrap = OGL_normal_wrap_width(wrap_width);
	const bool wrapping = wrap < k_ogl_no_wrap;
	// A fixed advance is in interface units; lines are measured in pixels.
	const float fixed_px = advance * scale;
	auto glyph_advance = [this](char32_t c) { return require_char(c); };
	// Every glyph of the range is in the atlas before its one upload: an atlas uploaded again
	// later in the frame does not reach the quads already drawn from it.
	for (const char8_t* p = begin; p < end;)
		require_char(OGL_utf8_decode(p, end));
	for (const char8_t* start = begin; start < end;)
	{
		const OGL_text_line line = OGL_text_next_line(start, end, wrap * scale, fixed_px, glyph_advance);
		if (line.begin != line.end)
		{
			// Quads queued for an atlas of another height would sample the wrong rows.
			if (s_data && s_data->quads() > 0 && s_pending_atlas_height != m_atlas_height)
				s_data->flush();
			s_pending_atlas_height = m_atlas_height;
			sync_tex();
			if (gfx_texture* tex = texture())
				GFX_bind_texture(tex, 0);
			const float w = line.width;
			// The line width is in pixels and x in interface units. Centring x = 100 with w = 61
			// and scale 2 gives 100 - 15.25 = 84.75, which is pixel 169.5, floored to 169, so x0 =
			// 84.5.
			float x0 = x;
			if (just == 1)
				x0 = std::floor((x - w / (2.0f * scale)) * scale) / scale;
			else if (just == 2)
				x0 = x - w / scale;
			// Baselines snap down to a whole pixel: y = 10.7 at scale 2 is pixel 21.4, so y
			// becomes 10.5. The snapped value carries on to later lines and to the caller.
			y = std::floor(y * scale) / scale;
			float pen = std::floor(x0 * scale) / scale;
			for (const char8_t* p = line.begin; p < line.end;)
			{
				const char32_t c = OGL_utf8_decode(p, line.end);
				const float a = draw_char(c, pen, y, s_data.get(), pivot_x, pivot_y, angle) / scale;
				pen += advance != 0.0f ? advance : OGL_text_pen_step(a);
			}
		}
		// The line height is already in interface units (pixels / scale).
		if (wrapping)
			y -= get_line_height();
		start = line.next;
	}

	if (own_setup)
		clean_ogl();
	// When wrapping, this is the baseline below the last line, so a caller can continue from it.
	return y;
}

float OGL_font::draw_char(char32_t c, float x, float y, OGL_quad_stream* stream, float pivot_x, float pivot_y, float angle)
{
	// A tab only moves the pen; no quad is added.
	if (c == 9)
		return require_char(9);
	const OGL_char_info* g = find_char(c);
	if (!g)
		g = find_char(0xFFFD);
	if (!g || g->error != 0)
		return 0.0f;
	const float scale = m_scale;
	const float left = x + g->offset_x / scale, bottom = y + g->offset_y / scale;
	const float right = left + (float)(g->x1 - g->x0) / scale, top = bottom + (float)(g->y1 - g->y0) / scale;
	// The height is kept at 1 or more so that an empty atlas does not divide by zero.
	const float aw = (float)m_atlas_width, ah = (float)std::max(1, m_atlas_height);
	const float s0 = (float)g->x0 / aw, s1 = (float)g->x1 / aw, t0 = (float)g->y0 / ah, t1 = (float)g->y1 / ah;
	// Corners run bottom left, top left, top right, bottom right; atlas row y0 lands on the bottom
	// edge.
	float xs[4] = {left, left, right, right}, ys[4] = {bottom, top, top, bottom};
	if (angle != 0.0f)
	{
		// The angle is in degrees and turns clockwise with y pointing up: at 90, a corner at
		// offset (1, 0) from the pivot moves to (0, -1).
		const float a = angle * 0.017453294f, ca = std::cos(a), sa = std::sin(a);
		for (int k = 0; k < 4; ++k)
		{
			const float dx = xs[k] - pivot_x, dy = ys[k] - pivot_y;
			xs[k] = pivot_x + dx * ca + dy * sa;
			ys[k] = pivot_y + dy * ca - dx * sa;
		}
	}
	if (stream)
	{
		const float v[16] = {xs[0], ys[0], s0, t0, xs[1], ys[1], s0, t1, xs[2], ys[2], s1, t1, xs[3], ys[3], s1, t0};
		stream->add_quad(v);
	}
	// The advance stays in pixels; draw_range divides it by the scale.
	return g->advance;
}
