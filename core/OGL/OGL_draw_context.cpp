/*
 * Records drawing as a list of commands and replays it at a flush. Vertices gather in m_vbo, and
 * each recorded state change first calls accum_drawing, which turns them into a draw command, so
 * they keep the state they were written under. Depth and scissor changes have no command: they
 * flush what is recorded, then act on the device at once. Text waits in m_layers and is drawn
 * after the commands of the same flush. Use runs from init through start_using_ctx to
 * stop_using_ctx, which flushes everything and forgets the cached state.
 */
#include "core/OGL/OGL_draw_context.h"

#include <cstring>

#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_legacy_shader.h"
#include "core/OGL/OGL_lines.h"
#include "core/OGL/OGL_text_layout.h"
#include "core/OGL/OGL_transform.h"
#include "core/OGL/OGL_viewport.h"
#include "core/TEX/TEX_obj.h"
#include "core/TEX/tman.h"
#include "core/gfx/gfx_immediate.h"

OGL_draw_context g_draw_context;

namespace {

// A function-local static is built on first use, so a hook can be installed at any point of
// start-up.
OGL_draw_context::text_hook_t& flush_text_hook()
{
	static OGL_draw_context::text_hook_t hook;
	return hook;
}

// Updates the context's copy along with the vertex attribute, because flush_internal reads that
// copy to put the colour back after drawing text.
void set_current_color(OGL_context* ctx, const float* rgba)
{
	if (ctx)
		std::memcpy(ctx->imm_color, rgba, sizeof ctx->imm_color);
	OGL_VertexAttrib4fv(2, rgba);
}

} // namespace

void OGL_draw_context::set_flush_text_hook(text_hook_t hook) { flush_text_hook() = std::move(hook); }

OGL_draw_context::OGL_draw_context() { m_layers.reserve(2); }

OGL_draw_context::~OGL_draw_context()
{
	// At exit the device may already be gone: with nothing recorded there is nothing to flush,
	// so the device is not touched at all.
	if (!m_commands.empty() || !m_layers.empty() || !m_vbo.pending().empty())
	{
		accum_drawing();
		flush_internal(true, true);
		m_vbo.flush();
	}
}

void OGL_draw_context::init(int, int)
{
	m_ctx = OGL_get_context();
	set_invalid_state_cache();
}

void OGL_draw_context::change_context(OGL_context* ctx) { m_ctx = ctx; }

// Makes the next state calls take effect again: -1 is neither scissor mode, and a colour of -1
// matches no ordinary colour. A null image does equal the cleared texture, so setting null right
// after this records nothing.
void OGL_draw_context::set_invalid_state_cache()
{
	m_scissor_mode = -1;
	m_cached_texture.reset();
	for (float& c : m_cached_color)
		c = -1.0f;
	m_mv_recorded = false;
}

void OGL_draw_context::start_using_ctx()
{
	m_vbo.set_format(2, 0, 0, 2, 0);
	// A format left over from earlier use would otherwise replace the one just set at the next
	// chunk.
	m_pending_format.reset();
	const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
	set_current_color(m_ctx, white);
	setup_shader_state();
}

// The caches are dropped as well, so the next use assumes nothing about the state other drawing
// has left behind.
void OGL_draw_context::stop_using_ctx()
{
	accum_drawing();
	flush_internal(true, true);
}

void OGL_draw_context::setup_shader_state()
{
	if (m_depth_testing == 0)
		OGL_setstate_2d_tex();
	else
		OGL_setstate_2d_tex_ztest();
}

void OGL_draw_context::set_texture(gfx_bindable_image* image)
{
	// Compares addresses. The cache holds a reference, so a new image cannot appear at the cached
	// one's address and be mistaken for it.
	if (image == m_cached_texture.get())
		return;
	// Vertices already written belong to the old texture, so their draw command must come before
	// the bind.
	accum_drawing();
	m_cached_texture = gfx_object_handle<gfx_bindable_image>(image);
	ctx_cmd& cmd = m_commands.emplace_back();
	cmd.type = cmd_bind_texture;
	cmd.image = gfx_object_handle<gfx_bindable_image>(image);
}

void OGL_draw_context::set_texture(TEX_obj* tex)
{
	gfx_object_handle<gfx_bindable_image> image = tex ? tex->get_bindable() : gfx_object_handle<gfx_bindable_image>();
	// The bind command takes its own reference, so the image outlives the texture until the flush.
	set_texture(image.get());
}

void OGL_draw_context::set_color(const float* rgba)
{
	if (rgba[0] == m_cached_color[0] && rgba[1] == m_cached_color[1] && rgba[2] == m_cached_color[2] &&
		rgba[3] == m_cached_color[3])
		return;
	accum_drawing();
	std::memcpy(m_cached_color, rgba, sizeof m_cached_color);
	ctx_cmd& cmd = m_commands.emplace_back();
	cmd.type = cmd_color;
	std::memcpy(cmd.rgba, rgba, sizeof cmd.rgba);
}

void OGL_draw_context::set_color(float r, float g, float b, float a)
{
	const float rgba[4] = {r, g, b, a};
	set_color(rgba);
}

void OGL_draw_context::set_color(colr_enum c, float alpha)
{
	const colr_class::rgba v = colr.resolve(c, alpha);
	set_color(v.r, v.g, v.b, v.a);
}

void OGL_draw_context::set_depth_testing(int on)
{
	if (on == m_depth_testing)
		return;
	// The recorded commands and queued text were meant for the old depth mode, so both are drawn
	// before it changes. The caches stay valid, since the replay leaves the device on the last
	// recorded texture and colour.
	accum_drawing();
	flush_internal(true, false);
	m_depth_testing = on;
	setup_shader_state();
}

void OGL_draw_context::apply_scissor(float x, float y, float w, float h)
{
	if (m_scissor_mode == 1 && m_scissor_rect[0] == x && m_scissor_rect[1] == y && m_scissor_rect[2] == w &&
		m_scissor_rect[3] == h)
		return;
	// Everything recorded so far, text included, must be drawn under the old scissor. A rectangle
	// equal to the current one returns above and saves this flush.
	accum_drawing();
	flush_internal(true, false);
	OGL_scissors_mv(x, y, w, h);
	m_scissor_mode = 1;
	m_scissor_rect[0] = x;
	m_scissor_rect[1] = y;
	m_scissor_rect[2] = w;
	m_scissor_rect[3] = h;
}

void OGL_draw_context::apply_no_scissor()
{
	if (m_scissor_mode == 0)
		return;
	accum_drawing();
	flush_internal(true, false);
	OGL_scissors_end();
	// The rectangle keeps its old values; mode 0 marks them as meaningless.
	m_scissor_mode = 0;
}

void OGL_draw_context::set_scissors_mv(float x, float y, float w, float h) { apply_scissor(x, y, w, h); }
void OGL_draw_context::set_scissors_none() { apply_no_scissor(); }

void OGL_draw_context::record_mv_if_changed()
{
	if (!m_ctx || !(m_ctx->flags & OGL_context::k_transform_changed))
		return;
	// Clearing the flag keeps later chunks from recording the same matrix again; m_mv_recorded
	// tells the flush to raise it once more.
	m_ctx->flags &= ~OGL_context::k_transform_changed;
	m_mv_recorded = true;
	// Pending vertices were written under the previous matrix, so they are closed off before the
	// new one is recorded.
	accum_drawing();
	ctx_cmd& cmd = m_commands.emplace_back();
	cmd.type = cmd_load_modelview;
	std::memcpy(cmd.matrix, m_ctx->modelview, sizeof cmd.matrix);
}

void OGL_draw_context::get_chunk(gfx_primitive_type p, int n, float volatile** out)
{
	// set_format only stores its value, so of several formats set between chunks just the last
	// reaches the buffer. It must be applied before the chunk is handed out.
	if (m_pending_format)
	{
		m_vbo.set_format(*m_pending_format);
		m_pending_format.reset();
	}
	record_mv_if_changed();
	m_vbo.get_chunk(p, n, out);
}

int OGL_draw_context::get_chunk_indexed(
	gfx_primitive_type p, int nv, int ni, float volatile** vout, unsigned int volatile** iout)
{
	if (m_pending_format)
	{
		m_vbo.set_format(*m_pending_format);
		m_pending_format.reset();
	}
	record_mv_if_changed();
	return m_vbo.get_chunk_indexed(p, nv, ni, vout, iout);
}

void OGL_draw_context::draw_string(int layer, OGL_font* font, colr_enum color, colr_enum effect_color, float x,
	float y, const char8_t* begin, const char8_t* end, float advance, float wrap_width, just_t just, float alpha)
{
	// A negative layer has no slot in the layer list: nothing is queued for it.
	if (layer < 0 || !begin)
		return;
	end = OGL_text_end(begin, end);
	if (begin >= end || *begin == 0)
		return;
	// Layer 3 on an empty list creates slots 0 to 3; the unused ones draw nothing.
	if (m_layers.size() <= (size_t)layer)
		m_layers.resize((size_t)layer + 1);
	// The text is copied, so the caller's buffer may go away before the flush. Within a layer the
	// strings come out in key order, not call order; overlapping text that needs a fixed order
	// belongs on different layers.
	m_layers[(size_t)layer][font_choice_t{font, color, alpha, effect_color}].push_back(
		font_call_t{x, y, advance, wrap_width, just, std::string(begin, end)});
}

void OGL_draw_context::draw_string(int layer, OGL_font* font, colr_enum color, colr_enum effect_color, float x,
	float y, const std::string& text, float advance, float wrap_width, just_t just, float alpha)
{
	const char8_t* b = reinterpret_cast<const char8_t*>(text.data());
	draw_string(layer, font, color, effect_color, x, y, b, b + text.size(), advance, wrap_width, just, alpha);
}

// Draws the queued text now, on top of everything recorded before this call, so that later drawing
// can cover it.
void OGL_draw_context::flush_layers_if_needed()
{
	if (m_layers.empty())
		return;
	accum_drawing();
	flush_internal(true, false);
}

void OGL_draw_context::accum_drawing()
{
	OGL_sub_vbo::draw_calls calls;
	m_vbo.detach(calls);
	// With nothing pending no command is added, so callers may call this freely.
	if (calls.empty())
		return;
	ctx_cmd& cmd = m_commands.emplace_back();
	cmd.type = cmd_draw;
	cmd.calls = std::move(calls);
}

void OGL_draw_context::flush_internal(bool draw_text, bool reset_cache)
{
	if (!m_commands.empty())
	{
		// The replay may load recorded matrices over the current one; the push and pop give the
		// caller's matrix back.
		OGL_PushMatrix();
		if (m_mv_recorded && m_ctx)
		{
			// The recorded matrix goes away with the command list, so the flag is raised again and
			// the next chunk records the matrix afresh.
			m_ctx->flags |= OGL_context::k_transform_changed;
			m_mv_recorded = false;
		}
		for (const ctx_cmd& cmd : m_commands)
			switch (cmd.type)
			{
			case cmd_bind_texture:
				GFX_bind_texture(cmd.image.get(), 0);
				break;
			case cmd_color:
				set_current_color(m_ctx, cmd.rgba);
				break;
			case cmd_load_modelview:
				OGL_LoadMatrixd(cmd.matrix);
				break;
			case cmd_draw:
				cmd.calls.draw();
				break;
			}
		// Dropping the commands lets go of their images.
		m_commands.clear();
		OGL_PopMatrix();
	}
	if (draw_text && !m_layers.empty())
	{
		// Taken after the replay, so it holds the last recorded colour; white stands in when there
		// is no context.
		float saved[4] = {1.0f, 1.0f, 1.0f, 1.0f};
		if (m_ctx)
			std::memcpy(saved, m_ctx->imm_color, sizeof saved);
		const text_hook_t& hook = flush_text_hook();
		for (size_t layer = 0; layer < m_layers.size(); ++layer)
			for (const auto& [key, calls] : m_layers[layer])
			{
				// The hook is told before the font is checked, so strings queued without a font
				// are reported although they are not drawn.
				if (hook)
					for (const font_call_t& call : calls)
						hook((int)layer, key, call);
				if (!key.font)
					continue;
				// The batch's glyphs all reach the atlas before its first upload.
				for (const font_call_t& call : calls)
				{
					const char8_t* b = reinterpret_cast<const char8_t*>(call.text.data());
					key.font->measure_range(b, b + call.text.size());
				}
				key.font->begin_multi_draw_range(key.color, key.effect_color, key.alpha, 0);
				for (const font_call_t& call : calls)
				{
					const char8_t* b = reinterpret_cast<const char8_t*>(call.text.data());
					key.font->draw_range(key.color, key.effect_color, call.x, call.y, b, b + call.text.size(),
						call.advance, call.wrap_width, call.just, key.alpha, 0.0f, 0.0f, 0.0f);
				}
				key.font->end_multi_draw_range();
			}
		m_layers.clear();
		// Drawing text changes the shader, colour and texture. Putting them back keeps the caches
		// true, and a later set_texture or set_color that finds no change can still skip its
		// command.
		setup_shader_state();
		set_current_color(m_ctx, saved);
		if (m_cached_texture)
			GFX_bind_texture(m_cached_texture.get(), 0);
	}
	if (reset_cache)
		set_invalid_state_cache();
}

OGL_nest_scissors_dc::OGL_nest_scissors_dc(OGL_draw_context* dc, float x, float y, float w, float h)
	: m_dc(dc), m_saved_mode(dc->scissor_mode())
{
	// A copy is needed because apply_scissor below overwrites the context's rectangle.
	std::memcpy(m_saved, dc->scissor_rect(), sizeof m_saved);
	if (m_saved_mode != 0)
	{
		// Intersects the two rectangles. An outer (0, 0, 100, 50) with an inner (80, 10, 40, 20)
		// gives (80, 10, 20, 20). Rectangles that do not meet give a zero width or height, not a
		// negative one.
		const float nx = std::max(m_saved[0], x), ny = std::max(m_saved[1], y);
		const float nw = std::max(0.0f, std::min(m_saved[0] + m_saved[2], x + w) - nx);
		const float nh = std::max(0.0f, std::min(m_saved[1] + m_saved[3], y + h) - ny);
		x = nx;
		y = ny;
		w = nw;
		h = nh;
	}
	dc->apply_scissor(x, y, w, h);
}

// Restoring the scissor flushes what was drawn inside the scope while the narrowed one still
// holds. The context must outlive the scope, and nested scopes must end in reverse order.
OGL_nest_scissors_dc::~OGL_nest_scissors_dc()
{
	if (m_saved_mode == 0)
		m_dc->apply_no_scissor();
	else
		m_dc->apply_scissor(m_saved[0], m_saved[1], m_saved[2], m_saved[3]);
}

// Lines into a draw context.
OGL_stream_traits_draw_context::OGL_stream_traits_draw_context(OGL_draw_context* target) : dc(target)
{
	// Changing the depth mode may flush, so it comes before the line texture is recorded; the
	// format waits for the first chunk.
	dc->set_depth_testing(0);
	dc->set_texture(tman.get_builtin(tman_lines));
	dc->set_format(gfx_v2_c4_t2);
}

// Puts the format back for the drawing that follows; the line texture and the depth setting stay
// as they are.
OGL_stream_traits_draw_context::~OGL_stream_traits_draw_context() { dc->set_format(gfx_v2_t2); }

int OGL_stream_traits_draw_context::get_chunk_indexed(int nv, int ni, float volatile** v, unsigned volatile** i)
{
	// Lines arrive as indexed triangles, so the index count covers three per triangle.
	return dc->get_chunk_indexed(gfx_prim_triangles, nv, ni, v, i);
}

void OGL_stream_traits_draw_context::end_chunk_indexed() { dc->end_chunk_indexed(0, 0); }
