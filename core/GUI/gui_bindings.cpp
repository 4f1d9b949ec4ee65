/*
 * Connects controls to plain variables and functions. A bind call packs its arguments into a
 * descriptor, and the controller keeps a provider built from it. Input from a control is
 * converted, clamped if it is a number, written through the pointer, handed to the setter and then
 * recorded as the last value seen. push_bindings polls the providers for values that differ from
 * that record and sends their subscribers' postcards, so a change made elsewhere in the program
 * reaches the control without a call from there. delete_providers ends the life of the providers
 * the controller holds.
 */
#include "core/GUI/gui_bindings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/GUI/gui_widget_controller.h"
#include "core/files/case_map.h"
#include "core/files/translate.h"
#include "core/types/hl_string.h"
#include "core/ui/cmnd.h"

namespace {

// Wraps v into [min, max] by whole ranges. fmod instead of repeated steps, so an infinite value
// or a huge one cannot hang the caller; only a positive finite range wraps.
float wrap_into(float v, float min, float max)
{
	float range = max - min;
	if (!std::isfinite(v) || !std::isfinite(range) || !(range > 0.0f))
		return v;
	if (v < min)
	{
		// Below min the remainder counts back from max: in 0..360, -30 gives r = 30 and then 0 +
		// 360 - 30 = 330. A whole number of ranges lands on min, so -360 gives 0.
		float r = std::fmod(min - v, range);
		return r == 0.0f ? min : min + range - r;
	}
	if (v > max)
	{
		// Above max the remainder counts up from min: in 0..360, 370 gives 10. A whole number of
		// ranges lands on max instead of jumping to the other end, so 720 gives 360.
		float r = std::fmod(v - min, range);
		return r == 0.0f ? max : min + r;
	}
	return v;
}

float round_half_away(float x) { return x < 0.0f ? std::trunc(x - 0.5f) : std::trunc(x + 0.5f); }

// Records v as the last value seen; true on the first call and whenever v differs from it
// (a NaN never equals itself, so it is a change every time).
template <class T>
bool note_value(T v, T& last, bool& has_last)
{
	if (has_last && v == last)
		return false;
	last = std::move(v);
	has_last = true;
	return true;
}

// An explicit enabled binding decides alone. Without one, or with an empty function in it, the
// control is enabled exactly when its value is bound to something.
template <class T>
bool enabled_rule(const data_binding_t<bool>& enabled, const data_binding_t<T>& value)
{
	return enabled.is_set() ? enabled.get() : value.is_set();
}

} // namespace

void abstract_2_way_binding_provider::control_subscribe(int, UTL_listener* listener, long msg, long param)
{
	// The id is ignored, as one provider serves one control. Value and text subscriptions share
	// this list, so a listener that subscribes through both gets two postcards for one change.
	m_subscribers.emplace_back(listener, msg, param);
}

void abstract_2_way_binding_provider::text_subscribe(int, UTL_listener* listener, long msg, long param)
{
	m_subscribers.emplace_back(listener, msg, param);
}

void abstract_2_way_binding_provider::notify_subscribers()
{
	// A copy: a listener may subscribe more while it hears the change.
	std::vector<UTL_postcard> cards = m_subscribers;
	for (UTL_postcard& c : cards)
		c.send();
}

// int

int_2_way_binding_provider::int_2_way_binding_provider(gui_widget_controller* owner, const int_binding_desc& desc)
	: abstract_2_way_binding_provider(owner), m_desc(desc)
{
}

void int_2_way_binding_provider::get_control_limits(int, float& min, float& max)
{
	min = float(m_desc.min.get());
	max = float(m_desc.max.get());
}

float int_2_way_binding_provider::get_control_value(int) { return float(m_desc.value.get()); }

void int_2_way_binding_provider::set_control_value(int, float value)
{
	int* p = m_desc.value.writable();
	// NaN has to stop here: fmax and fmin return their other operand, so the clamps below would
	// turn it into a limit.
	if ((!p && !m_desc.setter) || std::isnan(value))
		return;
	// Clamped in float: converting an out-of-range float to int is undefined.
	float v = round_half_away(value);
	v = std::fmax(v, float(m_desc.min.get()));
	// The upper limit is applied last, so it wins if min is greater than max.
	v = std::fmin(v, float(m_desc.max.get()));
	// 2147483520 is the largest float below 2^31. A max of INT_MAX rounds up to 2^31 as a float,
	// which no int can hold, so the clamp to the limits is not enough by itself.
	v = std::fmax(std::fmin(v, 2147483520.0f), -2147483648.0f);
	int n = int(v);
	if (p)
		*p = n;
	// The setter runs after the variable is written, so it can already read the new value there.
	if (m_desc.setter)
		m_desc.setter(n);
	// Recording the write keeps the next poll from reporting the control's own edit as a change.
	// If the setter made the bound value something else, that poll still sees the difference.
	note_value(n, m_last, m_has_last);
}

bool int_2_way_binding_provider::is_control_enabled(int) { return enabled_rule(m_desc.enabled, m_desc.value); }

bool int_2_way_binding_provider::data_model_changed_since_last_frame()
{
	return note_value(m_desc.value.get(), m_last, m_has_last);
}

void int_2_way_binding_provider::get_text(int id, std::string& out)
{
	out = std::to_string(int(round_half_away(get_control_value(id))));
}

bool int_2_way_binding_provider::set_text(int id, const std::string& text)
{
	// strtol stops at the first character that does not fit: "12px" stores 12, and text with no
	// leading number counts as 0. Either result is still clamped to the limits.
	set_control_value(id, float(std::strtol(text.c_str(), nullptr, 10)));
	return true;
}

// bool

bool_2_way_binding_provider::bool_2_way_binding_provider(gui_widget_controller* owner, const bool_binding_desc& desc)
	: predicate_binding_provider(owner), m_desc(desc)
{
}

void bool_2_way_binding_provider::get_control_limits(int, float& min, float& max)
{
	min = 0.0f;
	max = 1.0f;
}

float bool_2_way_binding_provider::get_control_value(int) { return m_desc.value.get() ? 1.0f : 0.0f; }

void bool_2_way_binding_provider::set_control_value(int, float value)
{
	bool* p = m_desc.value.writable();
	if (!p && !m_desc.setter)
		return;
	bool b = value != 0.0f;
	if (p)
		*p = b;
	if (m_desc.setter)
		m_desc.setter(b);
	note_value(b, m_last, m_has_last);
}

bool bool_2_way_binding_provider::is_control_enabled(int) { return enabled_rule(m_desc.enabled, m_desc.value); }

bool bool_2_way_binding_provider::data_model_changed_since_last_frame()
{
	return note_value(m_desc.value.get(), m_last, m_has_last);
}

void bool_2_way_binding_provider::get_text(int, std::string& out)
{
	out = UTL_translate_string(m_desc.value.get() ? "True" : "False");
}

// float

float_2_way_binding_provider::float_2_way_binding_provider(gui_widget_controller* owner, const float_binding_desc& desc)
	: abstract_2_way_binding_provider(owner), m_desc(desc)
{
}

void float_2_way_binding_provider::get_control_limits(int, float& min, float& max)
{
	min = m_desc.min.get();
	max = m_desc.max.get();
}

float float_2_way_binding_provider::get_control_value(int) { return m_desc.value.get(); }

void float_2_way_binding_provider::set_control_value(int, float value)
{
	float* p = m_desc.value.writable();
	if (!p && !m_desc.setter)
		return;
	// Unlike the int provider, a NaN is not ignored: fmax returns the other operand, so min is
	// stored.
	float v = std::fmin(std::fmax(value, m_desc.min.get()), m_desc.max.get());
	if (p)
		*p = v;
	if (m_desc.setter)
		m_desc.setter(v);
	note_value(v, m_last, m_has_last);
}

bool float_2_way_binding_provider::is_control_enabled(int) { return enabled_rule(m_desc.enabled, m_desc.value); }

bool float_2_way_binding_provider::data_model_changed_since_last_frame()
{
	return note_value(m_desc.value.get(), m_last, m_has_last);
}

void float_2_way_binding_provider::get_text(int id, std::string& out)
{
	// With limits 0..360, scale 1 and offset 20, a stored 350 becomes 370 and is shown as 10. Only
	// the text is wrapped; the stored value stays as it is.
	float shown = get_control_value(id) * m_desc.display_scale.get() + m_desc.display_offset.get();
	shown = wrap_into(shown, m_desc.min.get(), m_desc.max.get());
	// A negative count would make a malformed format.
	out = stl_printf("%0.*f", std::max(m_desc.decimals.get(), 0), double(shown));
}

bool float_2_way_binding_provider::set_text(int id, const std::string& text)
{
	float scale = m_desc.display_scale.get();
	float parsed = float(std::strtod(text.c_str(), nullptr));
	if (!std::isfinite(parsed) || scale == 0.0f)
		return false;
	// Undoes the display formula. With offset 20 and scale 1 in 0..360, typing 10 gives -10, which
	// wraps to 350, the value that is shown as 10. Wrapping comes before set_control_value, whose
	// clamp would otherwise make it 0.
	float v = (parsed - m_desc.display_offset.get()) / scale;
	if (!std::isfinite(v))
		return false;
	set_control_value(id, wrap_into(v, m_desc.min.get(), m_desc.max.get()));
	return true;
}

// ratio

namespace {

// The limits are in percent, not in the 0..1 unit of the variable, so the inherited clamp turns an
// input of 150 into 100 and the setter stores 1.0.
float_binding_desc ratio_desc(data_binding_t<float> value, std::function<void(float)> setter)
{
	float_binding_desc d;
	d.value = std::move(value);
	d.setter = std::move(setter);
	d.min = 0.0f;
	d.max = 100.0f;
	d.display_offset = 0.0f;
	d.display_scale = 1.0f;
	d.decimals = 1;
	d.enabled = true;
	return d;
}

} // namespace

// The value is a getter, so writable() is null and writes go through the setter alone, which
// divides by 100. A null ratio reads as 0 and drops writes.
ratio_2_way_binding_provider::ratio_2_way_binding_provider(gui_widget_controller* owner, float* ratio)
	: float_2_way_binding_provider(owner,
		  ratio_desc(std::function<float()>([ratio] { return ratio ? *ratio * 100.0f : 0.0f; }),
			  [ratio](float x) {
				  if (ratio)
					  *ratio = x / 100.0f;
			  }))
{
}

// With neither a pointer nor a setter, the inherited set_control_value returns early, so this form
// is read-only although the control counts as enabled.
ratio_2_way_binding_provider::ratio_2_way_binding_provider(gui_widget_controller* owner, std::function<float()> get)
	: float_2_way_binding_provider(owner,
		  ratio_desc(std::function<float()>([get] { return get ? get() * 100.0f : 0.0f; }), {}))
{
}

void ratio_2_way_binding_provider::get_text(int id, std::string& out)
{
	char buf[512];
	// Shows whole percents, whatever the descriptor's decimals say: a ratio of 0.256 reads "26%".
	std::snprintf(buf, sizeof buf, "%0.0f%%", double(get_control_value(id)));
	out = buf;
}

bool ratio_2_way_binding_provider::set_text(int id, const std::string& text)
{
	// strtod stops at the percent sign, so "26%" is read as 26 and stored as 0.26.
	set_control_value(id, float(std::strtod(text.c_str(), nullptr)));
	return true;
}

// string

string_2_way_binding_provider::string_2_way_binding_provider(gui_widget_controller* owner, const string_binding_desc& desc)
	: abstract_2_way_binding_provider(owner), m_desc(desc)
{
}

bool string_2_way_binding_provider::data_model_changed_since_last_frame()
{
	return note_value(m_desc.value.get(), m_last, m_has_last);
}

bool string_2_way_binding_provider::set_text(int, const std::string& text)
{
	std::string* p = m_desc.value.writable();
	if (!p && !m_desc.setter)
		return false;
	// Copied first: text may be the bound variable itself.
	std::string t = text;
	if (p)
		*p = t;
	if (m_desc.setter)
		m_desc.setter(t);
	// Moved only now, after both uses of t. The text as typed is recorded, so if the setter stored
	// another form of it, the next poll reports a change and the subscribers hear of it.
	note_value(std::move(t), m_last, m_has_last);
	return true;
}

bool string_2_way_binding_provider::can_edit(int) { return enabled_rule(m_desc.editable, m_desc.value); }

// detent wrapper

float gui_detent_slider_provider_wrapper::get_control_value(int id)
{
	// During an edit the wrapper answers with its own position, which may lie between detents, so
	// the slider follows the drag while the model holds a detent value.
	if (!m_editing)
		m_current = m_wrapped->get_control_value(id);
	return m_current;
}

void gui_detent_slider_provider_wrapper::set_control_value(int id, float x)
{
	float model = m_wrapped->get_control_value(id);
	float old = std::isfinite(model) ? std::trunc(model) : model;
	// With spacing 10, 37 snaps to 40. With a snap distance of 2, a drag at 39 is pulled onto 40,
	// while one at 37 stays at 37 on screen.
	float snapped = m_spacing > 0.0f ? std::round(x / m_spacing) * m_spacing : x;
	if (!m_editing || std::fabs(x - snapped) <= m_snap)
	{
		m_current = snapped;
		if (snapped == old)
			return;
	}
	else
	{
		m_current = x;
		// The equality test covers equal infinities, whose difference is NaN and fails the first
		// test.
		if (std::fabs(old - x) <= 1.0f || old == x)
			return;
	}
	// Even when the slider rests between detents, the model receives the nearest one: 40 for a
	// drag at 37.
	m_wrapped->set_control_value(id, snapped);
}

void gui_detent_slider_provider_wrapper::begin_control_edit(int id)
{
	m_editing = true;
	m_wrapped->begin_control_edit(id);
}

void gui_detent_slider_provider_wrapper::end_control_edit(int id)
{
	// Cleared first, so that the call below snaps at any distance: a slider released at 37 ends on
	// 40. The wrapped provider gets this last value before it hears that the edit is over.
	m_editing = false;
	set_control_value(id, m_current);
	m_wrapped->end_control_edit(id);
}

// The controller's bind family.

template <class P>
P* gui_widget_controller::keep_binding(P* p)
{
	// The controller owns the provider from here on; callers get a plain pointer that is valid
	// until delete_providers.
	m_binding_providers.push_back(p);
	return p;
}

abstract_2_way_binding_provider* gui_widget_controller::bind_int(int* p, int min, int max, std::function<bool()> enabled)
{
	int_binding_desc d;
	d.value = p;
	d.min = min;
	d.max = max;
	// An empty function counts as not set, so the control is then enabled only if p is not null.
	d.enabled = std::move(enabled);
	return bind_int(d);
}

abstract_2_way_binding_provider* gui_widget_controller::bind_int(std::function<int()> get, int min, int max)
{
	int_binding_desc d;
	// A getter without a setter makes the binding read-only: set_control_value finds nowhere to
	// write and returns.
	d.value = std::move(get);
	d.min = min;
	d.max = max;
	d.enabled = true;
	return bind_int(d);
}

abstract_2_way_binding_provider* gui_widget_controller::bind_int(const int_binding_desc& desc)
{
	return keep_binding(new int_2_way_binding_provider(this, desc));
}

abstract_2_way_binding_provider* gui_widget_controller::bind_bool(bool* p)
{
	bool_binding_desc d;
	d.value = p;
	d.enabled = true;
	return bind_bool(d);
}

abstract_2_way_binding_provider* gui_widget_controller::bind_bool(std::function<bool()> get)
{
	bool_binding_desc d;
	d.value = std::move(get);
	d.enabled = true;
	return bind_bool(d);
}

abstract_2_way_binding_provider* gui_widget_controller::bind_bool(const bool_binding_desc& desc)
{
	return keep_binding(new bool_2_way_binding_provider(this, desc));
}

namespace {

float_binding_desc float_desc(data_binding_t<float> value, std::function<void(float)> setter, float min, float max,
	int decimals, float scale, float offset)
{
	float_binding_desc d;
	d.value = std::move(value);
	d.setter = std::move(setter);
	d.min = min;
	d.max = max;
	d.display_offset = offset;
	d.display_scale = scale;
	d.decimals = decimals;
	d.enabled = true;
	return d;
}

} // namespace

abstract_2_way_binding_provider* gui_widget_controller::bind_float(float* p, float min, float max, int decimals,
	float scale, float offset)
{
	return bind_float(float_desc(p, {}, min, max, decimals, scale, offset));
}

abstract_2_way_binding_provider* gui_widget_controller::bind_float(double* p, float min, float max, int decimals,
	float scale, float offset)
{
	// The providers work in float, so a double is reached through a getter and a setter. The
	// variable keeps its full precision until the control writes to it.
	std::function<float()> get = [p] { return p ? float(*p) : 0.0f; };
	std::function<void(float)> set = [p](float x) {
		if (p)
			*p = double(x);
	};
	return bind_float(float_desc(std::move(get), std::move(set), min, max, decimals, scale, offset));
}

abstract_2_way_binding_provider* gui_widget_controller::bind_float(std::function<float()> get, float min, float max,
	int decimals, float scale, float offset)
{
	return bind_float(float_desc(std::move(get), {}, min, max, decimals, scale, offset));
}

abstract_2_way_binding_provider* gui_widget_controller::bind_float(std::function<float()> get,
	std::function<std::pair<float, float>()> limits, int decimals, float scale, float offset)
{
	// The zero limits are placeholders, replaced below by getters. Each getter calls limits anew,
	// so a range that moves while the screen is open is followed.
	float_binding_desc d = float_desc(std::move(get), {}, 0.0f, 0.0f, decimals, scale, offset);
	d.min = std::function<float()>([limits] { return limits ? limits().first : 0.0f; });
	d.max = std::function<float()>([limits] { return limits ? limits().second : 0.0f; });
	return bind_float(d);
}

abstract_2_way_binding_provider* gui_widget_controller::bind_float(const float_binding_desc& desc)
{
	return keep_binding(new float_2_way_binding_provider(this, desc));
}

abstract_2_way_binding_provider* gui_widget_controller::bind_ratio(float* p)
{
	return keep_binding(new ratio_2_way_binding_provider(this, p));
}

abstract_2_way_binding_provider* gui_widget_controller::bind_ratio(std::function<float()> get)
{
	return keep_binding(new ratio_2_way_binding_provider(this, std::move(get)));
}

abstract_2_way_binding_provider* gui_widget_controller::bind_string(std::string* p, bool upper,
	std::function<bool()> editable)
{
	string_binding_desc d;
	d.value = p;
	// The pointer receives the text as typed, then this setter overwrites it in upper case. For
	// "ab" the provider records "ab" but next reads "AB", so the poll sends the subscribers the
	// converted text.
	d.setter = [p, upper](const std::string& s) {
		if (p)
			*p = upper ? to_uppercase(s) : s;
	};
	d.editable = std::move(editable);
	return bind_string(d);
}

abstract_2_way_binding_provider* gui_widget_controller::bind_string(std::function<std::string()> get)
{
	string_binding_desc d;
	d.value = std::move(get);
	d.editable = true;
	return bind_string(d);
}

abstract_2_way_binding_provider* gui_widget_controller::bind_string(char* buf, int size)
{
	string_binding_desc d;
	if (!buf || size <= 0)
	{
		// Nothing to write into: a read-only empty text.
		d.value = std::string();
		d.editable = false;
		return bind_string(d);
	}
	// strnlen keeps the read inside the buffer even if it holds no terminator.
	d.value = std::function<std::string()>([buf, size] { return std::string(buf, strnlen(buf, size_t(size))); });
	d.setter = [buf, size](const std::string& s) {
		buf[size - 1] = '\0';
		// One byte is kept for the terminator: a size of 8 takes at most 7 characters. After a
		// cut, the next poll finds the shorter text different from the recorded one and notifies
		// the subscribers.
		size_t n = std::min(s.size(), size_t(size - 1));
		std::memcpy(buf, s.data(), n);
		// Terminated after the copy too: a shorter text must not keep the old one's tail.
		buf[n] = '\0';
	};
	d.editable = true;
	return bind_string(d);
}

abstract_2_way_binding_provider* gui_widget_controller::bind_string(const string_binding_desc& desc)
{
	return keep_binding(new string_2_way_binding_provider(this, desc));
}

gui_command_provider* gui_widget_controller::bind_command(UTL_postcard card, std::function<bool()> enabled)
{
	auto* p = new gui_simple_command_provider(std::move(card), std::move(enabled));
	// Command providers have their own list because they are not polled; delete_providers frees
	// them as well.
	m_command_providers.push_back(p);
	return p;
}

gui_command_provider* gui_widget_controller::bind_command(cmnd_t cmd)
{
	return bind_command(UTL_postcard([cmd] { cmnd.single_press(cmd, 0); }), [] { return true; });
}

void gui_widget_controller::push_bindings()
{
	if (!m_root_widget)
		return;
	int b[4];
	m_root_widget->get_bounds(b);
	// A hidden controller pushes nothing and catches up when it shows again.
	if (!(b[2] > b[0] && b[3] > b[1]) || !(m_root_widget->get_opacity() > 0.001f))
		return;
	// An index with the size read again each turn, because a listener may bind more while it is
	// notified, and growth of the vector would invalidate iterators. A provider with nothing
	// recorded yet reports a change on its first poll, which gives its subscribers the initial
	// value.
	for (size_t i = 0; i < m_binding_providers.size(); ++i)
		if (m_binding_providers[i]->data_model_changed_since_last_frame())
			m_binding_providers[i]->notify_subscribers();
}

void gui_widget_controller::delete_providers()
{
	// Pointers handed out by the bind calls dangle after this, so no widget may use its provider
	// any more.
	for (abstract_2_way_binding_provider* p : m_binding_providers)
		delete p;
	m_binding_providers.clear();
	for (gui_command_provider* p : m_command_providers)
		delete p;
	m_command_providers.clear();
}
