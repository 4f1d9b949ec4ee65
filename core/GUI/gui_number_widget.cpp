/*
 * Shows a provider's value as separate digit columns and edits it one digit at a time. Drawing,
 * typing and stepping share one scale: the value is treated as a whole number of its last decimal
 * place, and each column has a power of ten in that scale. Clicks and keys move a cursor over the
 * columns; edits read the value and limits afresh, compute a new value, clamp it and write it back
 * if it differs. Column order and widths must agree between drawing and click lookup.
 */
#include "core/GUI/gui_number_widget.h"

#include <algorithm>
#include <cmath>

#include "core/GUI/gui_plot_resource.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_lines.h"

namespace {

// Magnitudes stay below 10^18, so a digit step (at most 9 × 10^17) never overflows 64 bits.
constexpr int k_max_exponent = 17;
constexpr int64_t k_max_magnitude = 999999999999999999LL;

int64_t number_pow10(int e)
{
	int64_t p = 1;
	for (int i = 0; i < e; ++i)
		p *= 10;
	return p;
}

// min(v, hi), then raised to lo; NaN limits are no limits.
float number_clamp(float v, float lo, float hi)
{
	// The lower limit is applied last and wins if the limits cross: with lo 5 and hi 3, a value of
	// 4 becomes 3 and then 5. A NaN value passes through unchanged.
	if (v > hi)
		v = hi;
	if (v < lo)
		v = lo;
	return v;
}

} // namespace

gui_number_widget::gui_number_widget(int id, gui_controls_provider* provider, gui_font_type font, gui_widget* parent,
	int digits, int decimals)
	: gui_widget(id, parent, 0), m_font(font_from_enum(font)), m_provider(provider), m_digits(digits),
	  m_decimals(decimals)
{
	// Every digit column uses the width of "0", cut to whole pixels, so columns stay put as digits
	// change. Without a font both widths stay 0.
	if (m_font)
	{
		m_digit_width = (int)m_font->measure_string("0");
		m_point_width = (int)m_font->measure_string(".");
	}
	set_key_filter_mask(k_key_mask);
	// A negative digit count would turn into a huge size when cast, so it is raised to 0 first.
	m_shown.reserve((size_t)std::max(0, digits) + 1);
}

int64_t gui_number_widget::scaled_magnitude(float v, int decimals)
{
	// The product in float, as the field shows it; the rounding of that product in double.
	const float product = std::fabs(v) * (float)number_pow10(std::clamp(decimals, 0, k_max_exponent));
	const double scaled = std::round((double)product);
	// The magnitude cannot be negative, so this test catches NaN, which fails every comparison.
	// Infinity goes on to the cap below.
	if (!(scaled >= 0.0))
		return 0;
	return scaled >= (double)k_max_magnitude ? k_max_magnitude : (int64_t)scaled;
}

int64_t gui_number_widget::place_units(int i) const
{
	// With 5 digits and 2 decimals, digit 0 has exponent 4, so its place is 10000 hundredths, or
	// one hundred. A column past the exponent limit reports 0, which callers must check before
	// dividing.
	const int e = m_digits - 1 - i;
	if (e > k_max_exponent)
		return 0;
	return number_pow10(std::max(e, 0));
}

void gui_number_widget::get_limits(float& lo, float& hi)
{
	// Both limits are preset, so without a provider the range is 0 to 0 and no sign column
	// appears.
	lo = 0;
	hi = 0;
	if (m_provider)
		m_provider->get_control_limits(get_id(), lo, hi);
}

bool gui_number_widget::has_sign_column()
{
	float lo, hi;
	get_limits(lo, hi);
	return lo < 0.0f;
}

int gui_number_widget::left_x0() const
{
	int b[4];
	get_bounds(b);
	return b[0] + k_inset;
}

void gui_number_widget::minimum_width(int& out)
{
	float w = (float)m_digits * (float)m_digit_width + 16.0f;
	if (m_decimals > 0)
		w += (float)m_point_width;
	// The sign column that drawing adds must fit too.
	if (has_sign_column())
		w += (float)m_digit_width;
	out = (int)w;
}

void gui_number_widget::minimum_height(int, int& out)
{
	out = m_font ? (int)(m_font->get_minimum_height_for_aligned_text() + 4.0f) : 4;
}

void gui_number_widget::draw(OGL_draw_context* ctx, const int*, const int*)
{
	m_shown.clear();
	const bool focused = has_focus();
	int b[4];
	get_bounds(b);
	// The field image is a two-row sheet (normal, focused) shared with the edit-text field; drawn
	// whole it would stack both rows in the field. Row 0 only: this field shows its focus by the
	// cursor digit's highlight.
	gui_plot_resource(ctx, k_background, b[0], b[1], b[2], b[3], 0, 0, 1, 2, 3, 3, 0, 51, 1.0f, 0);
	if (!m_font)
		return;
	const float baseline = m_font->aligned_y_for_box((float)b[1], (float)b[3]);

	const float v = m_provider ? m_provider->get_control_value(get_id()) : 0.0f;
	const int64_t m = scaled_magnitude(v, m_decimals);
	// The sign follows the rounded value: -0.004 with two decimals rounds to 0 and shows a plus,
	// not a minus zero.
	const bool negative = v < 0.0f && m != 0;
	float lo, hi;
	get_limits(lo, hi);
	int x = left_x0();
	auto put = [&](const char* s, colr_enum color, int column) {
		ctx->draw_string(1, m_font, color, k_text_color, (float)x, baseline, std::string(s), 0.0f, (float)column, 0,
			1.0f);
		// The text is collected along with the drawing, so get_text() reports exactly the columns
		// drawn and is empty if there was no font.
		m_shown += s;
		x += column;
	};
	if (lo < 0.0f)
		put(negative ? "-" : "+", k_text_color, m_digit_width);

	// Index of the digit before the point: 5 digits with 2 decimals give 2, so the point follows
	// the third digit.
	const int last_integer = m_digits - m_decimals - 1;
	for (int i = 0; i < m_digits; ++i)
	{
		colr_enum color = k_text_color;
		if (focused && i == m_cursor)
		{
			const colr_class::rgba c = colr.resolve(k_highlight_color, 1.0f);
			ctx->set_color(1.0f, 1.0f, 1.0f, 1.0f);
			{
				// The inner scope ends the quad's life before the digit is drawn on top of it.
				OGL_lines<OGL_stream_traits_draw_context> quad(ctx);
				quad.color[0] = c.r;
				quad.color[1] = c.g;
				quad.color[2] = c.b;
				quad.color[3] = c.a;
				OGL_rect(quad, (float)x, (float)b[1], (float)(x + m_digit_width), (float)b[3], 1);
			}
			color = 51;
		}
		const int64_t place = place_units(i);
		// A magnitude of 12345 at place 1000 gives 12, and the remainder by 10 is digit 2. Digits
		// above the first column are not shown.
		const char digit[2] = {place ? char('0' + (m / place) % 10) : '0', 0};
		put(digit, color, m_digit_width);
		if (m_decimals > 0 && i == last_integer)
			put(".", color, m_point_width);
	}
}

int gui_number_widget::find_digit_for_click_x(int x)
{
	int s = left_x0();
	if (has_sign_column())
		s += m_digit_width;
	// A click on the sign or left of it selects the first digit.
	if (x < s)
		return 0;
	if (m_digits <= 0)
		return m_digits - 1;
	const int last_integer = m_digits - m_decimals - 1;
	for (int k = 0; k < m_digits; ++k)
	{
		const int right = s + m_digit_width;
		if (x < right)
			return k;
		s = right;
		if (m_decimals > 0 && k == last_integer)
		{
			// The point is split between its neighbours. With digits 10 wide, a point 4 wide and
			// the point starting at 38, x 39 picks the digit before it and x 40 the digit after.
			if (x < right + m_point_width / 2)
				return k;
			s += m_point_width;
		}
	}
	return m_digits - 1;
}

gui_event_result gui_number_widget::click_down(float x, float, int button, int)
{
	if (button != 0)
		return gui_pass_it_up;
	if (!has_focus())
		try_take_focus();
	m_cursor = find_digit_for_click_x((int)x);
	return gui_ate_it;
}

gui_event_result gui_number_widget::click_drag(float x, float, int)
{
	m_cursor = find_digit_for_click_x((int)x);
	return gui_ate_it;
}

void gui_number_widget::write_if_changed(float v, float nv)
{
	if (nv != v || std::isnan(v) || std::isnan(nv))
		m_provider->set_control_value(get_id(), nv);
}

void gui_number_widget::step(int direction)
{
	float v = m_provider->get_control_value(get_id());
	float lo, hi;
	get_limits(lo, hi);
	// A cursor outside the columns gives a step of 0, so only the clamp can change the value.
	const int64_t place = m_cursor >= 0 && m_cursor < m_digits ? place_units(m_cursor) : 0;
	const double unit = std::pow(10.0, std::clamp(m_decimals, 0, k_max_exponent));
	// The step is added to the whole value, so it carries into higher digits: 1.95 stepped up at
	// the tenths gives 2.05.
	const float step = (float)((double)place / unit) * (float)direction;
	write_if_changed(v, number_clamp(v + step, lo, hi));
}

void gui_number_widget::type_digit(int d)
{
	const float v = m_provider->get_control_value(get_id());
	float lo, hi;
	get_limits(lo, hi);
	const int64_t u = scaled_magnitude(v, m_decimals);
	const int64_t p = m_cursor >= 0 && m_cursor < m_digits ? place_units(m_cursor) : place_units(m_digits - 1);
	if (p > 0)
	{
		// Only the chosen digit is replaced. For 123.45 with the cursor on the second digit,
		// typing 7 turns 12345 into 12345 + 1000 * (7 - 2) = 17345, or 173.45. The sign is put
		// back afterwards because the arithmetic uses the magnitude.
		const int64_t u2 = u + p * (d - (u / p) % 10);
		double nv = (double)u2 / std::pow(10.0, std::clamp(m_decimals, 0, k_max_exponent));
		if (v < 0.0f)
			nv = -nv;
		write_if_changed(v, number_clamp((float)nv, lo, hi));
	}
	// The cursor moves on even when the clamp changed or cancelled the edit, and wraps from the
	// last digit to the first.
	m_cursor = m_cursor + 1 >= m_digits ? 0 : m_cursor + 1;
}

void gui_number_widget::change_sign(bool to_negative)
{
	const float v = m_provider->get_control_value(get_id());
	float lo, hi;
	get_limits(lo, hi);
	// The sign flips only if the limits allow values on the other side of zero. The result is
	// still clamped: 5 with a lower limit of -3 becomes -3.
	if (to_negative ? (v > 0.0f && lo < 0.0f) : (v < 0.0f && hi > 0.0f))
		write_if_changed(v, number_clamp(-v, lo, hi));
}

bool gui_number_widget::handle_keyboard_input(int char_code, int virtual_key, int flags)
{
	// Keys handled below return true on release as well, and also without a provider, so neither
	// half of a keystroke travels further.
	const bool press = (flags & 8) != 0;
	switch (virtual_key)
	{
	case 39:
		if (press)
			m_cursor = m_cursor + 1 >= m_digits || m_cursor < 0 ? 0 : m_cursor + 1;
		return true;
	// All three codes only move the cursor back, wrapping from the first digit to the last; the
	// value is not changed.
	case 37:
	case 8:
	case 46:
		if (press)
			m_cursor = m_cursor - 1 < 0 || m_cursor > m_digits ? m_digits - 1 : m_cursor - 1;
		return true;
	case 38:
	case 40:
		if (press && m_provider)
			step(virtual_key == 38 ? 1 : -1);
		return true;
	default:
		break;
	}
	if (char_code == '.')
	{
		// Without decimals there is no decimal digit to go to.
		if (press && m_decimals > 0)
			m_cursor = m_digits - m_decimals;
		return true;
	}
	if (char_code >= '0' && char_code <= '9')
	{
		if (press && m_provider)
			type_digit(char_code - '0');
		return true;
	}
	if (char_code == '+' || char_code == '-')
	{
		if (press && m_provider)
			change_sign(char_code == '-');
		return true;
	}
	return false;
}
