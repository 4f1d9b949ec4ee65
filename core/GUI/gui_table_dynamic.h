#pragma once
// Tables whose rows change while they are shown: dynamic_table asks its model every frame what
// changed, lays itself out again after a row change and owns a header until someone takes it;
// scrolling_table is a controller holding header, separator, scroll area and table, and keeps
// the selected cell in view.
#include <cstdint>
#include <string>

#include "core/GUI/gui_table.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/OGL/colr.h"

class gui_scroll_controller;
class gui_builder;

class dynamic_table : public pnl_table
{
public:
	dynamic_table(dynamic_table_content* model, const gui_table_drawing_policy& policy);
	~dynamic_table() override;

	// The caller's widget tree owns the header from now on.
	pnl_table_header* get_header();
	bool header_taken() const { return m_header_taken; }

	// The selected cell's rectangle; without a selection the top row's last cell; without cells a
	// rectangle of no size at the bottom-left corner.
	virtual void get_selection_bounds(float* out);
	// True when the selection changed.
	virtual bool update_per_frame();
	// The model's bits: 0x1 rows changed (the layout is marked stale), 0x100 selection changed.
	virtual uint16_t update_per_frame_detailed();

	// Null once the model is gone.
	dynamic_table_content* get_dynamic_model() const { return static_cast<dynamic_table_content*>(get_model()); }

private:
	pnl_table_header* m_header;
	bool m_header_taken = false;
};

class scrolling_table : public gui_widget_controller
{
public:
	scrolling_table(const std::string& name, dynamic_table_content* model, bool with_header, bool scroll_horizontally,
		colr_enum background, const gui_table_drawing_policy& policy);
	~scrolling_table() override;

	void pre_per_frame() override;
	void request_scroll_update();
	void internal_scroll_update() { reveal_selection(); }
	void scroll_to_top();
	void set_column_width(int col, float width, float weight);
	void set_column_font_style(int col, const gui_font_style_info& font);

	dynamic_table* get_table() const { return m_table; }
	gui_scroll_controller* get_scroll_controller() const { return m_scroller; }
	int get_reveal_countdown() const { return m_reveal_countdown; }

private:
	void reveal_selection();

	dynamic_table* m_table;
	gui_scroll_controller* m_scroller = nullptr;
	int m_reveal_countdown = -1;
};

// The house-style builder's scrolling table: a packer with, when header is set, the heading row,
// a separator image and a 4-unit spacer at the top, and a vertical scroll area holding a new
// style-0 table whose column 0 fills the width. The table is returned; background -1 gives it no
// background decorator.
pnl_table* ADD_scrolling_table(gui_builder& b, pnl_table_content* content, bool header, bool scroll_horizontally,
	colr_enum background);
