/*
 * Shows a two-channel keyframe curve as a plot with a table of its keys below, both editing one
 * shared UTL_keyframe_table in place. The plot maps between pixels and key times or values through
 * one set of helpers, so drawing, picking and dragging agree on positions. A press picks or
 * inserts a key, or grabs a segment, and records its offset from the pointer; drags write through
 * that offset, and release or cancel ends the edit. Edits are bracketed by the before and after
 * postcards. The plot owns the selection: table clicks are passed to it, and it broadcasts the
 * index back to the editor, which keeps a copy for its cells.
 */
#include "core/GUI/gui_keyframe_editor.h"

#include <algorithm>
#include <cmath>

#include "core/GUI/gui_builder.h"
#include "core/GUI/gui_table_dynamic.h"
#include "core/GUI/gui_table_policy.h"
#include "core/GUI/gui_text.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_legacy_shader.h"
#include "core/OGL/OGL_lines.h"
#include "core/OGL/OGL_sub_vbo.h"
#include "core/TEX/TEX_obj.h"
#include "core/TEX/tman.h"
#include "core/OGL/colr.h"
#include "core/files/translate.h"
#include "core/ui/mnw.h"
#include "core/ui/yqlm_vk.h"

namespace {

constexpr float k_margin = 8.0f;
constexpr float k_label_band = 20.0f;
// Smallest time distance a drag leaves between a key and its neighbours, so dragged keys keep
// their order and distinct times.
constexpr float k_time_gap = 0.001f;

// x mapped from [a0, a1] onto [b0, b1] and clamped there; the middle of b when a is a point.
float map_clamped(float x, float a0, float a1, float b0, float b1)
{
	// Avoids a division by zero; a curve with a single key has equal first and last times and
	// lands here, in the middle of the plot.
	if (a0 == a1)
		return (b0 + b1) * 0.5f;
	const float r = b0 + (x - a0) * (b1 - b0) / (a1 - a0);
	// std::clamp needs its bounds in order, so min and max allow a reversed target range. Mapping
	// 15 from [0, 10] onto [100, 200] gives 250, which is cut to 200.
	return std::clamp(r, std::min(b0, b1), std::max(b0, b1));
}

typedef OGL_lines<OGL_stream_traits_sub_vbo> kf_lines;

// Ends the draw context's pass for the fills, lines and dots, which go straight into the streamed
// buffer with the GUI's flat fill texture; the pass begins again when the scope ends (after the
// line builder declared inside it has flushed).
struct kf_direct
{
	explicit kf_direct(OGL_draw_context* c) : ctx(c)
	{
		ctx->stop_using_ctx();
		OGL_setstate_2d_tex();
		if (TEX_obj* fill = tman.get_builtin(tman_white))
			fill->bind(0);
		g_vbo.set_format(gfx_v2_c4_t2);
	}
	~kf_direct() { ctx->start_using_ctx(); }
	// Not copyable, because a second destructor would begin the context's pass twice.
	kf_direct(const kf_direct&) = delete;
	kf_direct& operator=(const kf_direct&) = delete;

	OGL_draw_context* ctx;
};

void kf_color(kf_lines& l, float r, float g, float b, float a)
{
	l.color[0] = r;
	l.color[1] = g;
	l.color[2] = b;
	l.color[3] = a;
}

// Ends the strip after two points, so that the next segment is not joined to this one.
void kf_segment(kf_lines& l, float x0, float y0, float x1, float y1)
{
	l.point(x0, y0);
	l.point(x1, y1);
	l.end_line_strip();
}

} // namespace

// ---- the curve widget ----

bool (*gui_keyframe_editor_widget::s_control_key)() = WIN_has_controlkey;
bool (*gui_keyframe_editor_widget::s_alt_key)() = WIN_has_optionkey;

// The queries are static pointers, so replacing one affects every curve widget until this puts the
// window system's functions back.
void gui_keyframe_editor_widget::reset_modifier_queries()
{
	s_control_key = WIN_has_controlkey;
	s_alt_key = WIN_has_optionkey;
}

// Keeps the table by pointer, so it must outlive the widget. The base limits hold the configured
// range, while the low and high limits are the ones in use, which update_range may widen.
gui_keyframe_editor_widget::gui_keyframe_editor_widget(gui_widget* parent, UTL_keyframe_table<2>* table,
	long message_id, const gui_keyframe_editor_init& init, const UTL_postcard& before_change,
	const UTL_postcard& after_change, const UTL_postcard& after_big_change)
	: gui_widget(parent, 32),
	  m_before_change(before_change),
	  m_after_change(after_change),
	  m_after_big_change(after_big_change),
	  m_table(table),
	  m_message_id(message_id),
	  m_init(init),
	  m_low(init.value_min),
	  m_high(init.value_max),
	  m_base_low(init.value_min),
	  m_base_high(init.value_max)
{
	// No secondary font; its colours are 24 and 51 all the same.
	m_label_style.underlay_color1 = 24;
}

void gui_keyframe_editor_widget::bounds_f(float* out) const
{
	int b[4];
	get_bounds(b);
	for (int i = 0; i < 4; ++i)
		out[i] = (float)b[i];
}

// Bounds run left, bottom, right, top. With value labels on, bounds from x = 0 to 300 give a plot
// from 28 (margin 8 plus band 20) to 292.
void gui_keyframe_editor_widget::plot_rect(float* out) const
{
	float b[4];
	bounds_f(b);
	out[0] = b[0] + k_margin + (m_init.value_labels ? k_label_band : 0.0f);
	out[1] = b[1] + k_margin + (m_init.time_labels ? k_label_band : 0.0f);
	out[2] = b[2] - k_margin;
	out[3] = b[3] - k_margin;
}

// Needs at least one key, since front() and back() are undefined on an empty vector, and keys
// sorted by time so that those two are the extremes. x_to_time has the same needs; the value
// conversions do not touch the keys.
float gui_keyframe_editor_widget::time_to_x(float t) const
{
	float p[4];
	plot_rect(p);
	return map_clamped(t, m_table->keyframes.front().time, m_table->keyframes.back().time, p[0], p[2]);
}

float gui_keyframe_editor_widget::value_to_y(float v) const
{
	float p[4];
	plot_rect(p);
	return map_clamped(v, m_low, m_high, p[1], p[3]);
}

float gui_keyframe_editor_widget::x_to_time(float x) const
{
	float p[4];
	plot_rect(p);
	return map_clamped(x, p[0], p[2], m_table->keyframes.front().time, m_table->keyframes.back().time);
}

float gui_keyframe_editor_widget::y_to_value(float y) const
{
	float p[4];
	plot_rect(p);
	return map_clamped(y, p[1], p[3], m_low, m_high);
}

// The limiter from the init runs last, so its result stands even if it falls outside the visible
// range.
float gui_keyframe_editor_widget::clamp_value(float v) const
{
	v = v < m_low ? m_low : std::min(v, m_high);
	return m_init.limit_output(v);
}

// Frozen during a drag: a changing range would shift the pixel-to-value mapping under the pointer
// and spoil the offsets taken at the press. It restarts from the base limits, so the range also
// shrinks again when high keys go. With a base of 0 to 10 and a key at 10, the top becomes 1.25 *
// 10 = 12.5, rounded up to 13.
void gui_keyframe_editor_widget::update_range()
{
	if (m_dragging_keyframe || m_dragging_segment || !m_init.auto_range)
		return;
	float lo = m_base_low, hi = m_base_high;
	for (const auto& k : m_table->keyframes)
		for (float v : k.values)
		{
			lo = std::min(lo, v);
			hi = std::max(hi, 1.25f * v);
		}
	m_low = std::floor(lo);
	m_high = std::ceil(hi);
}

// Listeners hear only of a changed index, not of a changed channel. The index is stored before the
// broadcast and the channel after it, so a listener reading the channel during the message still
// sees the previous one.
void gui_keyframe_editor_widget::select_keyframe(int index, int channel)
{
	const int old = selected_keyframe;
	selected_keyframe = index;
	if (index != old)
		BroadcastMessage(m_message_id, index);
	selected_channel = channel;
}

void gui_keyframe_editor_widget::draw(OGL_draw_context* ctx, const int* bounds, const int*)
{
	const float L = (float)bounds[0], B = (float)bounds[1], R = (float)bounds[2], T = (float)bounds[3];
	const colr_class::rgba bg = colr.resolve(33, 1.0f);
	const bool empty = m_table->keyframes.empty();
	float plot[4];
	plot_rect(plot);
	std::function<float(float)> tx = [this](float t) { return time_to_x(t); };
	std::function<float(float)> vy = [this](float v) { return value_to_y(v); };

	// Must come before the first value_to_y of the frame, so that overlays, grid, curves and
	// labels share one range. The two functions above capture the widget and therefore see the
	// updated limits.
	update_range();
	{
		kf_direct direct(ctx);
		kf_lines l(&g_vbo);
		kf_color(l, bg.r, bg.g, bg.b, bg.a);
		OGL_rect(l, L, B, R, T, 1);
	}
	// Overlays draw through the context, so the direct pass is closed before them and a new one
	// opened afterwards. They are skipped without keys, as the time conversion they receive would
	// read an empty vector.
	if (!empty)
		for (gui_keyframe_overlay* o : m_overlays)
			o->draw_under(ctx, plot, tx, vy);
	{
		kf_direct direct(ctx);
		kf_lines l(&g_vbo);
		// The grid's value lines need no keyframes; the time lines and curves do.
		auto hline = [&](float v) {
			const float y = map_clamped(v, m_low, m_high, plot[1], plot[3]);
			kf_segment(l, L, y, R, y);
		};
		if (!empty)
		{
			// Marks times 0 and 1; a mark outside the keys' time span is clamped to the plot's
			// edge.
			kf_color(l, 1.0f, 0.5f, 0.5f, 0.75f);
			for (float t : {0.0f, 1.0f})
				kf_segment(l, time_to_x(t), B, time_to_x(t), T);
		}
		kf_color(l, 1.0f, 1.0f, 1.0f, 0.25f);
		// Rounds outwards to multiples of ten: a range of 3 to 27 gives lines at 0, 10, 20 and 30,
		// of which the first and last are clamped to the plot's edges.
		for (float v = std::floor(m_low / 10.0f) * 10.0f; v <= std::ceil(m_high / 10.0f) * 10.0f; v += 10.0f)
			hline(v);
		// Multiples of 100 are drawn again over the fainter lines, which makes them stand out.
		kf_color(l, 1.0f, 1.0f, 1.0f, 0.5f);
		for (float v = std::floor(m_low / 100.0f) * 100.0f; v <= std::ceil(m_high / 100.0f) * 100.0f; v += 100.0f)
			hline(v);
		kf_color(l, 0.0f, 0.0f, 1.0f, 1.0f);
		hline(0.0f);
		// Leaving here still flushes the lines and then restarts the context's pass, through the
		// destructors. The labels below are skipped too, and the time labels could not do without
		// a first and last key.
		if (empty)
			return;

		const auto& kf = m_table->keyframes;
		const int n = (int)kf.size();
		// At least one sample for every two pixels of width, and no fewer than the number of keys.
		const int S = std::max(n, (bounds[2] - bounds[0]) / 2);
		kf_color(l, 0.2f, 1.0f, 0.4f, 1.0f);
		for (int c = 0; c < 2; ++c)
		{
			for (int i = 0; i <= S; ++i)
			{
				// u counts in keys, not in time, so each segment gets an equal share of samples
				// however long it lasts. With 3 keys and S = 100, sample 25 gives u = 0.5, halfway
				// between keys 0 and 1.
				const float u = std::clamp((float)(n - 1) * (float)i / (float)S, 0.0f, (float)(n - 1));
				const int k = (int)std::floor(u);
				float t, v;
				// On a key the stored value is used directly. This also covers u = n - 1, where
				// there is no key k + 1 to read.
				if (u == (float)k)
				{
					t = kf[k].time;
					v = kf[k].values[c];
				}
				else
				{
					// s runs from 0 to 1 within the segment; the cubic gives the value by Horner's
					// scheme, while time is interpolated linearly between the two keys.
					const float s = u - (float)k;
					const cspline& seg = kf[k].segments[c];
					v = ((seg.a * s + seg.b) * s + seg.c) * s + seg.d;
					t = kf[k + 1].time * s + (1.0f - s) * kf[k].time;
				}
				l.point(time_to_x(t), value_to_y(v));	 // the builder drops repeated points
			}
			l.end_line_strip();
		}

		kf_color(l, 1.0f, 1.0f, 0.5f, 0.5f);
		for (int k = 0; k < n; ++k)
			for (int c = 0; c < 2; ++c)
			{
				const float r = (k == selected_keyframe && c == selected_channel) ? 5.0f : 3.0f;
				OGL_circle_fill(l, time_to_x(kf[k].time), value_to_y(kf[k].values[c]), r, 0);
			}

		kf_color(l, 1.0f, 1.0f, 1.0f, 0.5f);
		const float mx = mnw.mx, my = mnw.my;
		(void)my;
		float val[2];
		// Left or right of the plot the time is clamped, so the dots show the end values while
		// still following the pointer's x.
		m_table->value_at_time(x_to_time(mx), val);
		if (m_init.cursor_line)
			kf_segment(l, mx, B, mx, T);
		for (int c = 0; c < 2; ++c)
			OGL_circle_fill(l, mx, value_to_y(val[c]), 3.0f, 0);
	}
	for (gui_keyframe_overlay* o : m_overlays)
		o->draw_over(ctx, plot, tx, vy);

	if (m_init.value_labels)
		for (int i = 0; i <= 10; ++i)
		{
			const float v = m_low + ((float)i / 10.0f) * (m_high - m_low);
			gui_draw_styled_text(ctx, &m_label_style, L, value_to_y(v), flt_to_str(v, 3, 2, str_format_plain), 0.0f, 9999.0f,
				(just_t)0, 1.0f);
		}
	if (m_init.time_labels)
	{
		// Labels start at i = 1, so the first key's time gets none. They sit one text height below
		// the plot, in the band that plot_rect reserves.
		const float T0 = m_table->keyframes.front().time, T1 = m_table->keyframes.back().time;
		OGL_font* font = m_label_style.get_main_font();
		const float h = font ? font->get_minimum_height_for_aligned_text() : 0.0f;
		for (int i = 1; i <= 10; ++i)
		{
			const float t = T0 + ((float)i / 10.0f) * (T1 - T0);
			gui_draw_styled_text(ctx, &m_label_style, time_to_x(t), plot[1] - h, flt_to_str(t, 3, 2, str_format_plain), 0.0f,
				9999.0f, (just_t)1, 1.0f);
		}
	}
}

gui_event_result gui_keyframe_editor_widget::click_down(float x, float y, int, int)
{
	m_dragging_keyframe = false;
	m_dragging_segment = false;
	// Nothing to pick, add to or drag on an empty curve.
	if (m_table->keyframes.empty())
		return gui_ate_it;
	auto& kf = m_table->keyframes;
	const int n = (int)kf.size();

	// Finds the nearest key dot over both channels. The strict comparison lets the first candidate
	// win a tie, so channel 0 goes before channel 1 and the earlier key before the later.
	float best = 9.9e9f;
	int best_k = -1, best_c = -1;
	for (int c = 0; c < 2; ++c)
		for (int k = 0; k < n; ++k)
		{
			const float d = std::hypot(x - time_to_x(kf[k].time), y - value_to_y(kf[k].values[c]));
			if (d < best)
			{
				best = d;
				best_k = k;
				best_c = c;
			}
		}

	if (best <= 5.0f)
	{
		if (s_control_key())
		{
			// The first and last key are only selected, never erased, so the curve keeps its time
			// span.
			if (best_k == 0 || best_k == n - 1)
				select_keyframe(best_k, best_c);
			else
			{
				m_before_change.send();
				m_table->erase_keyframe_at_time(kf[best_k].time);
				m_after_change.send();
				select_keyframe(-1, -1);
			}
		}
		else
		{
			select_keyframe(best_k, best_c);
			// Announces the change at the press, before any movement; the matching after postcard
			// follows from click_up or click_cancel, even if the pointer never moved.
			m_before_change.send();
			m_dragging_keyframe = true;
		}
	}
	else if (s_alt_key())
	{
		const float t = x_to_time(x);
		const float values[2] = {y_to_value(y), 0.0f};
		m_before_change.send();
		const int i = m_table->insert_keyframe_at_time(t, values);
		select_keyframe(i, 0);
		m_dragging_keyframe = true;
	}
	else
	{
		const float t = x_to_time(x);
		float val[2];
		m_table->value_at_time(t, val);
		float plot[4];
		plot_rect(plot);
		float d[2];
		// With an empty value range both curves are drawn at mid-height and cannot be told apart,
		// so the huge second distance makes channel 0 win.
		if (m_low == m_high)
		{
			d[0] = std::fabs(y - (plot[1] + plot[3]) * 0.5f);
			d[1] = 9.9e9f;
		}
		else
			for (int c = 0; c < 2; ++c)
				d[c] = std::fabs(y - value_to_y(val[c]));
		const int c = d[1] < d[0] ? 1 : 0;
		if (d[c] < 3.0f && n >= 2)
		{
			m_before_change.send();
			m_dragging_segment = true;
			// j is taken as the first key at or after t, and u as the fractional key position.
			// With keys at 0, 1 and 3, t = 2 and j = 2, u is 1 + (2 - 1) / (3 - 1) = 1.5, so
			// segment 1 is grabbed.
			const int j = m_table->find_time(t);
			float u;
			if (j >= n)
				u = (float)(n - 1);
			else if (j == 0)
				u = 0.0f;
			else if (kf[j].time == t)
				u = (float)j;
			else
				u = (float)(j - 1) + (t - kf[j - 1].time) / (kf[j].time - kf[j - 1].time);
			int seg = (int)std::floor(u);
			// The last key starts no segment, so a press there takes the one before it. The check
			// for two keys above guarantees that it exists.
			if (seg == n - 1)
				--seg;
			m_segment = seg;
			m_segment_channel = c;
			m_segment_start_offset = kf[seg].values[c] - y_to_value(y);
			m_segment_end_offset = kf[seg + 1].values[c] - y_to_value(y);
		}
	}

	if (m_dragging_keyframe)
	{
		const auto& k = kf[selected_keyframe];
		// Keeps the key from jumping to the pointer: a key at 12 pressed at 11.5 has an offset of
		// 0.5, so moving the pointer to 14 sets 14.5. This runs after a possible insertion and
		// reads the key through the vector, so it sees the new one.
		m_value_offset = k.values[selected_channel] - y_to_value(y);
		m_time_offset = k.time - x_to_time(x);
	}
	return gui_ate_it;
}

gui_event_result gui_keyframe_editor_widget::click_drag(float x, float y, int)
{
	auto& kf = m_table->keyframes;
	if (m_dragging_segment)
	{
		// Each end has its own offset, so both move by the same amount until one reaches a limit;
		// they are clamped separately, so the segment's slope can then change.
		const float offsets[2] = {m_segment_start_offset, m_segment_end_offset};
		for (int e = 0; e < 2; ++e)
		{
			float v[2] = {kf[m_segment + e].values[0], kf[m_segment + e].values[1]};
			v[m_segment_channel] = clamp_value(y_to_value(y) + offsets[e]);
			m_table->change_nth_keyframe(m_segment + e, v);
		}
	}
	else if (m_dragging_keyframe)
	{
		const int k = selected_keyframe;
		const int n = (int)kf.size();
		float v[2] = {kf[k].values[0], kf[k].values[1]};
		v[selected_channel] = clamp_value(y_to_value(y) + m_value_offset);
		m_table->change_nth_keyframe(k, v);
		// The end keys move in value only. An inner key stays between its neighbours, for example
		// 0.201 to 0.499 between keys at 0.2 and 0.5, so sorting leaves its index, and thus the
		// selection, as it was.
		if (k > 0 && k < n - 1)
		{
			const float lo = kf[k - 1].time + k_time_gap, hi = kf[k + 1].time - k_time_gap;
			float t = x_to_time(x) + m_time_offset;
			t = t < lo ? lo : std::min(t, hi);
			kf[k].time = t;
			m_table->sort_by_time();
			m_table->recalc_coefficients();
		}
	}
	return gui_ate_it;
}

void gui_keyframe_editor_widget::click_up(float, float, int)
{
	if (m_dragging_keyframe || m_dragging_segment)
		m_after_change.send();
	m_dragging_keyframe = m_dragging_segment = false;
}

// Restores nothing: the table keeps what the drag has written, and the after postcard still closes
// the edit opened at the press.
void gui_keyframe_editor_widget::click_cancel(int)
{
	if (m_dragging_keyframe || m_dragging_segment)
		m_after_change.send();
	m_dragging_keyframe = m_dragging_segment = false;
}

// ---- the editor ----

gui_keyframe_editor::gui_keyframe_editor(UTL_keyframe_table<2>* table, gui_keyframe_editor_init* init,
	const UTL_postcard& before_change, const UTL_postcard& after_change, const UTL_postcard& after_big_change)
	: gui_layout_widget_controller("kf editor"),
	  m_before_change(before_change),
	  m_after_change(after_change),
	  m_after_big_change(after_big_change),
	  m_table(table),
	  m_init(*init)
{
	gui_builder b(this, &g_pln_theme, 1.0f);
	b.START_packer("gui_keyframe_editor outer packer");
	b.PROP_packer_set_padding(0, 8);
	b.pack_bottom();
	// The number must match the one given to add_sub_widget_controller below, which puts the table
	// into this slot. The curve takes the remaining space.
	b.ADD_wc_placeholder(1);
	b.pack_fill();
	// Message id 2 is the one ReceiveMessage checks for, so the two must change together.
	m_curve = new gui_keyframe_editor_widget(nullptr, table, 2, m_init, before_change, after_change, after_big_change);
	b.ADD_custom_widget(m_curve);
	b.END_packer();
	b.finish();
	m_curve->AddListener(this);

	m_table_widget = new scrolling_table("Properties", this, false, false, 30, gui_table_drawing_policy(0));
	for (int c = 0; c < 3; ++c)
		m_table_widget->set_column_width(c, 100.0f, 0.0f);
	for (int c = 3; c < 5; ++c)
		m_table_widget->set_column_width(c, 20.0f, 0.0f);
	add_sub_widget_controller(1, m_table_widget);
}

// The plot inserts and erases keys directly and broadcasts only a selection, so the row count is
// reported as changed without comparing it.
void gui_keyframe_editor::pre_per_frame() { notify_row_col_count_changed(); }

void gui_keyframe_editor::ReceiveMessage(long msg, long param)
{
	if (msg == 2)
		m_selected = (int32_t)param;
}

// Returns 0 when nothing is selected or the index lies beyond the current keys.
float gui_keyframe_editor::get_val(int dim)
{
	if (m_selected < 0 || m_selected >= m_table->size())
		return 0.0f;
	return m_table->keyframes[m_selected].values[dim];
}

void gui_keyframe_editor::set_val(int dim, float v)
{
	if (m_selected < 0 || m_selected >= m_table->size())
		return;
	// The comparison uses the limited value, so input that the limiter brings back to the current
	// value sends no postcards.
	const float w = m_init.limit_output(v);
	auto& k = m_table->keyframes[m_selected];
	if (k.values[dim] == w)
		return;
	float values[2] = {k.values[0], k.values[1]};
	values[dim] = w;
	m_before_change.send();
	m_table->change_nth_keyframe(m_selected, values);
	m_after_change.send();
}

// Rows run from the latest key to the earliest, with the interpolation mode last. With 4 keys, row
// 0 is key 3, row 3 is key 0 and row 4 is the mode.
void gui_keyframe_editor::get_nth_cell(int col, int row, pnl_cell_content& out) const
{
	out = pnl_cell_content();
	const int n = m_table->size();
	if (row == n)
	{
		if (col == 0)
		{
			out.type = 1;
			out.text = UTL_translate_string("Interp Mode");
		}
		else if (col == 1)
		{
			out.type = 4;
			out.text = "Cubic-Linear-Catmull Rom";
			out.delimiter = '-';
			out.int_value = m_table->interp_mode;
			out.editable = 1;
		}
		return;
	}
	const int k = n - 1 - row;
	const auto& kf = m_table->keyframes[k];
	if (col == 0 || col == 1 || col == 2)
	{
		out.type = 3;
		out.float_value = col == 0 ? kf.time : kf.values[col - 1];
		out.editable = 1;
	}
	else if (col == 3 && k < n - 1)
	{
		out.type = 6;
		out.text = "add_keyframe.png";
		out.editable = 1;
	}
	else if (col == 4 && k > 0 && k < n - 1)
	{
		out.type = 6;
		out.text = "delete_keyframe.png";
		out.editable = 1;
	}
	// Also reached by cells without a button, so the blank cells of a row carry its selected flag
	// too.
	out.precision = 2;
	out.min_value = 0.0f;
	out.max_value = 1.0f;
	out.frameless = col <= 2 ? 1 : 0;
	out.selected = k == m_selected ? 1 : 0;
}

void gui_keyframe_editor::set_nth_cell(int col, int row, const pnl_cell_content& cell)
{
	const int n = m_table->size();
	auto& kf = m_table->keyframes;
	if (row == n)
	{
		if (col != 1)
			return;
		m_before_change.send();
		m_table->interp_mode = cell.int_value;
		m_table->recalc_coefficients();
		m_after_change.send();
		return;
	}
	const int k = n - 1 - row;
	switch (col)
	{
	case 0:
		// Refuses a time that another key already has, before any postcard is sent. Keys are
		// erased by time, so equal times would make the target ambiguous.
		for (int i = 0; i < n; ++i)
			if (i != k && kf[i].time == cell.float_value)
				return;
		m_before_change.send();
		kf[k].time = cell.float_value;
		m_table->sort_by_time();
		m_table->recalc_coefficients();
		m_after_change.send();
		break;
	case 1:
	case 2:
	{
		if (kf[k].values[col - 1] == cell.float_value)
			return;
		float values[2] = {kf[k].values[0], kf[k].values[1]};
		values[col - 1] = cell.float_value;
		m_before_change.send();
		m_table->change_nth_keyframe(k, values);
		m_after_change.send();
		break;
	}
	case 3:
	{
		// Only rows that show the button: the last key has no neighbour to split towards.
		if (k >= n - 1)
			return;
		// Takes the midpoint of the two keys, not a point on the curve: keys at time 0.2 with
		// value 10 and time 0.6 with value 30 give time 0.4 and value 20.
		const float t = (kf[k].time + kf[k + 1].time) * 0.5f;
		const float values[2] = {(kf[k].values[0] + kf[k + 1].values[0]) * 0.5f,
			(kf[k].values[1] + kf[k + 1].values[1]) * 0.5f};
		m_before_change.send();
		const int i = m_table->insert_keyframe_at_time(t, values);
		m_curve->select_keyframe(i, 0);
		m_after_change.send();
		break;
	}
	case 4:
		// The first and the last key stay, as the missing buttons promise.
		if (k <= 0 || k >= n - 1)
			return;
		m_before_change.send();
		m_table->erase_keyframe_at_time(kf[k].time);
		m_after_change.send();
		// Moves the selection to the key before the erased one, which exists because k is above 0
		// here.
		m_curve->select_keyframe(k - 1, 0);
		break;
	default:
		break;
	}
}

// Goes through the plot, whose broadcast then updates the editor's copy. The mode row clears the
// selection. Columns 1 and 2 choose channels 0 and 1, and the time column chooses channel 0.
void gui_keyframe_editor::select_cell(int col, int row, int)
{
	const int n = m_table->size();
	m_curve->select_keyframe(row >= n ? -1 : n - 1 - row, col >= 1 ? col - 1 : 0);
}

// Reverses the row order of get_nth_cell: with 4 keys, key 3 is row 0. Without a selection the row
// is -1, and the column is 0 in either case.
void gui_keyframe_editor::get_row_col_of_selection(int& row, int& col) const
{
	row = m_selected >= 0 ? m_table->size() - 1 - m_selected : -1;
	col = 0;
}
