/*
 * Lays out a grid of cells read from a model and turns mouse, keyboard and drag events into
 * changes handed back to that model. Handlers find the cell under a point from the column edges
 * and row height, fetch it afresh, and pass an altered copy to set_nth_cell. A text edit lives in
 * m_edit_text from start_edit until commit_internal writes it or Escape drops it, while the text
 * engine calls back into the host methods at the end to measure, draw and replace. One popup
 * rectangle and item list serve both drop-down menus and suggestion lists, and a non-null m_filter
 * marks the latter. Calls into the model can end with m_model null, so it must be tested again
 * before further use.
 */
#include "core/GUI/gui_table.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/GUI/gui_callbacks.h"
#include "core/GUI/gui_click_speed.h"
#include "core/GUI/gui_popup.h"
#include "core/OGL/OGL_draw_context.h"
#include "core/OGL/OGL_font.h"
#include "core/OGL/OGL_immediate.h"
#include "core/OGL/OGL_legacy_shader.h"
#include "core/OGL/OGL_string.h"
#include "core/types/ytim_state.h"
#include "core/ui/win_desktop.h"
#include "core/ui/yqlm_vk.h"
#include "core/ui/wmgr.h"

namespace {

// Indices into the four-float rectangles used throughout. Y grows upwards, so B is the smaller
// value and row 0 is the lowest row.
enum
{
	L = 0,
	B = 1,
	R = 2,
	T = 3
};

// Compared with the vk argument of handle_keyboard_input. Tab, Escape and Return are recognised by
// their character code instead.
enum : int
{
	k_vk_back = 8,
	k_vk_end = 35,
	k_vk_home = 36,
	k_vk_delete = 46,
	k_vk_c = 67,
	k_vk_v = 86,
	k_vk_x = 88,
	k_vk_enter = 187,
	k_vk_numpad_enter = 188,
};

constexpr int k_flag_shift = 1, k_flag_control = 4, k_flag_up = 16;

bool table_is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Types 1 and 5 hold text, 2 an integer and 3 a float, all edited as text. Type 4 is a choice from
// a list and is changed through the popup.
bool table_is_text_type(int type) { return type == 1 || type == 2 || type == 3 || type == 5; }

// The leading base-10 number; 0 when there is none, the int limits beyond them.
int table_read_int(const std::string& s)
{
	errno = 0;
	// Reading into a wider type lets the clamp see values an int cannot hold: "99999999999" gives
	// 2147483647, "12px" gives 12 and "abc" gives 0.
	const long long v = std::strtoll(s.c_str(), nullptr, 10);
	return (int)std::clamp<long long>(v, INT_MIN, INT_MAX);
}

float table_app_now() { return (float)ytim_clock().real_time; }

} // namespace

pnl_table::pnl_table(pnl_table_content* model, const gui_table_drawing_policy& policy, gui_widget* parent)
	: gui_widget(parent, 0), m_model(model), m_policy(policy)
{
	set_key_filter_mask(0x17FF);
	if (m_model)
		m_model->subscribe(this);
}

pnl_table::~pnl_table()
{
	// A table going away hands nothing back.
	m_editing = false;
	if (m_model)
		m_model->unsubscribe(this);
	// Otherwise the dispatcher could keep a destroyed table as its popup focus.
	give_up_popup_focus();
}

void pnl_table::notify_content_gone(pnl_table_content*)
{
	// Cleared before the focus is given up: with no model and no edit, a commit caused by losing
	// the focus has nothing to write to.
	m_model = nullptr;
	// The edit is dropped as by Escape: a table that edits nothing must not keep the keyboard
	// focus, or it would swallow every key.
	m_editing = false;
	close_popup();
	clear_suggestions();
	if (has_focus())
		give_up_focus();
}

// ---- popup focus ----

void pnl_table::take_popup_focus() { gui_take_popup_focus(this); }

// Only our own: closing our popup must not close another widget's.
void pnl_table::give_up_popup_focus()
{
	if (gui_event_dispatcher::get_popup_focus() == this)
		gui_event_dispatcher::set_popup_focus(nullptr);
}

void pnl_table::lose_popup_focus()
{
	// Only the table's own state is reset, since the focus has already gone. An edit in progress
	// carries on, but without its suggestions.
	m_popup_open = false;
	m_filter = nullptr;
	m_completion = nullptr;
	m_filter_ref = nullptr;
}

void pnl_table::close_popup()
{
	m_popup_open = false;
	give_up_popup_focus();
}

void pnl_table::clear_suggestions()
{
	// Only a suggestion list is closed here. A drop-down menu has no filter, so its popup and
	// items stay as they are.
	if (m_filter)
	{
		close_popup();
		m_popup_items.clear();
	}
	m_filter = nullptr;
	m_completion = nullptr;
	m_filter_ref = nullptr;
}

// ---- geometry ----

float pnl_table::get_bottom_gap() const
{
	if (!m_model)
		return 0.0f;
	const Bbox2 b = get_bounds();
	// Rows that do not fill the height are pushed against the top, and the spare space lies below
	// row 0. Ten rows of 20 in a height of 300 leave a gap of 100; rows that overflow leave none.
	return std::max(0.0f, (float)(b.top - b.bottom) - (float)m_model->get_num_rows() * m_policy.row_height);
}

void pnl_table::set_column_width(int col, float width, float weight)
{
	// Columns have to be declared in order: an existing one is changed, the next one is appended,
	// and an index further on is ignored. Widths and weights grow together, so rebuild_columns can
	// use one index for both.
	if (col < 0 || col > (int)m_widths.size())
		return;
	if (col == (int)m_widths.size())
	{
		m_widths.push_back(width);
		m_weights.push_back(weight);
	}
	else
	{
		m_widths[col] = width;
		m_weights[col] = weight;
	}
	if (col == (int)m_edges.size())
		m_edges.push_back(width);
	inval_repack(gui_repack_min_width);
}

void pnl_table::change_column_width(int col, float width)
{
	if (col < 0 || col >= (int)m_widths.size())
		return;
	m_widths[col] = width;
	inval_repack(gui_repack_min_width);
}

// Turns widths and weights into right edges, relative to the table's left. Model columns beyond
// the declared ones repeat the last width and share its weight. With widths 100 and 50, weights
// 0.4 and 0.6, four columns and w of 400, free is 400 - 150 - 100 = 150. The first column gets 100
// + 60 and the other three 50 + 30 each, so the edges are 160, 240, 320 and 400.
void pnl_table::rebuild_columns(float w)
{
	const int n = m_model ? m_model->get_num_columns() : 0;
	if (n <= 0)
	{
		m_edges.clear();
		return;
	}
	m_edges.assign(n, 0.0f);
	const int m = (int)m_widths.size();
	// Without declared widths the columns share the space equally: three in 300 end at 100, 200
	// and 300.
	if (m == 0)
	{
		for (int k = 0; k < n; ++k)
			m_edges[k] = (float)(k + 1) * w / (float)n;
		return;
	}
	// Cut to a whole number, as minimum_width does for the repeated columns.
	const float last = (float)(int)m_widths[m - 1];
	float sum = 0.0f;
	for (float x : m_widths)
		sum += x;
	const float free = std::max(0.0f, w - sum - last * (float)(n - m));
	const float tail = last + (m_weights[m - 1] / (float)(n - m + 1)) * free;
	float right = 0.0f;
	for (int k = 0; k < n; ++k)
	{
		if (k < m - 1)
			right += m_widths[k] + m_weights[k] * free;
		else
			right += tail;
		m_edges[k] = right;
	}
}

void pnl_table::repack()
{
	const Bbox2 b = get_bounds();
	rebuild_columns((float)(b.right - b.left));
}

float pnl_table::get_column_right(int c) const
{
	const int e = (int)m_edges.size();
	if (e == 0)
		return (float)c * 10.0f;
	if (c >= 0 && c < e)
		return m_edges[c];
	// Columns past the last edge are taken to be as wide as the last one. With edges 160, 240, 320
	// and 400, column 5 ends at 400 + 2 * 80 = 560.
	const float last_w = e == 1 ? m_edges[0] : m_edges[e - 1] - m_edges[e - 2];
	return m_edges[e - 1] + (float)(c - e + 1) * last_w;
}

float pnl_table::get_column_left(int c) const { return c <= 0 ? 0.0f : get_column_right(c - 1); }

// Takes x relative to the table's left side. A point exactly on an edge belongs to the column
// after it: with edges 160 and 240, x of 159 gives 0 and x of 160 gives 1.
int pnl_table::find_column(float x)
{
	const int cols = m_model ? m_model->get_num_columns() : 0;
	// Before the first layout there are no edges to search: lay the columns out now.
	if (m_edges.empty() && cols > 0)
	{
		const Bbox2 b = get_bounds();
		rebuild_columns((float)(b.right - b.left));
	}
	const int e = (int)m_edges.size();
	if (e == 0)
		return 0;
	int k = -1;
	for (int i = 0; i < e; ++i)
		if (!(m_edges[i] < x))
		{
			k = m_edges[i] == x ? i + 1 : i;
			break;
		}
	if (k < 0)
	{
		const float width = (float)(int)(e == 1 ? m_edges[0] : m_edges[e - 1] - m_edges[e - 2]);
		// A last column of no width extrapolates nothing: the point belongs to it.
		k = width > 0.0f ? (int)((x - m_edges[e - 1]) / width + (float)e) : e - 1;
	}
	// The result may equal the column count for a point right of the last column, so a caller that
	// wants a real cell must clamp it once more.
	return std::clamp(k, 0, std::max(0, cols));
}

int pnl_table::find_row(float y) const
{
	if (!m_model || m_policy.row_height <= 0.0f)
		return 0;
	// Here y is relative to the table's bottom, not to the screen. As with find_column, the result
	// may be one past the last row.
	const int r = (int)((y - get_bottom_gap()) / m_policy.row_height);
	return std::clamp(r, 0, m_model->get_num_rows());
}

// Takes the row first, while the model's cell calls take the column first. The result is in the
// same coordinates as get_bounds. Indices are not checked, and those past the end give the place
// such a cell would have. In a table with bottom 100, height 300 and ten rows of 20, row 0 starts
// at 100 + 100 = 200 and row 9 ends at 400.
void pnl_table::get_cell_bounds(int row, int col, float* out) const
{
	const Bbox2 b = get_bounds();
	const float sep = m_policy.separators ? 8.0f : 0.0f;
	out[L] = (float)b.left + get_column_left(col) + sep;
	out[R] = (float)b.left + get_column_right(col) + sep;
	out[B] = (float)b.bottom + get_bottom_gap() + (float)row * m_policy.row_height;
	out[T] = out[B] + m_policy.row_height;
}

bool pnl_table::get_hovered_cell(float x, float y, int& row, int& col, float* bounds, pnl_cell_content* cell)
{
	if (!m_model)
		return false;
	const int cols = m_model->get_num_columns(), rows = m_model->get_num_rows();
	if (cols < 1 || rows < 1 || m_policy.row_height <= 0.0f)
		return false;
	const Bbox2 b = get_bounds();
	// Row and column are clamped to the nearest real cell first, and the last line then decides
	// whether the point is inside it. A false result can therefore still leave row, col and bounds
	// filled in.
	row = std::clamp((int)((y - (float)b.bottom - get_bottom_gap()) / m_policy.row_height), 0, rows - 1);
	col = std::clamp(find_column(x - (float)b.left), 0, cols - 1);
	pnl_cell_content c;
	float r[4];
	auto fetch = [&](int at) {
		c.reset();
		m_model->get_nth_cell(at, row, c);
		get_cell_bounds(row, at, r);
		const float shift = (float)c.indent_level * m_policy.indent_step;
		r[L] += shift;
		r[R] += shift;
	};
	fetch(col);
	// Indents and the separator margin move a cell right of its column edge, so the point may lie
	// before the cell that find_column chose. If column 1 starts at 100 and is indented by 20, x
	// of 110 falls back to column 0, which is hit only if its own shifted right edge reaches 110.
	while (r[L] > x && col > 0)
		fetch(--col);
	if (bounds)
		std::copy(r, r + 4, bounds);
	if (cell)
		*cell = c;
	return x >= r[L] && x <= r[R] && y >= r[B] && y <= r[T];
}

void pnl_table::minimum_width(int& out)
{
	out = 0;
	if (m_widths.empty())
		return;
	// The total is cut to a whole number after every column, so two columns of 10.5 give 20, not
	// 21. With no declared widths the minimum stays 0.
	for (float w : m_widths)
		out = (int)((float)out + w);
	const int cols = m_model ? m_model->get_num_columns() : 0;
	if (cols > (int)m_widths.size())
		out += (cols - (int)m_widths.size()) * (int)m_widths.back();
}

void pnl_table::minimum_height(int, int& out)
{
	out = m_model ? (int)((float)m_model->get_num_rows() * m_policy.row_height) : 0;
}

// ---- reveal ----

void pnl_table::reveal_box(float l, float b, float r, float t)
{
	Bbox2 box;
	// Sorting the edges gives a proper box whichever corner comes first, and the conversion drops
	// fractions.
	box.left = (int)std::min(l, r);
	box.right = (int)std::max(l, r);
	box.bottom = (int)std::min(b, t);
	box.top = (int)std::max(b, t);
	reveal_rect(box, 0.0f);
}

void pnl_table::reveal_cell(int row, int col)
{
	float r[4];
	get_cell_bounds(row, col, r);
	reveal_box(r[L], r[B], r[R], r[T]);
}

void pnl_table::reveal_cells(int row1, int col1, int row2, int col2)
{
	float lo[4], hi[4];
	get_cell_bounds(std::min(row1, row2), std::min(col1, col2), lo);
	get_cell_bounds(std::max(row1, row2), std::max(col1, col2), hi);
	reveal_box(lo[L], lo[B], hi[R], hi[T]);
}

void pnl_table::reveal_row(int row)
{
	float r[4];
	get_cell_bounds(row, 0, r);
	const Bbox2 b = get_bounds();
	reveal_box((float)b.left, r[B], (float)b.right, r[T]);
}

void pnl_table::reveal_column(int col)
{
	float r[4];
	get_cell_bounds(0, col, r);
	const Bbox2 b = get_bounds();
	reveal_box(r[L], (float)b.bottom, r[R], (float)b.top);
}

// ---- popups ----

void pnl_table::parse_popup_text(const pnl_cell_content& cell)
{
	// Empty items are kept because a cell's int_value counts positions in this list. With ';' as
	// the delimiter, "a;;b" gives three items, and an empty text gives one empty item.
	m_popup_items.clear();
	size_t start = 0;
	for (;;)
	{
		const size_t at = cell.text.find(cell.delimiter, start);
		if (at == std::string::npos)
		{
			m_popup_items.push_back(cell.text.substr(start));
			break;
		}
		m_popup_items.push_back(cell.text.substr(start, at - start));
		start = at + 1;
	}
}

namespace {
float table_widest(const std::vector<std::string>& items)
{
	float w = 10.0f;
	for (const std::string& s : items)
		w = std::max(w, OGL_measure_string(s, 6));
	return w;
}
} // namespace

void pnl_table::move_onto_monitor(float* rect)
{
	const int box[4] = {(int)rect[L], (int)rect[B], (int)rect[R], (int)rect[T]};
	int mon[4] = {};
	const auto found = wmgr_get_virtual_monitor_for_box(box, mon);
	if (!found.first && !found.second)
		return;
	// The rectangle is moved, never shrunk. With a monitor edge at 1920, one from 1850 to 2000
	// moves by -80 to end at 1920. If it is too large for the monitor, only the edge that caused
	// the move ends up flush.
	float dx = 0.0f, dy = 0.0f;
	if (rect[R] > (float)mon[R])
		dx = (float)mon[R] - rect[R];
	else if (rect[L] < (float)mon[L])
		dx = (float)mon[L] - rect[L];
	if (rect[T] > (float)mon[T])
		dy = (float)mon[T] - rect[T];
	else if (rect[B] < (float)mon[B])
		dy = (float)mon[B] - rect[B];
	rect[L] += dx;
	rect[R] += dx;
	rect[B] += dy;
	rect[T] += dy;
}

void pnl_table::get_popup_bounds(int, int, int item_count, float item_width, const float* cell, float* out)
{
	// The list hangs below the cell and is at least as wide as it. Its height is the rows plus 4
	// above and 4 below, so five items of 20 take 108. popup_visible_lines and in_popup_pick_band
	// rely on those margins.
	const float h = m_policy.get_popup_row_height();
	const float pad = m_policy.get_dropdown_v_pad(cell);
	out[L] = cell[L] + m_policy.popup_margin;
	out[B] = cell[B] - (float)item_count * h - 4.0f + pad;
	out[R] = out[L] + std::max(item_width + 16.0f, cell[R] - cell[L]) + 2.0f * m_policy.popup_margin;
	out[T] = cell[B] + 4.0f + pad;
	move_onto_monitor(out);
}

int pnl_table::popup_visible_lines() const
{
	const float h = m_policy.get_popup_row_height();
	return h > 0.0f ? (int)((m_popup_rect[T] - m_popup_rect[B] - 8.0f) / h) : 0;
}

bool pnl_table::in_popup_pick_band(float x, float y) const
{
	return x >= m_popup_rect[L] && x <= m_popup_rect[R] && y >= m_popup_rect[B] + 4.0f && y <= m_popup_rect[T] - 4.0f;
}

void pnl_table::change_filter_to(pnl_filter_func filter, pnl_completion_func completion, void* ref, float x, float y)
{
	// Popup focus changes only when suggestions start or stop. Replacing one filter by another
	// keeps the list open and its scroll position.
	if (m_filter && !filter)
	{
		close_popup();
		m_popup_items.clear();
	}
	else if (!m_filter && filter)
	{
		take_popup_focus();
		m_popup_open = true;
		m_popup_first = 0;
	}
	m_filter = filter;
	m_completion = completion;
	m_filter_ref = ref;
	if (!filter)
		return;
	const int old_count = (int)m_popup_items.size();
	m_popup_items.clear();
	filter(m_edit_text, m_popup_items, ref);
	const int n = (int)m_popup_items.size();
	// Lines count upwards from the bottom, so moving the first index by the change in count keeps
	// the same distance from the top of the list. When the old list was empty, this puts it at n,
	// and the clamp below brings it back to show the top end.
	m_popup_first += n - old_count;
	const float h = m_policy.get_popup_row_height();
	m_popup_rect[L] = x;
	m_popup_rect[T] = y;
	m_popup_rect[R] = x + table_widest(m_popup_items) + 16.0f;
	// As many lines are shown as fit between the top corner y and zero. For y of 200 and lines of
	// 20 that is 192 / 20, so 9, and longer lists scroll.
	const int visible = h > 0.0f ? (int)((y - 8.0f) / h) : 0;
	m_popup_rect[B] = y - (float)std::min(visible, n) * h - 8.0f;
	m_popup_first = n > visible ? std::clamp(m_popup_first, 0, n - visible) : 0;
	move_onto_monitor(m_popup_rect);
}

void pnl_table::refresh_suggestions()
{
	// Runs the same filter on the changed text and anchors the list at its present top left
	// corner.
	if (m_filter)
		change_filter_to(m_filter, m_completion, m_filter_ref, m_popup_rect[L], m_popup_rect[T]);
}

// ---- editing ----

std::string pnl_table::format_content(const pnl_cell_content& c) const
{
	char buf[128];
	switch (c.type)
	{
	case 1:
	case 5: return c.text;
	case 2: std::snprintf(buf, sizeof buf, "%d", c.int_value); return buf;
	case 3:
	{
		char fmt[16];
		// Builds a format such as "%.2f" from the precision. The clamp bounds the length: the
		// largest float has 39 digits, which with 40 decimals still fits in buf.
		std::snprintf(fmt, sizeof fmt, "%%.%df", std::clamp(c.precision, 0, 40));
		std::snprintf(buf, sizeof buf, fmt, (double)c.float_value);
		return buf;
	}
	case 4:
	{
		// The int is a zero-based position in the delimited text: 1 in "Red;Green;Blue" gives
		// "Green". A negative index or one past the end gives an empty string.
		if (c.int_value < 0)
			return {};
		size_t start = 0;
		for (int i = 0; i < c.int_value; ++i)
		{
			const size_t at = c.text.find(c.delimiter, start);
			if (at == std::string::npos)
				return {};
			start = at + 1;
		}
		const size_t end = c.text.find(c.delimiter, start);
		return c.text.substr(start, end == std::string::npos ? std::string::npos : end - start);
	}
	default: return {};
	}
}

float pnl_table::calculate_initial_edit_offset_x(const pnl_cell_content& cell) const
{
	// The text begins after the indent and the disclosure mark, so the editor has to start there
	// too. The image width plus 8 matches the strip that click_down reserves for the mark.
	float offset = (float)(int)((float)cell.indent_level * m_policy.indent_step);
	if (cell.disclosure != 0)
	{
		if (m_policy.disclosure_hilite)
			offset += 8.0f;
		else
		{
			int w = 0, h = 0;
			gui_table_image_size("disclose.png", 4, w, h);
			offset += (float)w + 8.0f;
		}
	}
	return offset;
}

void pnl_table::start_edit(int col, int row, const pnl_cell_content& cell, float x, float y)
{
	// The cell position and text must be in place before the engine is called, because its
	// callbacks measure with m_edit_col and read m_edit_text.
	m_edit_col = col;
	m_edit_row = row;
	m_edit_text = format_content(cell);
	Repaginate();
	// The limits lie far outside the text so that the whole of it is selected and the first typed
	// character replaces it.
	SetSelection(-99999, 99999);
	m_edit_scroll = 0.0f;
	m_edit_offset = calculate_initial_edit_offset_x(cell);
	m_editing = true;
	try_take_focus();
	RevealSelection();
	if (cell.type == 5)
		change_filter_to(cell.filter_func, cell.completion_func, cell.filter_ref, x, y);
	else
		change_filter_to(nullptr, nullptr, nullptr, x, y);
}

void pnl_table::commit_internal(int apply, bool give_up)
{
	if (!m_editing)
		return;
	// Cleared before the model or the focus is touched, so a nested commit returns at once and the
	// edit is written only once.
	m_editing = false;
	if (apply && m_model)
	{
		pnl_cell_content cell;
		cell.reset();
		// The cell is read again so that its other fields are current and only the edited value is
		// replaced. If it is no longer editable, it goes back with its value unchanged.
		m_model->get_nth_cell(m_edit_col, m_edit_row, cell);
		if (cell.editable)
		{
			if (cell.type == 1 || cell.type == 5)
				cell.text = m_edit_text;
			else if (cell.type == 2)
				cell.int_value = table_read_int(m_edit_text);
			else if (cell.type == 3)
				cell.float_value = std::strtof(m_edit_text.c_str(), nullptr);
		}
		m_model->set_nth_cell(m_edit_col, m_edit_row, cell);
	}
	// set_nth_cell may have taken the model away, so from here on only the table's own state is
	// used.
	clear_suggestions();
	if (give_up && has_focus())
		give_up_focus();
}

void pnl_table::commit_changes(int apply) { commit_internal(apply, true); }

void pnl_table::kill_edit(int apply)
{
	commit_changes(apply);
	if (m_popup_open && m_filter)
		close_popup();
	// Needed even after commit_changes, which returns without touching the suggestions when no
	// edit is open.
	clear_suggestions();
}

void pnl_table::edit_text_at(int col, int row)
{
	// The old edit is written before the new cell is read, since that write may alter or remove
	// the model. The caller must pass a cell inside the model, as neither its range nor its
	// editable flag is tested here.
	commit_changes(1);
	clear_suggestions();
	if (!m_model)
		return;
	pnl_cell_content cell;
	cell.reset();
	m_model->get_nth_cell(col, row, cell);
	start_edit(col, row, cell, 0.0f, 0.0f);
}

// Losing the focus keeps the edit rather than cancelling it. The focus is already on its way out,
// so it is not given up again.
void pnl_table::will_lose_focus() { commit_internal(1, false); }

void pnl_table::get_focus_bounds(int* out)
{
	float r[4];
	get_cell_bounds(m_edit_row, m_edit_col, r);
	for (int i = 0; i < 4; ++i)
		out[i] = (int)r[i];
}

// ---- keys ----

bool pnl_table::clipboard_put(const std::string& text) { return WIN_clipboard_put_text(text.c_str()); }
bool pnl_table::clipboard_get(std::string& out) { return WIN_clipboard_get_text(out); }

void pnl_table::type_character(int char_code, int shift)
{
	if (char_code == 0)
		return;
	char8_t bytes[4];
	const int n = UTF8_encode((char32_t)char_code, bytes);
	if (n > 0)
		Key_MBCS(n, reinterpret_cast<const char*>(bytes), shift);
}

void pnl_table::tab_to_next(bool backwards)
{
	const int start_col = m_edit_col, start_row = m_edit_row;
	commit_changes(1);
	// The walk goes over the model as the handed-back edit left it: possibly emptied, or gone.
	if (!m_model)
		return;
	const int cols = m_model->get_num_columns(), rows = m_model->get_num_rows();
	if (cols < 1 || rows < 1)
		return;
	int col = start_col, row = start_row;
	// Forward goes right and then to the start of the row below, which has the lower index. With 3
	// columns and 5 rows, column 2 of row 0 is followed by column 0 of row 4. Backwards is the
	// exact reverse.
	auto advance = [&] {
		if (!backwards)
		{
			if (++col >= cols)
			{
				col = 0;
				row = row - 1 < 0 ? rows - 1 : row - 1;
			}
		}
		else if (--col < 0)
		{
			col = cols - 1;
			row = row + 1 >= rows ? 0 : row + 1;
		}
	};
	// A model that kept some of its cells may have lost the edited one: the walk then starts at the
	// first cell it still has in the walk's order, and that cell takes its turn first, so no cell
	// beyond the model is asked for.
	const bool start_gone = col >= cols || row >= rows;
	// With 3 columns and 5 rows left, a start at column 1 of row 7 resumes at column 0 of row 4,
	// and one at column 4 of row 2 at column 0 of row 1. Going backwards, the latter resumes at
	// column 2 of row 2.
	if (start_gone && !backwards)
	{
		col = 0;
		row = row >= rows || row < 1 ? rows - 1 : row - 1;
	}
	else if (start_gone)
	{
		col = cols - 1;
		row = row >= rows ? 0 : row;
	}
	const int stop_col = col, stop_row = row;
	// One lap at most. If no other cell can be edited as text, the walk ends with the old edit
	// committed and no new one open.
	for (int guard = 0; guard <= cols * rows; ++guard)
	{
		if (guard > 0 || !start_gone)
		{
			advance();
			if (col == stop_col && row == stop_row)
				return;
		}
		pnl_cell_content cell;
		cell.reset();
		m_model->get_nth_cell(col, row, cell);
		if (!cell.editable || !table_is_text_type(cell.type))
			continue;
		// Selecting runs model code, so the model is tested again before the edit starts.
		if (cell.selectable && !cell.selected)
		{
			m_model->select_cell(col, row, 0);
			if (!m_model)
				return;
		}
		const Bbox2 b = get_bounds();
		start_edit(col, row, cell, (float)b.left + get_column_left(col),
			(float)b.bottom + (float)row * m_policy.row_height);
		return;
	}
}

bool pnl_table::handle_keyboard_input(int ch, int vk, int flags)
{
	// Ignored keys are still reported as handled, so none is passed on while the table receives
	// input.
	if ((ch == 0 && vk == 0) || (flags & k_flag_up) || !m_model)
		return true;
	const int shift = (flags & k_flag_shift) ? 1 : 0;
	const bool control = (flags & k_flag_control) != 0;
	int s = 0, e = 0;
	GetSelection(&s, &e);
	const int n = (int)m_edit_text.size();
	// start_edit selects far beyond the text, and substr needs ordered offsets within it. These
	// are byte offsets, not character counts.
	s = std::clamp(s, 0, n);
	e = std::clamp(e, 0, n);
	if (s > e)
		std::swap(s, e);

	if (ch == 9)
	{
		// A cell with a completion function uses Tab to complete instead of moving on, even when
		// nothing could be completed.
		if (m_completion)
		{
			const size_t before = m_edit_text.size();
			if (m_completion(m_edit_text, m_filter_ref))
			{
				refresh_suggestions();
				if (m_edit_text.size() > before)
				{
					// The selection moves along with the added text: "ab" completed to "abcd"
					// takes a caret at 2 to 4.
					const int added = (int)(m_edit_text.size() - before);
					Repaginate();
					GetSelection(&s, &e);
					SetSelection(s + added, e + added);
					RevealSelection();
				}
			}
		}
		else
			tab_to_next(shift != 0);
		return true;
	}
	if (ch == 27)
	{
		if (m_editing)
		{
			// Cleared before the focus goes, so will_lose_focus finds no edit to commit and the
			// typed text is dropped.
			m_editing = false;
			clear_suggestions();
			if (has_focus())
				give_up_focus();
		}
		return true;
	}
	if (ch == 13 || vk == k_vk_enter || vk == k_vk_numpad_enter)
	{
		commit_changes(1);
		return true;
	}
	if (control && vk == k_vk_x)
	{
		if (s == e)
			type_character(ch, shift);
		else if (clipboard_put(m_edit_text.substr(s, e - s)))
			Key(OGLE_key_backspace, 0); // a clipboard that took nothing would lose the cut text
		return true;
	}
	if (control && vk == k_vk_c)
	{
		if (s != e)
			clipboard_put(m_edit_text.substr(s, e - s));
		return true;
	}
	if (control && vk == k_vk_v)
	{
		std::string pasted;
		if (clipboard_get(pasted))
		{
			DoReplaceText(s, e, pasted.data(), pasted.data() + pasted.size());
			const int caret = s + (int)pasted.size();
			SetSelection(caret, caret);
			Repaginate();
			RevealSelection();
		}
		return true;
	}
	switch (vk)
	{
	case k_vk_back: Key(OGLE_key_backspace, shift); break;
	case k_vk_end: Key(OGLE_key_end, shift); break;
	case k_vk_home: Key(OGLE_key_home, shift); break;
	case k_vk_delete: Key(OGLE_key_delete, shift); break;
	default: type_character(ch, shift); break;
	}
	// The filter depends on the text, so the list is rebuilt after each key that gets this far.
	refresh_suggestions();
	return true;
}

// ---- mouse ----

gui_event_result pnl_table::click_down(float x, float y, int button, int clicks)
{
	m_press_in_popup = false;
	if (!m_model)
		return gui_pass_it_up;
	// An open popup lies over the cells and is tried first. A suggestion is taken on the press,
	// while a menu item is taken in click_up.
	if (m_popup_open)
	{
		if (in_popup_pick_band(x, y))
		{
			m_press_in_popup = true;
			m_pressed = true;
			if (m_filter)
			{
				const int n = (int)m_popup_items.size();
				const float h = m_policy.get_popup_row_height();
				// Nothing to pick in an empty list.
				if (n > 0 && h > 0.0f)
				{
					// Lines count from the bottom of the list. With its bottom at 100, lines of 20
					// and 3 as the first item, y of 150 gives (150 - 104) / 20 = 2, so item 5.
					const int item = std::clamp(
						m_popup_first + (int)((y - (m_popup_rect[B] + 4.0f)) / h), 0, n - 1);
					m_edit_text = m_popup_items[item];
					commit_changes(1);
				}
			}
			return gui_ate_it;
		}
		const Bbox2 b = get_bounds();
		const bool in_table = x >= b.left && x <= b.right && y >= b.bottom && y <= b.top;
		// A press within the table keeps the suggestions, since it may only move the caret in the
		// edited text. Any other press outside the list closes the popup and then still acts on
		// the cell beneath it.
		if (!(m_filter && in_table))
			close_popup();
	}
	m_selecting_text = false;
	int row = 0, col = 0;
	float r[4];
	pnl_cell_content cell;
	if (!get_hovered_cell(x, y, row, col, r, &cell))
		return gui_pass_it_up;
	const bool this_edit = m_editing && col == m_edit_col && row == m_edit_row;
	if (m_editing && !this_edit)
	{
		commit_changes(1);
		clear_suggestions();
		if (!m_model)
			return gui_ate_it;
	}
	if (cell.disclosure != 0)
	{
		int dw = 0, dh = 0;
		gui_table_image_size("disclose.png", 4, dw, dh);
		const float end = r[L] + (float)dw + 8.0f;
		// Only states 2 and 4 respond to a press. Other non-zero states still take up the strip,
		// so r[L] moves past it and later tests see only the content.
		if (x >= r[L] && x < end && (cell.disclosure == 2 || cell.disclosure == 4))
		{
			commit_changes(1);
			clear_suggestions();
			m_model->disclose_cell(col, row);
			return gui_ate_it;
		}
		r[L] = end;
	}
	// An unselected cell is selected first and can be edited or dragged by a later press. A
	// selected one is selected again only if the press could neither edit nor drag it. Cells that
	// are not selectable go straight to the actions below.
	bool select = false;
	if (cell.selectable && !cell.selected)
		select = true;
	else if (cell.selectable && cell.selected && !((cell.editable && x > r[L]) || cell.draggable))
		select = true;
	if (!select)
	{
		// Limited to single presses outside the current edit, so a cell that is both draggable and
		// editable can be edited with a double click.
		if (cell.draggable && clicks <= 1 && !this_edit)
		{
			m_drag_col = col;
			m_drag_row = row;
			m_press_x = x;
			m_press_y = y;
			// Stored relative to the press so that the outline can follow the pointer: a left edge
			// of 100 pressed at 130 becomes -30.
			m_drag_rect[L] = r[L] - x;
			m_drag_rect[B] = r[B] - y;
			m_drag_rect[R] = r[R] - x;
			m_drag_rect[T] = r[T] - y;
			float cb[4];
			std::copy(r, r + 4, cb);
			// The model may run the drag itself; the table starts its own only when this returns
			// 0.
			if (m_model->external_drag(col, row, x, y, cb, button) == 0)
				gui_do_drag(this, button);
			return gui_pass_it_up;
		}
		if (cell.editable)
		{
			if (table_is_text_type(cell.type))
			{
				if (this_edit)
				{
					m_selecting_text = true;
					Click(x, y, WIN_has_shiftkey() ? 1 : 0);
					try_take_focus();
					if (clicks == 2)
						SetSelection(-99999, 99999);
				}
				else
				{
					commit_changes(1);
					if (m_model)
						start_edit(col, row, cell, r[L], r[B]);
				}
			}
			else if (cell.type == 4)
			{
				// The items must be parsed before the bounds are worked out, as their number and
				// widest text set the size. The opening time lets click_up tell this press from a
				// later choice.
				m_popup_open = true;
				m_popup_first = 0;
				m_popup_col = col;
				m_popup_row = row;
				parse_popup_text(cell);
				get_popup_bounds(col, row, (int)m_popup_items.size(), table_widest(m_popup_items), r, m_popup_rect);
				take_popup_focus();
				m_popup_open_time = table_app_now();
			}
			else if (cell.type == 6)
			{
				// The cell is handed back unchanged; the call itself tells the model of the press.
				if (x > r[L])
					m_model->set_nth_cell(col, row, cell);
			}
			else if (cell.type >= 7 && cell.type <= 10)
			{
				// Flipped in the local copy only, and written if the press hits the icon, a square
				// as wide as the row is high. For a cell from 100 to 200 with height 20 that is
				// 140 to 160 when centred and 100 to 120 otherwise.
				cell.int_value = cell.int_value == 0 ? 1 : 0;
				const float h = r[T] - r[B];
				bool inside;
				if (m_policy.center_icons)
				{
					const float mid = (r[L] + r[R]) / 2.0f;
					inside = x >= mid - h / 2.0f && x <= mid + h / 2.0f;
				}
				else
					inside = x >= r[L] && x < r[L] + h;
				if (inside)
					m_model->set_nth_cell(col, row, cell);
			}
		}
		m_pressed = true;
		return gui_ate_it;
	}
	if (clicks >= 2 && cell.double_clickable)
		m_model->double_click_cell(col, row);
	else
		m_model->select_cell(col, row, WIN_has_shiftkey() ? 1 : 0);
	m_pressed = true;
	return gui_ate_it;
}

gui_event_result pnl_table::click_drag(float x, float y, int)
{
	if (m_selecting_text)
		Drag(x, y);
	return gui_ate_it;
}

void pnl_table::click_up(float x, float y, int)
{
	m_pressed = false;
	if (!m_model || !m_popup_open || m_filter || !in_popup_pick_band(x, y))
		return;
	// Supports both press-drag-release and two separate clicks. The quick release that ends the
	// opening click picks nothing; a release counts if its press began in the list or the menu has
	// been open long enough.
	if (!(m_press_in_popup || table_app_now() - m_popup_open_time > gui_click_speed_to_consider_a_drag))
		return;
	const int n = (int)m_popup_items.size();
	const float h = m_policy.get_popup_row_height();
	if (n < 1 || h <= 0.0f)
		return;
	pnl_cell_content cell;
	cell.reset();
	m_model->get_nth_cell(m_popup_col, m_popup_row, cell);
	cell.int_value = std::clamp(m_popup_first + (int)((y - (m_popup_rect[B] + 4.0f)) / h), 0, n - 1);
	// Closed before the model is told, as the write may run code that opens something else or
	// removes the model.
	close_popup();
	m_model->set_nth_cell(m_popup_col, m_popup_row, cell);
	// Makes the elapsed time negative, so the delay test cannot pass again until a menu sets a new
	// opening time.
	m_popup_open_time = 9e9f;
}

void pnl_table::hover(float x, float y)
{
	m_hover_x = x;
	m_hover_y = y;
	if (!m_popup_open)
		return;
	const int n = (int)m_popup_items.size(), visible = popup_visible_lines();
	if (n <= visible || x < m_popup_rect[L] || x > m_popup_rect[R])
		return;
	// Each hover call in the outer 8 units of the list scrolls it by one line. The early return
	// above ensures n - visible is positive, as the clamp requires.
	if (y >= m_popup_rect[B] && y < m_popup_rect[B] + 8.0f)
		m_popup_first = std::clamp(m_popup_first - 1, 0, n - visible);
	else if (y <= m_popup_rect[T] && y > m_popup_rect[T] - 8.0f)
		m_popup_first = std::clamp(m_popup_first + 1, 0, n - visible);
}

gui_event_result pnl_table::scroll_wheel(float x, float y, int clicks)
{
	if (!m_popup_open)
		return gui_pass_it_up;
	const int n = (int)m_popup_items.size(), visible = popup_visible_lines();
	const bool inside = x >= m_popup_rect[L] && x <= m_popup_rect[R] && y >= m_popup_rect[B] && y <= m_popup_rect[T];
	// A wheel turn the list cannot use is passed up, so something around the table can scroll
	// instead.
	if (!inside || n <= visible)
		return gui_pass_it_up;
	m_popup_first = std::clamp(m_popup_first + clicks, 0, n - visible);
	return gui_ate_it;
}

gui_event_result pnl_table::cursor_adjust(float x, float y, mouse_cursor_type* cursor)
{
	int row = 0, col = 0;
	pnl_cell_content cell;
	if (!get_hovered_cell(x, y, row, col, nullptr, &cell))
		return gui_pass_it_up;
	if (cell.type <= 3 && cell.editable && m_editing && col == m_edit_col && row == m_edit_row)
		*cursor = mc_text;
	else if (cell.selectable || cell.editable || cell.type > 3)
		*cursor = mc_button;
	else
		return gui_pass_it_up;
	return gui_ate_it;
}

gui_event_result pnl_table::get_help_tip(float x, float y, std::string* tip)
{
	if (!m_model)
		return gui_pass_it_up;
	const int cols = m_model->get_num_columns(), rows = m_model->get_num_rows();
	if (cols < 1 || rows < 1 || m_policy.row_height <= 0.0f)
		return gui_pass_it_up;
	const Bbox2 b = get_bounds();
	// Works like get_hovered_cell but without the indent, so the tip covers the cell's plain
	// column area. The tip is written only when the event is taken.
	const int row = std::clamp((int)((y - (float)b.bottom - get_bottom_gap()) / m_policy.row_height), 0, rows - 1);
	const int col = std::clamp(find_column(x - (float)b.left), 0, cols - 1);
	float r[4];
	get_cell_bounds(row, col, r);
	if (!(x >= r[L] && x <= r[R] && y >= r[B] && y <= r[T]))
		return gui_pass_it_up;
	pnl_cell_content cell;
	cell.reset();
	m_model->get_nth_cell(col, row, cell);
	if (cell.help_tip.empty())
		return gui_pass_it_up;
	*tip = cell.help_tip;
	return gui_ate_it;
}

// ---- row drag and drop ----

int pnl_table::drop_row_at(float y) const
{
	const float rh = m_policy.row_height;
	if (!m_model || rh <= 0.0f)
		return -1;
	const Bbox2 b = get_bounds();
	// Finds a gap between rows, not a row: adding half a row rounds to the nearest boundary. With
	// rows of 20 and no gap or offset, y of 29 gives 1 and y of 31 gives 2. The row count itself
	// is valid and means above the top row.
	const int r = (int)((y - (float)b.bottom + rh * 0.5f - get_bottom_gap()) / rh);
	return std::clamp(r, 0, m_model->get_num_rows());
}

int pnl_table::drag_enter(float x, float y, gui_drag_data* data) { return drag_within(x, y, data); }

int pnl_table::drag_within(float x, float y, gui_drag_data* data)
{
	// Reset first, so every refusal below also removes the drop marker that draw shows. Only a
	// drag that began in this table is accepted.
	m_drop_row = -1;
	if (data != this || !m_model)
		return 0;
	if (std::fabs(x - m_press_x) < 5.0f || std::fabs(y - m_press_y) < 5.0f)
		return 0;
	const int r = drop_row_at(y);
	if (!m_model->can_drag_to(r))
		return 0;
	m_drop_row = r;
	return 1;
}

void pnl_table::drag_leave(gui_drag_data*) { m_drop_row = -1; }

int pnl_table::drag_drop(float, float y, gui_drag_data* data)
{
	m_drop_row = -1;
	if (data != this || !m_model)
		return 0;
	// The place is worked out and put to the model again, because the pointer may have moved since
	// the last drag_within.
	const int r = drop_row_at(y);
	if (!m_model->can_drag_to(r))
		return 0;
	m_model->do_drag_to(r);
	return 1;
}

void pnl_table::draw(OGL_draw_context* ctx, float x, float y, int)
{
	// The outline uses immediate drawing calls, so the context is set aside for them and taken up
	// again at the end.
	ctx->stop_using_ctx();
	OGL_setstate_2d_notex();
	OGL_Color4f(1.0f, 1.0f, 1.0f, 0.5f);
	OGL_glBegin(OGL_LINE_LOOP);
	OGL_Vertex2f(m_drag_rect[L] + x, m_drag_rect[B] + y);
	OGL_Vertex2f(m_drag_rect[R] + x, m_drag_rect[B] + y);
	OGL_Vertex2f(m_drag_rect[R] + x, m_drag_rect[T] + y);
	OGL_Vertex2f(m_drag_rect[L] + x, m_drag_rect[T] + y);
	OGL_glEnd();
	ctx->start_using_ctx();
}

// ---- drawing ----

std::pair<float, float> pnl_table::get_last_hover_xy() const
{
	// The stored position outlives the pointer's visit, so the negative pair keeps a cell from
	// staying highlighted.
	if (is_hovered())
		return {m_hover_x, m_hover_y};
	return {-1.0f, -1.0f};
}

void pnl_table::draw(OGL_draw_context* ctx, const int* bounds, const int* clip)
{
	if (!m_model)
		return;
	gui_table_draw_args a;
	a.bottom_gap = get_bottom_gap();
	a.model = m_model;
	// The policy draws through these callbacks, so the picture and the hit tests share one
	// geometry.
	a.find_column = [this](float x) { return find_column(x); };
	a.find_row = [this](float y) { return find_row(y); };
	a.cell_bounds = [this](int row, int col, float* out) { get_cell_bounds(row, col, out); };
	a.drop_row = m_drop_row;
	const std::pair<float, float> hover = get_last_hover_xy();
	a.hover_x = hover.first;
	a.hover_y = hover.second;
	a.text_of = [this](const pnl_cell_content& c) { return format_content(c); };
	a.edit_col = m_editing ? m_edit_col : -1;
	a.edit_row = m_editing ? m_edit_row : -1;
	a.draw_editor = [this](OGL_draw_context* dc) {
		// Set only while the engine draws; DrawString and DrawSelection do nothing at other times.
		m_editor_ctx = dc;
		Draw(1);
		m_editor_ctx = nullptr;
	};
	m_policy.draw(ctx, bounds, clip, a);
}

void pnl_table::draw_popup(OGL_draw_context* ctx)
{
	if (!m_popup_open || !m_model)
		return;
	// The suggestion list has no current choice: it gets no cell.
	pnl_cell_content cell;
	cell.reset();
	const pnl_cell_content* shown = nullptr;
	int col = m_edit_col;
	if (!m_filter)
	{
		m_model->get_nth_cell(m_popup_col, m_popup_row, cell);
		shown = &cell;
		col = m_popup_col;
	}
	m_policy.draw_popup(ctx, m_popup_rect, shown, col, m_hover_x, m_hover_y, m_pressed, m_popup_items, m_popup_first);
}

// ---- text for tests and tools ----

std::string pnl_table::get_text()
{
	std::string out;
	if (!m_model)
		return out;
	const int cols = m_model->get_num_columns();
	// Goes from the highest row down, so the text reads in the order seen on screen.
	for (int row = m_model->get_num_rows() - 1; row >= 0; --row)
	{
		for (int col = 0; col < cols; ++col)
		{
			pnl_cell_content c;
			c.reset();
			m_model->get_nth_cell(col, row, c);
			const std::string s = c.to_string();
			if (!s.empty())
				out += s + " ";
		}
		out += "\n";
	}
	return out;
}

std::map<std::string, Bbox2> pnl_table::get_synthetic_click_items() const
{
	std::map<std::string, Bbox2> out;
	if (!m_model)
		return out;
	const Bbox2 b = get_bounds();
	for (int col = 0; col < m_model->get_num_columns(); ++col)
		for (int row = 0; row < m_model->get_num_rows(); ++row)
		{
			float r[4];
			get_cell_bounds(row, col, r);
			if (r[R] <= b.left || r[L] >= b.right || r[T] <= b.bottom || r[B] >= b.top)
				continue;
			pnl_cell_content c;
			c.reset();
			m_model->get_nth_cell(col, row, c);
			const std::string s = c.to_string();
			// Keyed by text, so of several cells with the same text the last one visited remains:
			// the rightmost column, and within it the highest row. Cells wholly outside the table
			// were skipped above.
			if (!s.empty())
				out[s] = Bbox2{r[L], r[B], r[R], r[T]};
		}
	return out;
}

// ---- engine host ----

void pnl_table::GetVisibleBounds(float out[4])
{
	// The model may have shrunk since the edit began, so a cell that no longer exists gives an
	// empty rectangle.
	if (!m_model || m_edit_col < 0 || m_edit_row < 0 || m_edit_col >= m_model->get_num_columns() ||
		m_edit_row >= m_model->get_num_rows())
	{
		std::fill(out, out + 4, 0.0f);
		return;
	}
	float cell[4];
	get_cell_bounds(m_edit_row, m_edit_col, cell);
	m_policy.GetVisibleBounds(m_edit_col, cell, m_edit_offset, out);
}

void pnl_table::GetLogicalBounds(float out[4])
{
	GetVisibleBounds(out);
	// Scrolling slides the text box left behind the visible area: a scroll of 30 starts the text
	// 30 units before it.
	out[L] -= m_edit_scroll;
	out[R] = out[L] + 10000.0f;
}

// The pointers refer straight into m_edit_text and hold only until it next changes.
void pnl_table::GetText(const char** begin, const char** end)
{
	*begin = m_edit_text.data();
	*end = m_edit_text.data() + m_edit_text.size();
}

void pnl_table::ReplaceText(int from, int to, const char* begin, const char* end)
{
	const int n = (int)m_edit_text.size();
	from = std::clamp(from, 0, n);
	// Limited by the already clamped from, so a reversed range becomes an insertion at from. Null
	// text simply deletes the range.
	to = std::clamp(to, from, n);
	m_edit_text.replace((size_t)from, (size_t)(to - from), begin && end ? std::string(begin, end) : std::string());
}

float pnl_table::GetLineHeight()
{
	float cell[4];
	get_cell_bounds(m_edit_row, m_edit_col, cell);
	return m_policy.GetLineHeight(m_edit_col, cell);
}

float pnl_table::MeasureString(const char* begin, const char* end)
{
	return m_policy.MeasureString(m_edit_col, begin, end);
}

int pnl_table::FitStringFwd(const char* begin, const char* end, float width)
{
	return m_policy.FitStringFwd(m_edit_col, begin, end, width);
}

int pnl_table::FitStringRev(const char* begin, const char* end, float width)
{
	return m_policy.FitStringRev(m_edit_col, begin, end, width);
}

void pnl_table::DrawString(const char* begin, const char* end, float x, float y)
{
	if (m_editor_ctx)
		m_policy.DrawString(m_editor_ctx, m_edit_col, begin, end, x, y);
}

void pnl_table::DrawSelection(const float rect[4])
{
	if (m_editor_ctx)
		m_policy.DrawSelection(m_editor_ctx, rect);
}

const char* pnl_table::WordBreak(const char* begin, const char* end)
{
	// Skips leading blanks and then one word, so in "  ab cd" the break comes after "ab", at
	// offset 4.
	const char* p = begin;
	while (p < end && table_is_space(*p))
		++p;
	while (p < end && !table_is_space(*p))
		++p;
	return p;
}

const char* pnl_table::MBCS_Next(const char* p)
{
	const char* end = m_edit_text.data() + m_edit_text.size();
	if (p >= end)
		return p + 1;
	++p;
	// Bytes of the form 10xxxxxx continue a UTF-8 character, so stepping over them keeps the
	// pointer from stopping inside one. At the end of the text the pointer still advances by one.
	while (p < end && (static_cast<unsigned char>(*p) & 0xC0) == 0x80)
		++p;
	return p;
}

int pnl_table::MBCS_NextPos(int i)
{
	const int n = (int)m_edit_text.size();
	// At the end the result lies one past the text, and MBCS_PrevPos gives -1 at the start, so a
	// caller can tell there is no further character.
	return i >= n ? i + 1 : OGLE_utf8_next_pos(m_edit_text.data(), n, i);
}

int pnl_table::MBCS_PrevPos(int i)
{
	return i <= 0 ? -1 : OGLE_utf8_prev_pos(m_edit_text.data(), (int)m_edit_text.size(), i);
}
