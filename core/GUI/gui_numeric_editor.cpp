/*
 * Builds one row of two columns, texts on the left and sliders on the right, and maps every
 * control id back to its value by halving it. Both constructors finish in init, which lays out as
 * many lines as the provider reports. Nothing is cached here: texts, limits and slider positions
 * are read from the provider at each request. A slider change goes the other way, through
 * set_control_value into the provider.
 */
#include "core/GUI/gui_numeric_editor.h"

#include "core/GUI/gui_builder.h"
#include "core/GUI/gui_fonts.h"
#include "core/types/hl_string.h"

gui_numeric_editor::gui_numeric_editor(gui_value_provider* provider, const UTL_postcard& before_change,
	const UTL_postcard& after_change, const UTL_postcard& after_big_change)
	: gui_widget_controller("value editor"),
	  m_before_change(before_change),
	  m_after_change(after_change),
	  m_after_big_change(after_big_change),
	  m_provider(provider)
{
	init();
}

gui_numeric_editor::gui_numeric_editor(float* values, int count, float min, float max,
	const UTL_postcard& before_change, const UTL_postcard& after_change, const UTL_postcard& after_big_change)
	: gui_widget_controller("value editor"),
	  m_before_change(before_change),
	  m_after_change(after_change),
	  m_after_big_change(after_big_change),
	  m_provider(this),
	  m_values(values),
	  m_dim(count),
	  m_min(min),
	  m_max(max)
{
	// init calls get_dim through m_provider, here this object, so m_provider and m_dim must
	// already be set by the initialisers.
	init();
}

void gui_numeric_editor::init()
{
	// The line count is fixed here: a provider whose dimension changes later is not re-read.
	const int n = m_provider->get_dim();
	gui_builder b(this, &g_pln_theme, 1.0f);
	b.START_row(gui_rc_h_fill, gui_rc_v_fill, "main col");
	b.START_col(gui_rc_h_fill, gui_rc_top, "stack of text");
	for (int i = 0; i < n; ++i)
	{
		b.ADD_text(2 * i, 0, 75);
		b.PROP_text_set_wrapping(false);
	}
	b.END_col();
	b.START_col(gui_rc_h_fill, gui_rc_top, "stack of sliders");
	for (int i = 0; i < n; ++i)
		b.ADD_slider(2 * i + 1, "animation_slider.png", "animation_slider.png", {}, {}, {}, false, 50.0f);
	b.END_col();
	b.END_row();
	b.finish();
}

void gui_numeric_editor::get_text(int id, std::string& out)
{
	// Integer halving drops the text/slider bit: ids 4 and 5 both mean value 2.
	out = stl_printf("%.1f", double(m_provider->get_val(id / 2)));
}

void gui_numeric_editor::get_control_limits(int id, float& lo, float& hi)
{
	lo = m_provider->get_min(id / 2);
	hi = m_provider->get_max(id / 2);
}

float gui_numeric_editor::get_control_value(int id) { return m_provider->get_val(id / 2); }

void gui_numeric_editor::set_control_value(int id, float v)
{
	// Sent while the provider still holds the old value, so a listener can save it.
	m_before_change.send();
	m_provider->set_val(id / 2, v);
	m_after_change.send();
}

float gui_keyframe_editor_init::limit_output(float x) const
{
	// The marker is compared exactly; with limits 0 and 1, 1.5 gives 1.
	if (output_min != no_limit && output_min > x)
		return output_min;
	if (output_max != no_limit)
		return output_max < x ? output_max : x;
	return x;
}
