/*
 * Keeps the process-wide list of windows and the nesting counter for event processing.
 * Construction appends a window and destruction takes it out, so the list holds plain pointers in
 * creation order and owns nothing. The counter is independent of the list and applies to the whole
 * process.
 */
#include "core/gfx/gfx_window.h"

#include <algorithm>

#include "core/gfx/gfx_assert.h"

namespace {

// Main thread only, like the windows themselves; not holding references.
std::vector<gfx_window*> s_gfx_all_windows;
// Only exactly 0 means enabled, so disable and enable calls must balance: after two disables, one
// enable still leaves processing suspended.
int32_t s_gfx_window_events_disabled = 0;

}  // namespace

gfx_window::gfx_window(gfx_logical_device* device, int32_t limit_a, int32_t limit_b, int32_t limit_c,
	int32_t limit_d, gfx_window_style style)
	: gfx_object(""), m_style(style), m_resizing_limits{limit_a, limit_b, limit_c, limit_d}, m_device(device)
{
	s_gfx_all_windows.push_back(this);
}

gfx_window::~gfx_window()
{
	auto it = std::find(s_gfx_all_windows.begin(), s_gfx_all_windows.end(), this);
	if (it != s_gfx_all_windows.end())
		s_gfx_all_windows.erase(it);
}

void gfx_window::set_resizing_limits(int a, int b, int c, int d)
{
	m_resizing_limits[0] = a;
	m_resizing_limits[1] = b;
	m_resizing_limits[2] = c;
	m_resizing_limits[3] = d;
}

gfx_window* gfx_window::get_any_window()
{
	GFX_ASSERT_MSG(!s_gfx_all_windows.empty(), "No window exists");
	return s_gfx_all_windows.front();
}

// Returns a copy, so windows may be created or destroyed while a caller walks the result.
std::vector<gfx_window*> gfx_window::get_all_windows() { return s_gfx_all_windows; }

void GFX_window_disable_event_processing() { ++s_gfx_window_events_disabled; }

void GFX_window_enable_event_processing() { --s_gfx_window_events_disabled; }

bool GFX_window_is_event_processing_enabled() { return s_gfx_window_events_disabled == 0; }

float GFX_dpi_to_scale(unsigned dpi)
{
	if (dpi < 109)
		return 1.0f;
	if (dpi <= 132)
		return 1.25f;
	if (dpi <= 168)
		return 1.5f;
	return 2.0f;
}
