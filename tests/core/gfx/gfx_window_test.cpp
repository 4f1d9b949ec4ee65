/*
 * Checks the window code that needs no real window system: the DPI to scale mapping, the switch
 * for event processing and the list of live windows. A stub subclass stands in where a window
 * object is required.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/gfx/gfx_window.h"

namespace {

// Overrides do nothing, so only base class behaviour is tested.
class plain_window : public gfx_window
{
public:
	plain_window() : gfx_window(nullptr, 640, 480, 4096, 2160, 3) {}
	void set_style(gfx_window_style) override {}
	void set_vsync(int) override {}
	void set_position(const int*) override {}
	void set_size(int, int) override {}
	void set_aspect_ratio(float) override {}
	void move_mouse(int, int) override {}
	void get_position(int*) override {}
	gfx_framebuffer_attachment* get_color_attachment() override { return nullptr; }
	bool is_focused() override { return false; }
	void* __get_native_handle() override { return nullptr; }
	void* __get_native_view_handle() override { return nullptr; }
};

} // namespace

TEST(GfxWindow, DpiToScale)
{
	// Each limit lies midway between two scales at 96 DPI per 1.0: 96 * 1.125 = 108, 96 * 1.375 =
	// 132 and 96 * 1.75 = 168. The limit itself takes the lower scale.
	const struct
	{
		unsigned dpi;
		float scale;
	} cases[] = {{0, 1.0f}, {96, 1.0f}, {108, 1.0f}, {109, 1.25f}, {132, 1.25f}, {133, 1.5f}, {168, 1.5f},
		{169, 2.0f}, {600, 2.0f}};
	for (const auto& c : cases)
		EXPECT_EQ(GFX_dpi_to_scale(c.dpi), c.scale) << c.dpi;
}

TEST(GfxWindow, EventProcessingSwitchNests)
{
	EXPECT_TRUE(GFX_window_is_event_processing_enabled());
	GFX_window_disable_event_processing();
	GFX_window_disable_event_processing();
	// Two disables need two enables, so one leaves processing off.
	GFX_window_enable_event_processing();
	EXPECT_FALSE(GFX_window_is_event_processing_enabled());
	GFX_window_enable_event_processing();
	EXPECT_TRUE(GFX_window_is_event_processing_enabled());
}

TEST(GfxWindow, ListKeepsCreationOrder)
{
	// adopt takes over the reference from new, so reset() below destroys the window and removes it
	// from the list.
	auto a = gfx_object_handle<plain_window>::adopt(new plain_window);
	auto b = gfx_object_handle<plain_window>::adopt(new plain_window);
	EXPECT_EQ(gfx_window::get_any_window(), a.get());
	EXPECT_EQ(gfx_window::get_all_windows(), (std::vector<gfx_window*>{a.get(), b.get()}));
	EXPECT_EQ(a->get_resizing_limits()[0], 640);
	EXPECT_EQ(a->get_resizing_limits()[3], 2160);
	EXPECT_EQ(a->get_style(), 3u);
	a->set_resizing_limits(1, 2, 3, 4);
	EXPECT_EQ(a->get_resizing_limits()[2], 3);
	EXPECT_FALSE(a->need_legacy_setup());

	a.reset();
	EXPECT_EQ(gfx_window::get_any_window(), b.get());
	b.reset();
	EXPECT_TRUE(gfx_window::get_all_windows().empty());
}
