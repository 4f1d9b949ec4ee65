/*
 * Exercises screenshot and movie capture from file naming to finished PNG and AVI files, against a
 * fake device and window. A handler is attached to a window, a present starts its capture, and
 * once the copy is done a worker hands the pixels over; finalize comes after the last of them.
 * Tests therefore wait for the worker pool, or stop the movie thread, before they read results or
 * files. The code under test keeps process-wide state in qtim, ytim and the handlers' static
 * counters, so tests put back what they change and the fixture checks the counters at the end.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <mutex>
#include <ctime>
#include <tuple>
#include <utility>
#include <string>
#include <vector>

#include "avi_test_util.h"
#include "core/OGL/OGL_context.h"
#include "core/OGL/OGL_transform.h"
#include "core/files/FILE_ops.h"
#include "core/ui/capture_paths.h"
#include "core/ui/qtim.h"
#include "core/ui/wmgr_capture.h"
#include "core/ui/ytim.h"
#include "kit/capture_window.h"
#include "kit/death.h"
#include "kit/png_pixels.h"
#include "kit/frame_loop.h"
#include "kit/temp_dir.h"

using F = gfx_render_surface_format;

namespace {

using ui_test::png_pixels;
using ui_test::read_png;

// Runs in a temporary working folder holding an "Output/" folder, with the time zone fixed.
class CaptureTest : public ::testing::Test
{
protected:
	// The old folder is recorded before the change of folder, since TearDown needs it to get back.
	// From here on the relative paths in the tests land inside m_dir.
	void SetUp() override
	{
		char buffer[4096];
		ASSERT_NE(getcwd(buffer, sizeof(buffer)), nullptr);
		m_cwd = buffer;
		ASSERT_EQ(chdir(m_dir.path().c_str()), 0);
		ASSERT_EQ(mkdir("Output", 0755), 0);
		// The value is copied before setenv runs, because setenv may invalidate the pointer getenv
		// returned. m_had_tz keeps an unset variable apart from one set to an empty text.
		const char* tz = std::getenv("TZ");
		m_had_tz = tz != nullptr;
		m_tz = tz ? tz : "";
		setenv("TZ", "UTC", 1);
		// The C library reads TZ again only when told to; without this local times could still
		// follow the old zone and the expected stamps would not match.
		tzset();
		m_movie_size = {qtim.movie_width, qtim.movie_height};
	}
	void TearDown() override
	{
		// A movie start sets the size to its window's; later tests expect it back.
		std::tie(qtim.movie_width, qtim.movie_height) = m_movie_size;
		if (m_had_tz)
			setenv("TZ", m_tz.c_str(), 1);
		else
			unsetenv("TZ");
		tzset();
		// The process leaves the temporary folder here, before m_dir is destroyed along with the
		// fixture.
		EXPECT_EQ(chdir(m_cwd.c_str()), 0);
		// A test that leaves a screenshot pending, a movie handler active or a buffer in use fails
		// here, instead of disturbing the next test through these statics.
		EXPECT_EQ(screenshot_handler::s_count.load(), 0);
		EXPECT_EQ(movie_handler::s_handler.load(), nullptr);
		EXPECT_EQ(s_buffer_in_out.load(), 0);
	}

	skv_test::temp_dir m_dir;
	std::string m_cwd;
	bool m_had_tz = false;
	std::string m_tz;
	std::pair<int, int> m_movie_size;
};

// Records what the capture code asks of it; captures every other frame when alternate is set.
class recording_handler : public wmgr_capture_handler
{
public:
	void prepare(unsigned count, uint64_t size) override
	{
		buffers = count;
		buffer_size = size;
	}
	void* start_capture() override
	{
		++starts;
		// The counter rises first, so with alternate set the 1st and 3rd calls capture and the 2nd
		// and 4th return null. The returned pointer is the context that handle_capture later
		// checks.
		return alternate && starts % 2 == 0 ? nullptr : this;
	}
	void handle_capture(const wmgr_captured_image& image, unsigned index, void* context,
		UTL_continuation_group* group) override
	{
		// Captures arrive on worker threads, so the lists are written under the lock. The test
		// takes the same lock or waits until the workers are idle.
		std::lock_guard<std::mutex> lock(mutex);
		indices.push_back(index);
		// The test later reads the format and sizes of this copy, not the pixels it points to.
		last = image;
		EXPECT_EQ(context, this);
		EXPECT_NE(group, nullptr);
	}
	void decorate(int width, int height) override { decorations.emplace_back(width, height); }
	void finalize(UTL_continuation_group*) override
	{
		std::lock_guard<std::mutex> lock(mutex);
		++finalized;
		// Notes how many captures had arrived by now, which lets a test prove that finalize came
		// after the last one and not merely that both happened.
		handled_at_finalize = indices.size();
	}

	bool alternate = false;
	unsigned buffers = 0;
	uint64_t buffer_size = 0;
	int starts = 0;
	std::mutex mutex;
	std::vector<unsigned> indices;
	wmgr_captured_image last;
	std::vector<std::pair<int, int>> decorations;
	int finalized = 0;
	size_t handled_at_finalize = 0;
};

} // namespace

TEST_F(CaptureTest, AutomaticNamesAreTimeStampedAndNeverShared)
{
	const time_t when = 1700000000; // 2023-11-14 22:13:20 UTC
	// With an empty prefix the separator follows the folder directly, hence the name starting with
	// a space and a dash.
	const std::string base = "Output/screenshots/ - 2023-11-14 22.13.20";
	const std::string first = build_image_movie_path("", ".png", when);
	EXPECT_EQ(first, base + ".png");
	EXPECT_TRUE(dir_exists("Output/screenshots/"));
	// Reserved but not yet written: the next capture of the same second gets the next number.
	EXPECT_EQ(build_image_movie_path("", ".png", when), base + " 1.png");
	// A file on disk blocks a name just as a reservation does: plain and 1 are reserved, 2 exists,
	// so the next free number is 3.
	m_dir.write(base + " 2.png", "x");
	EXPECT_EQ(build_image_movie_path("", ".png", when), base + " 3.png");
	// 2 is missing from this list because it was a file and never a reservation. After the release
	// the plain name is free again, as nothing was written under it.
	for (const char* n : {".png", " 1.png", " 3.png"})
		release_image_movie_path(base + n);
	EXPECT_EQ(build_image_movie_path("", ".png", when), first);
	release_image_movie_path(first);

	// Folder and prefix are cut to 100 characters together.
	const std::string prefix(120, 'p');
	const std::string cut = build_image_movie_path(prefix, ".avi", when);
	// The folder takes 19 of the 100 characters, so 81 of the 120 letters survive; the time stamp
	// and extension are added after the cut.
	EXPECT_EQ(cut, "Output/screenshots/" + std::string(100 - 19, 'p') + " - 2023-11-14 22.13.20.avi");
	release_image_movie_path(cut);
}

TEST_F(CaptureTest, AutomaticNamesWriteTheTimeAsTheLocaleDoes)
{
	const time_t when = 1700000000; // 2023-11-14 22:13:20 UTC
	// A null locale only asks for the current one. The answer is copied because a later setlocale
	// call may overwrite it.
	const std::string saved = std::setlocale(LC_TIME, nullptr);
	// The test command's set-up generates this locale.
	ASSERT_NE(std::setlocale(LC_TIME, "en_US.UTF-8"), nullptr) << "no en_US.UTF-8 locale";
	const std::string name = build_image_movie_path("", ".png", when);
	// The locale goes back before the name is checked, so a wrong name cannot leave later tests
	// with the changed one.
	std::setlocale(LC_TIME, saved.c_str());
	release_image_movie_path(name);
	EXPECT_EQ(name, "Output/screenshots/ - 2023-11-14 10.13.20 PM.png");
}

TEST_F(CaptureTest, CleanedNamesGetOneExtensionAndTheirFolder)
{
	// An extension already equal to the wanted one is not doubled, while a different one counts as
	// part of the name: shot.avi becomes shot.avi.png.
	const struct
	{
		const char* in;
		const char* out;
	} cases[] = {{"shot", "shot.png"}, {"shot.png", "shot.png"}, {"shot.avi", "shot.avi.png"},
		{"fresh/shot", "fresh/shot.png"}, {"./shot", "./shot.png"}};
	for (const auto& c : cases)
		EXPECT_EQ(clean_image_movie_path(c.in, ".png"), c.out) << c.in;
	EXPECT_TRUE(dir_exists("fresh/"));
}

TEST_F(CaptureTest, MovieSizeAndQualityRules)
{
	// The height follows the window's shape: 640 * 768 / 1024 = 480. A window smaller than the
	// request gives its own size, and 20 is raised to 32 unless the window is only 16 wide.
	// Results are even: 641 becomes 642 with height 482, and 640 on 1280 x 721 gives 360.
	const struct
	{
		int requested, window_width, window_height;
		int width, height;
	} sizes[] = {
		{640, 1024, 768, 640, 480},
		{640, 500, 400, 500, 400},
		{20, 1024, 768, 32, 24},
		{20, 16, 16, 16, 16},
		{641, 1024, 768, 642, 482},
		{640, 1280, 721, 640, 360},
	};
	for (const auto& c : sizes)
	{
		const qtim_movie_size s = qtim_movie_size_for(c.requested, c.window_width, c.window_height);
		EXPECT_EQ(std::make_pair(s.width, s.height), std::make_pair(c.width, c.height))
			<< c.requested << " on " << c.window_width << " x " << c.window_height;
	}
	// Settings 0, 1 and 2 have their own quality; numbers outside that range take the nearest end,
	// so 3 gives 100 and -1 gives 10.
	const int qualities[][2] = {{0, 10}, {1, 55}, {2, 100}, {3, 100}, {-1, 10}};
	for (const auto& q : qualities)
		EXPECT_EQ(qtim_jpeg_quality(q[0]), q[1]) << q[0];
}

TEST_F(CaptureTest, ScreenshotFilesAreOpaque)
{
	// Two 2 x 1 pictures with transparent pixels, and a one-byte format that must not be overrun.
	const std::vector<uint8_t> bgra = {10, 20, 30, 0, 40, 50, 60, 7};
	// The last column is what the PNG must hold: bgra8 swaps the first and third byte, bridge_rgba
	// keeps the order, and alpha8 repeats its byte in three channels. Alpha becomes 255 whatever
	// the source held.
	struct shot_case
	{
		F format;
		std::vector<uint8_t> pixels;
		std::vector<uint8_t> rgba;
	} cases[] = {
		{F::bgra8, bgra, {30, 20, 10, 255, 60, 50, 40, 255}},
		{F::bridge_rgba, bgra, {10, 20, 30, 255, 40, 50, 60, 255}},
		{F::alpha8, {90, 91}, {90, 90, 90, 255, 91, 91, 91, 255}},
	};
	int n = 0;
	for (const shot_case& c : cases)
	{
		const std::string name = "shot" + std::to_string(n++);
		auto* handler = new screenshot_handler(name);
		EXPECT_EQ(handler->get_path(), name + ".png");
		EXPECT_EQ(screenshot_handler::s_count.load(), 1);
		skv_test::fake_device device;
		wmgr_captured_image image;
		image.pixels = c.pixels.data();
		// For alpha8 this is 2 bytes for two pixels, so reading four bytes per pixel would run
		// past the vector.
		image.size = c.pixels.size();
		image.format = c.format;
		image.width = 2;
		image.height = 1;
		image.device = &device;
		handler->handle_capture(image, 0, handler, nullptr);
		// The pending count drops as soon as the pixels are handled, before finalize is called.
		EXPECT_EQ(screenshot_handler::s_count.load(), 0);
		handler->finalize(nullptr);
		const png_pixels png = read_png(name + ".png");
		ASSERT_TRUE(png.ok) << name;
		EXPECT_EQ(png.width, 2);
		EXPECT_EQ(png.rgba, c.rgba) << name;
	}
	// Detached before its frame came: no longer pending.
	auto* unused = new screenshot_handler("never");
	// Creating the handler is enough to count as primed, although qtim was not asked for a
	// screenshot.
	EXPECT_TRUE(qtim.screenshot_is_primed());
	unused->finalize(nullptr);
	EXPECT_FALSE(qtim.screenshot_is_primed());
	EXPECT_FALSE(file_exists("never.png"));
}

TEST_F(CaptureTest, CapturesReachTheirHandlerAndFinalizeWaitsForThem)
{
	skv_test::frame_loop loop(2, 0);
	skv_test::capture_window window(64, 32);
	auto* handler = new recording_handler;
	handler->alternate = true;
	// The capture asks for 16 x 8 from a 64 x 32 window, so the later checks can tell the capture
	// size from the window size.
	wmgr_window_add_capture_handler(window.window(), handler, 16, 8, 2);
	// The readback object comes from the device's own factory.
	EXPECT_EQ(window.device.image_captures, 1);
	EXPECT_EQ(window.device.last_capture_name, "Window screenshot capture");
	EXPECT_EQ(window.device.last_capture_buffers, 2u);
	EXPECT_EQ(handler->buffers, 2u);
	// Four bytes per pixel make 16 * 8 * 4 = 512 bytes for one buffer.
	EXPECT_EQ(handler->buffer_size, 16u * 8 * 4);
	ASSERT_EQ(window.list.records.size(), 1u);
	EXPECT_TRUE(window.list.records[0].keep);

	// Present reports true even for the two frames whose start_capture returned null: the handler
	// is still attached.
	for (int frame = 0; frame < 4; ++frame)
		EXPECT_TRUE(window.present());
	ASSERT_TRUE(skv_test::frame_loop::wait_pool_idle());
	{
		std::lock_guard<std::mutex> lock(handler->mutex);
		// Workers may hand captures over in either order; the index tells them apart.
		std::sort(handler->indices.begin(), handler->indices.end());
		EXPECT_EQ(handler->indices, (std::vector<unsigned>{0, 1}));
		EXPECT_EQ(handler->last.format, F::bgra8);
		EXPECT_EQ(std::make_pair(handler->last.width, handler->last.height), std::make_pair(16u, 8u));
		EXPECT_EQ(handler->last.size, 16u * 8 * 4);
	}
	// Decoration runs on all four presents, including the two that captured nothing, and is given
	// the window's size.
	EXPECT_EQ(handler->decorations, (std::vector<std::pair<int, int>>(4, {64, 32})));

	// A capture still on the GPU keeps the detached handler alive until it was handled.
	EXPECT_TRUE(window.present(false));
	wmgr_window_remove_capture_handler(window.window(), handler);
	// The second removal finds no record and must not finalize the handler again.
	wmgr_window_remove_capture_handler(window.window(), handler);
	EXPECT_TRUE(window.list.records.empty());
	EXPECT_FALSE(window.present(false));
	EXPECT_EQ(handler->finalized, 0);
	window.finish_copies();
	ASSERT_TRUE(skv_test::frame_loop::wait_pool_idle());
	EXPECT_EQ(handler->finalized, 1);
	// Two captures from the first four frames and the one that was pending at removal: start 5 is
	// odd, so it did capture.
	EXPECT_EQ(handler->handled_at_finalize, 3u);
	delete handler;
}

// Handlers decorate over an orthographic projection of the framebuffer's pixels.
TEST_F(CaptureTest, AnnotationDrawsOverTheFramebufferInPixels)
{
	skv_test::frame_loop loop(2, 0);
	skv_test::capture_window window(64, 32);
	OGL_context* gl = OGL_setup_ctx_for_thread();
	// Both matrices are given unrelated values first, so the checks below pass only if the present
	// replaces them.
	glProjOrthof(-5.0f, 5.0f, -5.0f, 5.0f, -9.0f, 9.0f);
	OGL_Translatef(3.0f, 4.0f, 0.0f);
	auto* handler = new recording_handler;
	wmgr_window_add_capture_handler(window.window(), handler, 0, 0, 2);
	EXPECT_TRUE(window.present());
	// Elements run column by column: x is scaled by 2 / 64 and moved by -1, so pixel 0 lands on -1
	// and pixel 64 on 1. The height works the same way with 2 / 32.
	const double ortho[16] = {2.0 / 64, 0, 0, 0, 0, 2.0 / 32, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
	const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
	for (int i = 0; i < 16; ++i)
	{
		EXPECT_DOUBLE_EQ(gl->projection[0][i], ortho[i]) << i;
		EXPECT_DOUBLE_EQ(gl->modelview[i], identity[i]) << i;
	}
	EXPECT_EQ(handler->decorations, (std::vector<std::pair<int, int>>{{64, 32}}));
	wmgr_window_remove_capture_handler(window.window(), handler);
	ASSERT_TRUE(skv_test::frame_loop::wait_pool_idle());
	EXPECT_EQ(handler->finalized, 1);
	delete handler;
	OGL_cleanup_ctx_for_thread();
}

TEST_F(CaptureTest, ScreenshotsOfTheMainWindow)
{
	skv_test::frame_loop loop(2, 0);
	skv_test::capture_window window(64, 32);
	qtim.prime_screenshot_with_name("shots/named", nullptr);
	// A name, even an empty one, is used as given.
	qtim.prime_screenshot_with_name("", nullptr);
	qtim.prime_screenshot(nullptr);
	EXPECT_TRUE(qtim.screenshot_is_primed());
	// One present serves the three screenshots primed before it and detaches them, which is why
	// the next present finds nothing to do.
	EXPECT_TRUE(window.present());
	EXPECT_TRUE(window.list.records.empty());
	EXPECT_FALSE(window.present());
	ASSERT_TRUE(loop.frames_until([] { return !qtim.screenshot_is_primed(); }));
	// The pending count falls inside handle_capture, so it alone does not show that the files are
	// complete; the workers must be idle too.
	ASSERT_TRUE(skv_test::frame_loop::wait_pool_idle());

	// The fake copies deliver zero bytes: black, made opaque.
	std::vector<uint8_t> black(64 * 32 * 4, 0);
	for (size_t i = 3; i < black.size(); i += 4)
		black[i] = 255;
	const png_pixels named = read_png("shots/named.png");
	ASSERT_TRUE(named.ok);
	EXPECT_EQ(std::make_pair(named.width, named.height), std::make_pair(64, 32));
	EXPECT_EQ(named.rgba, black);
	EXPECT_EQ(read_png(".png").rgba, black);
	const std::string automatic = "Output/screenshots/ - ";
	int found = 0;
	// The name holds the second in which the screenshot was primed, which may have passed by now.
	// The current second and the four before it are tried until one file matches.
	for (int back = 0; back < 5 && !found; ++back)
	{
		const time_t when = std::time(nullptr) - back;
		char stamp[32];
		std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H.%M.%S", std::gmtime(&when));
		found += read_png(automatic + stamp + ".png").rgba == black;
	}
	EXPECT_EQ(found, 1);
	wmgr_halt_all_capture();
}

namespace {

// A fixed frame period: every presented frame becomes a movie frame.
struct fixed_period
{
	// The destructor puts the old period back even when a failed ASSERT leaves the test early.
	explicit fixed_period(double period) : saved(ytim.fixed_prd) { ytim.fixed_prd = period; }
	~fixed_period() { ytim.fixed_prd = saved; }
	double saved;
};

void expect_movie(const std::string& path, size_t frames)
{
	const avi_test::avi_file f = avi_test::parse(path);
	ASSERT_EQ(f.problem, "") << path;
	ASSERT_EQ(f.frames.size(), frames) << path;
	for (const auto& frame : f.frames)
	{
		const avi_test::decoded d = avi_test::decode(frame);
		EXPECT_TRUE(d.ok);
		EXPECT_EQ(std::make_pair(d.width, d.height), std::make_pair(64, 32));
	}
}

} // namespace

// Without a main window there is nothing to capture: no screenshot is primed, no movie starts.
TEST_F(CaptureTest, WithoutAMainWindowNothingIsCaptured)
{
	// No capture_window is created in this test, so this checks that an earlier one left no main
	// window behind.
	ASSERT_EQ(wmgr_capture_main_window(), nullptr);
	EXPECT_EQ(wmgr_get_main_window_res(), std::make_pair(0, 0));
	qtim.prime_screenshot(nullptr);
	EXPECT_FALSE(qtim.screenshot_is_primed());
	skv_test::log_capture log;
	EXPECT_FALSE(qtim.try_start_record_movie("nothing"));
	EXPECT_FALSE(qtim.is_recording_movie());
	EXPECT_EQ(log.count("No movie: there is no main window to record"), 1);
}

TEST_F(CaptureTest, MovieOfTheMainWindowStaysRecordingUntilWritten)
{
	skv_test::frame_loop loop(2, 0);
	skv_test::capture_window window(64, 32);
	fixed_period period(1.0 / 30.0);
	// 640 is wider than the 64 x 32 window, so the start cuts the size to the window's and writes
	// it back to qtim.
	qtim.movie_width = 640;
	ASSERT_TRUE(qtim.try_start_record_movie("clip"));
	EXPECT_EQ(std::make_pair(qtim.movie_width, qtim.movie_height), std::make_pair(64, 32));
	EXPECT_TRUE(qtim.is_recording_movie());
	EXPECT_FALSE(qtim.try_start_record_movie("other"));
	for (int frame = 0; frame < 9; ++frame)
		EXPECT_TRUE(window.present());
	// The last frame is still being copied when the movie is stopped.
	EXPECT_TRUE(window.present(false));
	// Stopping detaches the handler at once, but the movie still counts as recording while the
	// last copy is outstanding.
	qtim.try_stop_record_movie();
	EXPECT_TRUE(window.list.records.empty());
	EXPECT_TRUE(qtim.is_recording_movie());
	window.finish_copies();
	qtim.mov_stop_thread();
	EXPECT_FALSE(qtim.is_recording_movie());
	// Nine finished frames and the one whose copy ended only after the stop.
	expect_movie("clip.avi", 10);
}

TEST_F(CaptureTest, HaltingFinishesEveryCapture)
{
	skv_test::frame_loop loop(2, 0);
	skv_test::capture_window window(64, 32);
	fixed_period period(1.0 / 30.0);
	ASSERT_TRUE(qtim.try_start_record_movie("halted"));
	for (int frame = 0; frame < 3; ++frame)
		EXPECT_TRUE(window.present());
	// No present follows, so this screenshot never gets its frame: halting drops it without a
	// file, while the movie keeps its three frames.
	qtim.prime_screenshot_with_name("pending", nullptr);
	wmgr_halt_all_capture();
	EXPECT_FALSE(qtim.is_recording_movie());
	EXPECT_FALSE(qtim.screenshot_is_primed());
	EXPECT_TRUE(window.list.records.empty());
	expect_movie("halted.avi", 3);
	EXPECT_FALSE(file_exists("pending.png"));
}

TEST(CaptureDeathTest, SecondActiveMovieHandlerIsFatal)
{
	// The handlers are made in a child process, so the s_handler left set by the first one does
	// not reach this process. The second call trips the check whose text is matched on standard
	// error.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH(
		{
			skv_test::show_alerts_on_stderr();
			movie_handler::make_handler("", "first", 32, 32, 20.0, 55, 4);
			movie_handler::make_handler("", "second", 32, 32, 20.0, 55, 4);
		},
		"s_handler == nullptr");
}

TEST_F(CaptureTest, MovieFramesArePacedByFpsAndDivisor)
{
	skv_test::frame_loop loop(2, 0);
	skv_test::capture_window window(64, 32);
	const float saved_prd = ytim.prd_clamped;
	const float saved_fps = qtim.fps;
	const int saved_divisor = qtim.frame_divisor;
	// At 20 fps a movie frame is due every 0.05 s. Periods of 0.02 s need three presents to get
	// there (0.06 s), so 9 presents give 3 frames; 0.05025 s makes each present a frame; a divisor
	// of 2 at 0.03 s leaves 2 of 10.
	const struct
	{
		float frame_period;
		int divisor;
		int presents;
		size_t frames;
	} cases[] = {{0.02f, 1, 9, 3}, {0.05025f, 1, 4, 4}, {0.03f, 2, 10, 2}};
	int n = 0;
	for (const auto& c : cases)
	{
		ytim.prd_clamped = c.frame_period;
		qtim.fps = 20.0f;
		qtim.frame_divisor = c.divisor;
		// The accumulator is static, so time left over from the previous case would otherwise
		// shift the first frame of this one.
		movie_handler::s_accumulator = 0.0f;
		const std::string name = "paced" + std::to_string(n++);
		ASSERT_TRUE(qtim.try_start_record_movie(name));
		for (int i = 0; i < c.presents; ++i)
			window.present();
		qtim.try_stop_record_movie();
		qtim.mov_stop_thread();
		expect_movie(name + ".avi", c.frames);
	}
	ytim.prd_clamped = saved_prd;
	qtim.fps = saved_fps;
	qtim.frame_divisor = saved_divisor;
}
