#pragma once
// A developer tool editing a short vector of floats: one line per value with a read-only text to
// one decimal and a slider. It edits a value provider's values, or a plain float array that
// shares one pair of limits (then it is its own provider). Control ids: value i has text 2i and
// slider 2i + 1.
#include <string>

#include "core/GUI/gui_widget_controller.h"
#include "core/thread/UTL_message.h"

// Values an editor can read and change. Nothing deletes through it.
class gui_value_provider
{
public:
	virtual int get_dim() = 0;
	virtual float get_min(int dim) = 0;
	virtual float get_max(int dim) = 0;
	virtual float get_val(int dim) = 0;
	virtual void set_val(int dim, float value) = 0;

protected:
	~gui_value_provider() = default;
};

class gui_numeric_editor : public gui_widget_controller, public gui_value_provider
{
public:
	// Neither the provider nor the array is owned; both must outlive the editor. The big-change
	// postcard is kept for symmetry with the keyframe editor and never sent.
	gui_numeric_editor(gui_value_provider* provider, const UTL_postcard& before_change,
		const UTL_postcard& after_change, const UTL_postcard& after_big_change);
	gui_numeric_editor(float* values, int count, float min, float max, const UTL_postcard& before_change,
		const UTL_postcard& after_change, const UTL_postcard& after_big_change);

	// ---- the array form's own provider: no range checks, no clamping ----
	int get_dim() override { return m_dim; }
	float get_min(int) override { return m_min; }
	float get_max(int) override { return m_max; }
	float get_val(int dim) override { return m_values[dim]; }
	void set_val(int dim, float value) override { m_values[dim] = value; }

	// ---- controls and texts, by value index id / 2 ----
	void get_text(int id, std::string& out) override;
	void get_control_limits(int id, float& lo, float& hi) override;
	float get_control_value(int id) override;
	// Before-change, the provider's set_val with the value as the slider sends it, after-change.
	void set_control_value(int id, float v) override;

	gui_value_provider* get_provider() const { return m_provider; }
	const UTL_postcard& get_after_big_change() const { return m_after_big_change; }

private:
	void init();

	UTL_postcard m_before_change;
	UTL_postcard m_after_change;
	UTL_postcard m_after_big_change;
	gui_value_provider* m_provider;
	float* m_values = nullptr;
	int m_dim = 0;
	float m_min = 0.0f;
	float m_max = 1.0f;
};

// The keyframe editor's settings, shared by the editor, its curve widget and the test screen.
struct gui_keyframe_editor_init
{
	// The "no limit" marker of the two output fields.
	static constexpr float no_limit = -9.0e9f;

	float value_min = 0.0f;
	float value_max = 1.0f;
	float output_min = no_limit;
	float output_max = no_limit;
	int32_t auto_range = 0;
	bool time_labels = false;
	bool value_labels = false;
	bool cursor_line = false;

	// The lower limit is tested first, so with lower above upper a value below the lower limit
	// gives the lower limit and any other is capped at the upper one. NaN passes unchanged.
	float limit_output(float x) const;
};
