#pragma once
// The recorder every widget draws into. Widgets set a texture, a colour, a vertex format and
// scissors and write vertices into chunks of the context's own sub-VBO; the context keeps a
// short command list and queues text apart, grouped by font and colour. A flush replays the
// commands in order, then draws the queued text layer by layer. State calls that change nothing
// record nothing, so a tree of thousands of widget calls costs a few dozen device commands.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/OGL/OGL_sub_vbo.h"
#include "core/OGL/OGL_text_layout.h"
#include "core/OGL/colr.h"
#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_texture.h"
#include "core/gfx/gfx_vertex_format.h"

struct OGL_context;
class OGL_font;
class TEX_obj;
class gfx_bindable_image;

class OGL_draw_context
{
public:
	// The batching key of queued text; fonts compare by address.
	struct font_choice_t
	{
		OGL_font* font;
		colr_enum color;
		float alpha;
		colr_enum effect_color;

		bool operator<(const font_choice_t& o) const
		{
			if (font != o.font)
				return std::less<OGL_font*>()(font, o.font);
			if (color != o.color)
				return color < o.color;
			if (alpha != o.alpha)
				return alpha < o.alpha;
			return effect_color < o.effect_color;
		}
	};
	// One queued string.
	struct font_call_t
	{
		float x, y;
		float advance;
		float wrap_width;
		just_t just;
		std::string text;
	};
	enum cmd_type : int32_t
	{
		cmd_bind_texture = 0,
		cmd_color = 1,
		cmd_load_modelview = 2,
		cmd_draw = 3,
	};
	// A recorded command. A bind holds its image until the command is dropped, so a texture
	// released before the flush still draws.
	struct ctx_cmd
	{
		cmd_type type;
		gfx_object_handle<gfx_bindable_image> image;
		float rgba[4];
		double matrix[16];
		OGL_sub_vbo::draw_calls calls;
	};

	OGL_draw_context();
	~OGL_draw_context();
	OGL_draw_context(const OGL_draw_context&) = delete;
	OGL_draw_context& operator=(const OGL_draw_context&) = delete;

	// Binds the calling thread's drawing state. The sizes are not used.
	void init(int, int);
	void change_context(OGL_context* ctx);
	OGL_context* get_context() const { return m_ctx; }

	void start_using_ctx();
	void stop_using_ctx();
	void kill() { stop_using_ctx(); }

	void set_texture(gfx_bindable_image* image);
	void set_texture(TEX_obj* tex);
	void set_color(const float* rgba);
	void set_color(float r, float g, float b, float a);
	void set_color(colr_enum c, float alpha);
	void set_format(gfx_vertex_format f) { m_pending_format = f; }
	void set_depth_testing(int on);
	void setup_shader_state();
	void set_scissors_mv(float x, float y, float w, float h);
	void set_scissors_none();
	void set_invalid_state_cache();

	void get_chunk(gfx_primitive_type p, int n, float volatile** out);
	int get_chunk_indexed(gfx_primitive_type p, int nv, int ni, float volatile** vout, unsigned int volatile** iout);
	void end_chunk(int n) { m_vbo.end_chunk(n); }
	void end_chunk_indexed(int nv, int ni) { m_vbo.end_chunk_indexed(nv, ni); }

	// Queues a string on a text layer (negative layers queue nothing); a null end runs to the
	// terminating zero.
	void draw_string(int layer, OGL_font* font, colr_enum color, colr_enum effect_color, float x, float y,
		const char8_t* begin, const char8_t* end, float advance, float wrap_width, just_t just, float alpha);
	void draw_string(int layer, OGL_font* font, colr_enum color, colr_enum effect_color, float x, float y,
		const std::string& text, float advance, float wrap_width, just_t just, float alpha);
	void flush_layers_if_needed();

	// Read access for the nesting scope and tests.
	int32_t scissor_mode() const { return m_scissor_mode; }
	const float* scissor_rect() const { return m_scissor_rect; }
	int32_t depth_testing() const { return m_depth_testing; }
	const std::vector<ctx_cmd>& commands() const { return m_commands; }
	size_t layer_count() const { return m_layers.size(); }
	OGL_sub_vbo& vbo() { return m_vbo; }

	// Told of every string drawn at a flush (for test logs): layer, key and call.
	typedef std::function<void(int layer, const font_choice_t& key, const font_call_t& call)> text_hook_t;
	static void set_flush_text_hook(text_hook_t hook);

	// Recording steps the scissor scope shares.
	void accum_drawing();
	void flush_internal(bool draw_text, bool reset_cache);
	void apply_scissor(float x, float y, float w, float h);
	void apply_no_scissor();

private:
	void record_mv_if_changed();

	std::vector<std::map<font_choice_t, std::vector<font_call_t>>> m_layers;
	OGL_context* m_ctx = nullptr;
	// Held, so that the texture put back after the text is still the one recorded.
	gfx_object_handle<gfx_bindable_image> m_cached_texture;
	float m_cached_color[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
	bool m_mv_recorded = false;
	std::vector<ctx_cmd> m_commands;
	int32_t m_scissor_mode = -1;
	float m_scissor_rect[4] = {};
	int32_t m_depth_testing = 0;
	std::optional<gfx_vertex_format> m_pending_format;
	OGL_sub_vbo m_vbo;
};

// The main thread's draw context.
extern OGL_draw_context g_draw_context;

// Narrows the draw context's scissor to the given rectangle (within the current one) for the
// life of the scope, then puts the previous one back.
class OGL_nest_scissors_dc
{
public:
	OGL_nest_scissors_dc(OGL_draw_context* dc, float x, float y, float w, float h);
	~OGL_nest_scissors_dc();
	OGL_nest_scissors_dc(const OGL_nest_scissors_dc&) = delete;
	OGL_nest_scissors_dc& operator=(const OGL_nest_scissors_dc&) = delete;

private:
	OGL_draw_context* m_dc;
	int32_t m_saved_mode;
	float m_saved[4];
};
