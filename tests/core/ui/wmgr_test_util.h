#pragma once
// Windows over a fake device on two synthetic monitors: 1920 x 1200 at the origin and
// 1280 x 1024 to its right. Every window still open is deleted after the test.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "core/gfx/gfx_framebuffer_desc.h"
#include "core/gfx/gfx_memory_controller.h"
#include "core/gfx/gfx_perf_report.h"
#include "core/ui/monitor_res.h"
#include "core/ui/wins.h"
#include "core/ui/wmgr.h"
#include "core/ui/wmgr_frame.h"
#include "core/ui/wmgr_vr.h"
#include "kit/gfx_fake.h"

namespace skv_test {

// A memory controller that only forwards pool requests to its backend.
class forwarding_memory_controller : public gfx_memory_controller
{
public:
	using gfx_memory_controller::gfx_memory_controller;
	void receive_memory_pressure_notification(gfx_memory_pressure) override {}
	gfx_object_handle<gfx_perf_report_container> create_memory_report() override { return {}; }
};

// Fake windows; the framebuffers built for them are listed by the device (framebuffers_made).
// With first_window_color set, the next window made shows that image from its creation on.
class frame_window_device : public fake_window_device
{
public:
	using fake_window_device::fake_window_device;
	gfx_object_handle<gfx_window> create_window(int x, int y, int width, int height, int min_width, int min_height,
		int max_width, int max_height, gfx_window_style style, gfx_window* parent, const std::string& title) override
	{
		gfx_object_handle<gfx_window> w = fake_window_device::create_window(x, y, width, height, min_width,
			min_height, max_width, max_height, style, parent, title);
		if (w)
			static_cast<fake_window*>(w.get())->color = std::exchange(first_window_color, nullptr);
		return w;
	}

	gfx_framebuffer_attachment* first_window_color = nullptr;
};

class wmgr_test : public ::testing::Test
{
protected:
	void SetUp() override
	{
		const int monitors[] = {0, 0, 1920, 1200, 1920, 0, 1280, 1024};
		UTL_set_synthetic_monitor_environment(2, monitors);
		m_previous = gfx_logical_device::get_tls_device();
		gfx_logical_device::set_tls_device(&device);
		memory.set_backend(&memory_backend);
		device.set_memory_controller(&memory);
		wins.pixel_multiplier = 1.0f;
		wins.state = wins_state_normal;
		wmgr_install_message_handler([this](wmgr_message m, skyvane_window* w) { messages.emplace_back(m, w); });
	}
	void TearDown() override
	{
		wmgr_install_message_handler({});
		while (wmgr_count_windows() > 0)
			delete wmgr_get_nth_window(wmgr_count_windows() - 1);
		wmgr_reset_render_passes_for_tests();
		wmgr_vr_reset_for_tests();
		MACIBM_clear_mousemove();
		UTL_set_synthetic_monitor_environment(0, nullptr);
		gfx_logical_device::set_tls_device(m_previous);
		device.set_memory_controller(nullptr);
		wins.pixel_multiplier = 1.0f;
		wins.state = wins_state_before_first_frame;
	}

	skyvane_window* make(wmgr_mode mode, std::array<int, 4> bounds, wmgr_usage usage = wmgr_usage_normal_visuals,
		int monitor = 0, int floating = 0, const std::string& title = "Test window", bool resizable = true)
	{
		return wmgr_create_new_window(mode, usage, bounds.data(), monitor, nullptr, floating, 0, 0, 0, 0, resizable,
			title);
	}
	static fake_window* os(skyvane_window* w) { return static_cast<fake_window*>(w->m_window.get()); }
	static std::array<int, 4> global(skyvane_window* w)
	{
		std::array<int, 4> b;
		wmgr_window_get_global_bounds(w, b.data());
		return b;
	}

	frame_window_device device;
	fake_memory_backend memory_backend;
	forwarding_memory_controller memory{&device};
	std::vector<std::pair<wmgr_message, skyvane_window*>> messages;

private:
	gfx_logical_device* m_previous = nullptr;
};

} // namespace skv_test
