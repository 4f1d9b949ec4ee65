#pragma once
// Providers that bind one control (id -1) straight to a variable or to getter and setter
// functions, so a screen needs no per-id switch; a detent wrapper for sliders; and the simple
// fixed-value providers.
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "core/GUI/gui_providers.h"
#include "core/GUI/gui_text_provider.h"
#include "core/thread/UTL_message.h"

class gui_widget_controller;

// One bound value: a writable pointer, a read-only pointer, a getter or a stored value. A null
// pointer, an empty getter or no alternative at all reads as the default (0, false, "").
template <class T>
class data_binding_t
{
public:
	data_binding_t() = default;
	data_binding_t(T* p) : m_v(std::in_place_index<1>, p) {}
	data_binding_t(const T* p) : m_v(std::in_place_index<2>, p) {}
	data_binding_t(std::function<T()> f) : m_v(std::in_place_index<3>, std::move(f)) {}
	data_binding_t(T v) : m_v(std::in_place_index<4>, std::move(v)) {}
	template <class U = T, class = std::enable_if_t<std::is_same_v<U, std::string>>>
	data_binding_t(const char* v) : m_v(std::in_place_index<4>, std::string(v))
	{
	}

	T get() const
	{
		switch (m_v.index())
		{
		case 1: return std::get<1>(m_v) ? *std::get<1>(m_v) : T{};
		case 2: return std::get<2>(m_v) ? *std::get<2>(m_v) : T{};
		case 3: return std::get<3>(m_v) ? std::get<3>(m_v)() : T{};
		case 4: return std::get<4>(m_v);
		default: return T{};
		}
	}
	// A non-null pointer, a non-empty getter or a stored value.
	bool is_set() const
	{
		switch (m_v.index())
		{
		case 1: return std::get<1>(m_v) != nullptr;
		case 2: return std::get<2>(m_v) != nullptr;
		case 3: return bool(std::get<3>(m_v));
		case 4: return true;
		default: return false;
		}
	}
	// The writable pointer, null for every other alternative.
	T* writable() const { return m_v.index() == 1 ? std::get<1>(m_v) : nullptr; }

private:
	std::variant<std::monostate, T*, const T*, std::function<T()>, T> m_v;
};

struct int_binding_desc
{
	data_binding_t<int> value;
	std::function<void(int)> setter;
	data_binding_t<int> min, max;
	data_binding_t<bool> enabled;
};

struct bool_binding_desc
{
	data_binding_t<bool> value;
	std::function<void(bool)> setter;
	data_binding_t<bool> enabled;
};

struct float_binding_desc
{
	data_binding_t<float> value;
	std::function<void(float)> setter;
	data_binding_t<float> min, max, display_offset, display_scale;
	data_binding_t<int> decimals;
	data_binding_t<bool> enabled;
};

struct string_binding_desc
{
	data_binding_t<std::string> value;
	std::function<void(const std::string&)> setter;
	data_binding_t<bool> editable;
};

class abstract_2_way_binding_provider : public gui_controls_provider, public gui_text_provider
{
public:
	explicit abstract_2_way_binding_provider(gui_widget_controller* owner) : m_owner(owner) {}

	void get_control_limits(int, float&, float&) override {}
	float get_control_value(int) override { return 0.0f; }
	void set_control_value(int, float) override {}
	bool is_control_enabled(int) override { return true; }
	void begin_control_edit(int) override {}
	void end_control_edit(int) override {}
	float get_control_detent_spacing(int) override { return 0.0f; }
	void get_custom_markings(int, std::vector<float>& out) override { out.clear(); }
	void control_subscribe(int, UTL_listener* listener, long msg, long param) override;

	// Records the value read; true on the first call and whenever it differs from the last.
	virtual bool data_model_changed_since_last_frame() = 0;

	void get_text(int, std::string&) override {}
	bool set_text(int, const std::string&) override { return false; }
	bool can_edit(int) override { return true; }
	void text_subscribe(int, UTL_listener* listener, long msg, long param) override;

	// Every subscriber's postcard, in subscription order.
	void notify_subscribers();
	gui_widget_controller* owner() const { return m_owner; }

private:
	gui_widget_controller* m_owner;
	std::vector<UTL_postcard> m_subscribers;
};

// A binding provider that decorators accept as their switching predicate.
class predicate_binding_provider : public abstract_2_way_binding_provider
{
public:
	using abstract_2_way_binding_provider::abstract_2_way_binding_provider;
};

class int_2_way_binding_provider : public abstract_2_way_binding_provider
{
public:
	int_2_way_binding_provider(gui_widget_controller* owner, const int_binding_desc& desc);
	void get_control_limits(int, float& min, float& max) override;
	float get_control_value(int) override;
	// Rounds half away from zero and clamps in float before converting; NaN is ignored.
	void set_control_value(int, float value) override;
	bool is_control_enabled(int) override;
	float get_control_detent_spacing(int) override { return 1.0f; }
	bool data_model_changed_since_last_frame() override;
	void get_text(int, std::string& out) override;
	bool set_text(int, const std::string& text) override;
	bool can_edit(int id) override { return is_control_enabled(id); }

private:
	int_binding_desc m_desc;
	int m_last = 0;
	bool m_has_last = false;
};

class bool_2_way_binding_provider : public predicate_binding_provider
{
public:
	bool_2_way_binding_provider(gui_widget_controller* owner, const bool_binding_desc& desc);
	void get_control_limits(int, float& min, float& max) override;
	float get_control_value(int) override;
	// Any non-zero value is true, NaN included.
	void set_control_value(int, float value) override;
	bool is_control_enabled(int) override;
	float get_control_detent_spacing(int) override { return 1.0f; }
	bool data_model_changed_since_last_frame() override;
	// The translated "True" or "False".
	void get_text(int, std::string& out) override;
	bool set_text(int, const std::string&) override { return false; }
	bool can_edit(int id) override { return is_control_enabled(id); }

private:
	bool_binding_desc m_desc;
	bool m_last = false;
	bool m_has_last = false;
};

class float_2_way_binding_provider : public abstract_2_way_binding_provider
{
public:
	float_2_way_binding_provider(gui_widget_controller* owner, const float_binding_desc& desc);
	void get_control_limits(int, float& min, float& max) override;
	float get_control_value(int) override;
	void set_control_value(int, float value) override;
	bool is_control_enabled(int) override;
	bool data_model_changed_since_last_frame() override;
	// value × scale + offset, wrapped into the limits when they form a positive finite range.
	void get_text(int, std::string& out) override;
	// False, storing nothing, for non-finite input, a zero scale or a quotient past the float range:
	// there is no number to store.
	bool set_text(int, const std::string& text) override;
	bool can_edit(int id) override { return is_control_enabled(id); }

protected:
	float_binding_desc m_desc;

private:
	float m_last = 0.0f;
	bool m_has_last = false;
};

// A 0..1 variable shown as a percentage 0..100.
class ratio_2_way_binding_provider : public float_2_way_binding_provider
{
public:
	ratio_2_way_binding_provider(gui_widget_controller* owner, float* ratio);
	ratio_2_way_binding_provider(gui_widget_controller* owner, std::function<float()> get);
	void get_text(int, std::string& out) override;
	// False, storing nothing, for non-finite input: there is no percentage to store.
	bool set_text(int, const std::string& text) override;
};

class string_2_way_binding_provider : public abstract_2_way_binding_provider
{
public:
	string_2_way_binding_provider(gui_widget_controller* owner, const string_binding_desc& desc);
	bool data_model_changed_since_last_frame() override;
	void get_text(int, std::string& out) override { out = m_desc.value.get(); }
	bool set_text(int, const std::string& text) override;
	bool can_edit(int) override;

private:
	string_binding_desc m_desc;
	std::string m_last;
	bool m_has_last = false;
};

// Snaps a slider to multiples of the spacing in front of another provider, which receives only
// detent values. Spacing ≤ 0 snaps nothing.
class gui_detent_slider_provider_wrapper : public gui_controls_provider
{
public:
	gui_detent_slider_provider_wrapper(gui_controls_provider* wrapped, float spacing, float snap_distance)
		: m_wrapped(wrapped), m_spacing(spacing), m_snap(snap_distance)
	{
	}
	void get_control_limits(int id, float& min, float& max) override { m_wrapped->get_control_limits(id, min, max); }
	float get_control_value(int id) override;
	void set_control_value(int id, float value) override;
	bool is_control_enabled(int id) override { return m_wrapped->is_control_enabled(id); }
	void begin_control_edit(int id) override;
	void end_control_edit(int id) override;
	float get_control_detent_spacing(int) override { return m_spacing; }
	void get_custom_markings(int, std::vector<float>& out) override { out.clear(); }
	void control_subscribe(int id, UTL_listener* listener, long msg, long param) override
	{
		m_wrapped->control_subscribe(id, listener, msg, param);
	}

private:
	gui_controls_provider* m_wrapped;
	float m_spacing, m_snap;
	bool m_editing = false;
	float m_current = 0.0f;
};

class gui_simple_command_provider : public gui_command_provider
{
public:
	gui_simple_command_provider(UTL_postcard card, std::function<bool()> enabled)
		: m_card(std::move(card)), m_enabled(std::move(enabled))
	{
	}
	void btn_command_received(int) override { m_card.send(); }
	// An empty test answers true.
	bool is_cmnd_btn_enabled(int) override { return m_enabled ? m_enabled() : true; }

private:
	UTL_postcard m_card;
	std::function<bool()> m_enabled;
};

class gui_simple_text_provider : public gui_text_provider
{
public:
	explicit gui_simple_text_provider(std::string text) : m_text(std::move(text)) {}
	void get_text(int, std::string& out) override { out = m_text; }
	bool set_text(int, const std::string&) override { return true; }
	bool can_edit(int) override { return false; }
	void text_subscribe(int, UTL_listener*, long, long) override {}

private:
	std::string m_text;
};

class gui_simple_image_provider : public gui_image_provider
{
public:
	explicit gui_simple_image_provider(std::string image) : m_image(std::move(image)) {}
	void get_image(int, std::string& out) override { out = m_image; }

private:
	std::string m_image;
};
