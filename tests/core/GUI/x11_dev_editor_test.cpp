// The GUI editor on the real window (X display, lavapipe device, validation on): opened as the
// console does it, on an address read from the tree dump, it pops out into an OS window titled
// "GUI editor", and with the root's row selected the main window shows the overlay's cyan frame
// along the root's bounds with the tint inside.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/GUI/gui_dev_editor.h"
#include "core/GUI/gui_dev_hierarchy.h"
#include "core/GUI/gui_floating_window.h"
#include "core/GUI/gui_floating_window_mgr.h"
#include "core/gfx/gfx_window_x11.h"
#include "core/ui/wmgr.h"
#include "kit/gui_reset.h"
#include "kit/gui_window.h"
#include "kit/window_pixels.h"

namespace {

struct xde_named : gui_widget
{
	explicit xde_named(gui_widget* parent) : gui_widget(parent, 0) {}
	std::string debug_name() override { return "edited root"; }
};

struct xde_client : gui_widget_controller
{
	xde_client() : gui_widget_controller("edited")
	{
		root = new xde_named(nullptr);
		child = new gui_widget(root, 0);
		set_this_as_my_root_widget(root);
	}
	xde_named* root;
	gui_widget* child;
};

// Linear-light mix of two sRGB colours, as the window blends: a over b with alpha k.
uint32_t xde_mix(uint32_t a, uint32_t b, float k)
{
	auto lin = [](uint32_t v, int shift) {
		const float c = float((v >> shift) & 0xff) / 255.0f;
		return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
	};
	uint32_t out = 0;
	for (int shift = 0; shift < 24; shift += 8)
	{
		const float v = lin(a, shift) * k + lin(b, shift) * (1 - k);
		const float s = v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
		out |= uint32_t(s * 255.0f + 0.5f) << shift;
	}
	return out;
}

// The window's _NET_WM_NAME, the title the window manager shows.
std::string xde_net_name(Window w)
{
	Atom type = 0;
	int format = 0;
	unsigned long count = 0, after = 0;
	unsigned char* data = nullptr;
	std::string out;
	if (XGetWindowProperty(g_gfx_display, w, XInternAtom(g_gfx_display, "_NET_WM_NAME", False), 0, 1024, False,
			XInternAtom(g_gfx_display, "UTF8_STRING", False), &type, &format, &count, &after, &data) == Success &&
		data)
	{
		out.assign(reinterpret_cast<char*>(data), count);
		XFree(data);
	}
	return out;
}

class X11DevEditorLavapipe : public skv_test::gui_desktop_test
{
protected:
	void TearDown() override
	{
		if (device)
		{
			device->wait_idle();
			g_window_mgr->reset_for_tests();
			gui_widget_controller::end_widgets_per_frame();
		}
		gui_desktop_test::TearDown();
	}
};

TEST_F(X11DevEditorLavapipe, EditorPopsOutAndFramesTheSelectedRoot)
{
	ASSERT_NE(device, nullptr);
	xde_client client;
	g_window_mgr->create_window(&client, 1, 0, true);
	const int box[4] = {global[0] + 60, global[1] + 50, global[0] + 260, global[1] + 170};
	g_window_mgr->set_window_position(&client, box);
	draw_frame();
	int rb[4];
	client.root->get_bounds(rb);
	ASSERT_GT(rb[2] - rb[0], 40);
	ASSERT_GT(rb[3] - rb[1], 40);

	// The address as the tree dump prints it, given to the console command.
	testing::internal::CaptureStdout();
	gui_widget_controller::get_root_controller()->debug_dump();
	const std::string dump = testing::internal::GetCapturedStdout();
	const size_t line = dump.find("Widget edited root (");
	ASSERT_NE(line, std::string::npos) << dump;
	const std::string address = dump.substr(line + 20, dump.find(';', line) - line - 20);
	gui_dev_widget_edit_command({"gui", "widget", "edit", address});
	auto editors = g_window_mgr->get_windows_for_layer(6);
	gui_ui_editor* editor = nullptr;
	for (gui_widget_controller* c : editors)
		if (auto* e = dynamic_cast<gui_ui_editor*>(c))
			editor = e;
	ASSERT_NE(editor, nullptr) << "the editor opened on " << address;
	EXPECT_EQ(editor->edited_root(), client.root);
	ASSERT_TRUE(g_window_mgr->window_is_popped_out(editor));
	gui_floating_window_controller* frame = g_window_mgr->get_desktop()->get_frame(editor);
	ASSERT_NE(frame, nullptr);
	ASSERT_NE(frame->m_os_window, nullptr);
	auto* x11 = dynamic_cast<gfx_window_x11*>(frame->m_os_window->m_window.get());
	ASSERT_NE(x11, nullptr);
	EXPECT_EQ(xde_net_name(x11->get_handle()), "GUI editor");
	// The tree goes where the editor's OS window does not cover it on the screen.
	int ob[4];
	g_window_mgr->get_pop_out_window_os_bounds(editor, ob);
	const int candidates[][4] = {{60, 50, 260, 170}, {60, 4, 260, 74}, {540, 50, 740, 170}, {540, 520, 740, 640},
		{40, 520, 240, 640}};
	bool placed = false;
	for (const auto& c : candidates)
	{
		const int g[4] = {global[0] + c[0] - 10, global[1] + c[1] - 10, global[0] + c[2] + 10, global[1] + c[3] + 10};
		int os[4];
		if (!wmgr_map_global_to_os_bounds(g, os))
			continue;
		const bool overlaps = os[0] < ob[2] && ob[0] < os[2] && os[1] < ob[3] && ob[1] < os[3];
		if (overlaps)
			continue;
		const int moved[4] = {global[0] + c[0], global[1] + c[1], global[0] + c[2], global[1] + c[3]};
		g_window_mgr->set_window_position(&client, moved);
		placed = true;
		break;
	}
	ASSERT_TRUE(placed) << "no place clear of the editor's window";
	draw_frame();
	client.root->get_bounds(rb);

	// Before the selection: only zero-width bars, the window shows what lies below.
	draw_frame();
	grab();
	const int mid_x = (rb[0] + rb[2]) / 2, mid_y = (rb[1] + rb[3]) / 2;
	const uint32_t before = at(mid_x, mid_y);
	const uint32_t outside = at(rb[2] + 20, mid_y);

	editor->hierarchy()->contents().select_cell(1, 0, 0);
	ASSERT_EQ(editor->shown_widget(), client.root);
	draw_frame();
	grab();
	const uint32_t cyan = 0x00ffcc;
	// The bars: 3 pixels inside each edge, along the whole length.
	const int len_h = rb[2] - rb[0], len_v = rb[3] - rb[1];
	EXPECT_GT(count_near(rb[0], rb[1], rb[2], rb[1] + 3, cyan, 24), len_h * 3 * 8 / 10) << "bottom bar";
	EXPECT_GT(count_near(rb[0], rb[3] - 3, rb[2], rb[3], cyan, 24), len_h * 3 * 8 / 10) << "top bar";
	EXPECT_GT(count_near(rb[0], rb[1] + 3, rb[0] + 3, rb[3] - 3, cyan, 24), (len_v - 6) * 3 * 8 / 10) << "left bar";
	EXPECT_GT(count_near(rb[2] - 3, rb[1] + 3, rb[2], rb[3] - 3, cyan, 24), (len_v - 6) * 3 * 8 / 10) << "right bar";
	// The tint over what was there, inside only.
	const uint32_t tinted = xde_mix(cyan, before, 0.1f);
	EXPECT_TRUE(skv_test::near_colour(at(mid_x, mid_y), tinted, 12))
		<< std::hex << at(mid_x, mid_y) << " for " << tinted << " over " << before;
	EXPECT_NE(at(mid_x, mid_y), before);
	EXPECT_EQ(at(rb[2] + 20, mid_y), outside) << "nothing outside the root";

	// Closing the editor's window removes the overlay.
	g_window_mgr->destroy_window(editor, 1);
	draw_frame();  // the editor goes at the end of this frame, its overlay with it
	draw_frame();
	EXPECT_TRUE(g_window_mgr->get_windows_for_layer(6).empty());
	grab();
	EXPECT_TRUE(skv_test::near_colour(at(mid_x, mid_y), before, 3));
	g_window_mgr->destroy_window(&client, 0);
}

} // namespace
