#pragma once
// The mouse as the framework sees it: positions in GUI units and pixels, per-button click
// state, the cursor and help tip that panel code asks for, and the media-changed flags.
//
// Panel code works immediate-mode: input is queued per panel region (one 3D, one 2D), and
// drawing a panel is bracketed by a begin call, which swaps in the region's mouse state,
// and an end call, which swaps the global state back and keeps the cursor and help tip the
// panel asked for.
#include <string>

class mnw_class
{
public:
	float mx = 0.0f, my = 0.0f;           // GUI units (whole numbers)
	float hit_x3d = -1.0f, hit_y3d = -1.0f; // -1 when over no 3D panel
	// Pixels: the GUI position times the pixel multiplier; inside a bracket the
	// panel-local position, -9999 when the mouse is outside the region.
	float mx_px = 0.0f, my_px = 0.0f;
	int menu_bar_flag = 0;
	float aux_scale = 1.0f;
	int cursor = 0;
	int clicked[2] = {};
	int released[2] = {};
	int dragging[2] = {};
	float press_time[2] = {}; // frame real time of the press
	int disc_changed = 0;
	int input_device_changed = 0;
	float override_x = 0.0f, override_y = 0.0f;
	bool override_on = false;

	// The override when set, else the mouse position in pixels.
	float mx_sdk() const;
	float my_sdk() const;
	void override_sdk(float x, float y);
	void clear_sdk();

	// Down, not released, and held for more than 0.25 seconds.
	bool delay_dragging(int button) const;
};

extern mnw_class mnw;

// Cursor types swapped while dragging.
constexpr int k_cursor_hand_open = 19;
constexpr int k_cursor_hand_closed = 26;

void enqueue_pnl_click_down_3d(int region, float x, float y, float hit_x, float hit_y);
void enqueue_pnl_click_drag_3d(int region, float x, float y, float hit_x, float hit_y);
void enqueue_pnl_click_up_3d(int region, float x, float y, float hit_x, float hit_y);
void enqueue_pnl_hover_3d(int region, float x, float y, float hit_x, float hit_y);
void enqueue_pnl_unhover_3d();
void enqueue_pnl_click_down_3d();
void enqueue_pnl_click_up_3d();

void enqueue_pnl_click_down_2d(float x, float y);
void enqueue_pnl_click_drag_2d(float x, float y);
void enqueue_pnl_click_up_2d(float x, float y);
void enqueue_pnl_hover_2d(float x, float y);
void enqueue_pnl_click_down_2d();
void enqueue_pnl_click_up_2d();

int extract_pnl_cursor_3d();
int extract_pnl_cursor_2d();
std::string extract_pnl_help_tip_3d();
std::string extract_pnl_help_tip_2d();

// Panel code sets the help message of the panel being drawn.
void report_pnl_help_msg(const std::string& text);
// True inside a 3D or 2D bracket.
bool panel_use_mouse();

void begin_panel_imgui_3d(int region, float origin_x, float origin_y);
void end_panel_imgui_3d(int region);
void begin_panel_imgui_2d(float origin_x, float origin_y);
void end_panel_imgui_2d();
void begin_panel_imgui_noop();
void end_panel_imgui_noop();
