// The gallery of house-style controls on the real main window at 1024 x 768: the steady frame
// time of each page (layout settled, the GUI's per-frame cycle, drawing, present and the wait for
// the device), beside an empty frame (clear and present) timed in the same run; the counters give
// the empty frame's time and the ratio. Needs an X display and a Vulkan driver (lavapipe on the
// test machine: run it as tools/test.sh runs the gpu tests).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

// The test kit (GoogleTest) before the Vulkan headers, which bring X11's macros.
#include "kit/gallery.h"
#include "kit/gallery_window.h"
#include "kit/gui_window.h"

#include "bench_vk.h"
#include "core/GUI/gui_widget_controller.h"
#include "core/ui/wmgr_frame.h"

namespace {

constexpr int k_width = 1024, k_height = 768;

// The test kit's real-window fixture, driven by hand.
class gallery_bench_rig : public skv_test::gui_window_test
{
public:
	void TestBody() override {}

	bool start()
	{
		SetUp();
		if (!device)
			return false;
		if (!skv_test::gallery_resize_main_window(device, w, k_width, k_height))
			return false;
		width = k_width;
		height = k_height;
		wmgr_window_get_global_bounds(w, global);
		gallery.build();
		gallery.get_root_widget()->set_bounds(global);
		gui_widget_controller::set_root_controller(&gallery, 0);
		return true;
	}

	void frame() { draw_frame(); }

	void empty_frame()
	{
		wmgr_window_acquire_and_begin_render(w);
		wmgr_window_end_render_and_present(w);
		device->mark_end_of_frame();
		device->wait_idle();
	}

	// Milliseconds per empty frame over n frames.
	double time_empty_frames(int n)
	{
		const auto t0 = std::chrono::steady_clock::now();
		for (int i = 0; i < n; ++i)
			empty_frame();
		return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / n;
	}

	skv_test::gallery_controller gallery;
};

gallery_bench_rig* the_gallery_rig()
{
	static gallery_bench_rig* rig = [] {
		// The benchmark device first, without validation; the fixture then finds it started.
		if (!skv_bench::start_device())
			return static_cast<gallery_bench_rig*>(nullptr);
		auto* r = new gallery_bench_rig;
		return r->start() ? r : nullptr;
	}();
	return rig;
}

void BM_GalleryPageFrame(benchmark::State& state)
{
	gallery_bench_rig* r = the_gallery_rig();
	if (!r)
	{
		state.SkipWithError("no Vulkan device or X display");
		return;
	}
	const int page = int(state.range(0));
	r->gallery.select(page);
	state.SetLabel(r->gallery.page(page).title);
	for (int i = 0; i < 5; ++i)
		r->frame();
	double page_ms = 0.0;
	int frames = 0;
	for (auto _ : state)
	{
		const auto t0 = std::chrono::steady_clock::now();
		r->frame();
		page_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
		++frames;
	}
	const double empty_ms = r->time_empty_frames(30);
	state.counters["empty_ms"] = empty_ms;
	state.counters["page_ms"] = frames ? page_ms / frames : 0.0;
	state.counters["ratio"] = frames && empty_ms > 0.0 ? page_ms / frames / empty_ms : 0.0;
}
BENCHMARK(BM_GalleryPageFrame)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EmptyFrame(benchmark::State& state)
{
	gallery_bench_rig* r = the_gallery_rig();
	if (!r)
	{
		state.SkipWithError("no Vulkan device or X display");
		return;
	}
	for (auto _ : state)
		r->empty_frame();
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
