#pragma once
// A linear layout: the children side by side from the left (a row) or stacked from the top (a
// column). Along the line each child gets its minimum length and the fill ratios share out the
// rest (or, in fill_whole mode, the whole length); without ratios the spare length aligns the
// line. Across the line each child is aligned or stretched. Only the children's cached minimum
// sizes are read, never their layout properties.
#include <string>
#include <unordered_map>

#include "core/GUI/gui_widget.h"

enum gui_orientation_t : int
{
	gui_orient_horizontal, // a row
	gui_orient_vertical    // a column
};

class gui_row_col : public gui_widget
{
public:
	enum fill_t : int
	{
		fill_spare, // children keep their minimum lengths; the ratios share out the spare length
		fill_whole, // the ratios share out the whole content length; the minimum lengths do not count
	};
	typedef std::unordered_map<gui_widget*, float> ratio_map;

	gui_row_col(gui_widget* parent, gui_orientation_t orientation, fill_t fill, gui_row_col_align_h_t align_h,
		gui_row_col_align_v_t align_v, const std::string& debug_name);

	std::string debug_name() override;
	void repack() override;
	void child_added(gui_widget* child) override;
	void child_removed(gui_widget* child) override;
	void minimum_width(int& out) override;
	void minimum_height(int width, int& out) override;

	// Edge paddings and the inner padding all p; marks the minimum sizes stale.
	void set_padding(int p);
	// The inner padding becomes the trailing plus the leading padding along the line.
	void set_padding(int left, int bottom, int right, int top);
	void set_padding(int left, int bottom, int right, int top, int inner);
	// Marks nothing: the next layout caused by anything else picks it up.
	void set_inner_padding(int inner) { m_inner = inner; }
	// The ratio each child added from now on receives.
	void set_fill_ratio(float ratio) { m_current_ratio = ratio; }
	float get_fill_ratio() const { return m_current_ratio; }
	const ratio_map& get_ratios() const { return m_ratios; }

	// Divides every ratio by their sum, in place; with a zero sum every ratio becomes 0 and the
	// answer is false.
	static bool normalize_ratios(ratio_map& ratios);

private:
	struct content_box
	{
		int l, b, r, t;
	};
	content_box content_of(const int* bounds) const;
	void mark_minima_stale() { inval_repack(gui_repack_min_width | gui_repack_min_height); }
	// ratios: normalised, in child order; rects: left, bottom, right, top per child.
	void repack_row(const content_box& c, const float* ratios, bool have_ratios, int* rects);
	void repack_col(const content_box& c, const float* ratios, bool have_ratios, int* rects);

	std::string m_debug_name;
	gui_orientation_t m_orientation;
	gui_row_col_align_h_t m_align_h;
	gui_row_col_align_v_t m_align_v;
	fill_t m_fill;
	int m_pad_left = 0, m_pad_bottom = 0, m_pad_right = 0, m_pad_top = 0;
	int m_inner = 0;
	ratio_map m_ratios;
	float m_current_ratio = 0.0f;
};
