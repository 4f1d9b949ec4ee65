/*
 * Sends frames through async_avi_writer and reads the finished files back to check frame order,
 * frame count, file names and errors. A test takes an empty task from the writer, fills its input
 * and sends it. The compression then runs on the pool, or waits in s_held until the test runs it
 * by hand. async_shutdown lets go of its group when the work is finished, and a test deletes the
 * writer only after waiting for that. The grey level of a frame identifies it after decoding.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "avi_test_util.h"
#include "core/ui/movie_writer.h"
#include "kit/file_size_limit.h"
#include "kit/frame_loop.h"
#include "kit/temp_dir.h"

namespace {

constexpr int k_width = 32;
constexpr int k_height = 24;

// Tasks in the order they were sent. The list does not own them, and its pointers must not be used
// once the writer is deleted.
std::vector<video_compress_task*> s_held;

// Waits (without helping anybody) until the group given to async_shutdown is released.
struct shutdown_wait
{
	// Shared with the continuation, so a shutdown that ends after the wait has given up still has
	// a valid flag to set.
	std::shared_ptr<std::atomic<bool>> done = std::make_shared<std::atomic<bool>>(false);

	// The caller passes the handle straight on and keeps no copy, as one held here would keep the
	// group from being released.
	UTL_counted_handle<UTL_continuation_group> group()
	{
		auto g = UTL_continuation_group::create();
		g->add_continuation(UTL_make_continuation(ctx_inline, [d = done] { d->store(true); }));
		return g;
	}
	// Gives up after 20000 sleeps of a millisecond, at least 20 seconds, so a shutdown that never
	// finishes fails the test instead of hanging it.
	bool wait()
	{
		for (int i = 0; i < 20000 && !done->load(); ++i)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		return done->load();
	}
};

// Sets every byte of every pixel alike, so the result does not depend on the order of channels or
// rows.
void fill_grey(video_compress_task* task, uint8_t level)
{
	std::memset(task->get_input_memory(), level, task->get_input_size());
}

// Frame by frame, the grey level of every file's frames in order; false when one does not decode
// to the movie's size.
bool read_levels(const std::vector<std::string>& files, std::vector<int>& levels)
{
	for (const std::string& path : files)
	{
		const avi_test::avi_file f = avi_test::parse(path);
		EXPECT_EQ(f.problem, "") << path;
		EXPECT_EQ(f.total_frames(), f.frames.size()) << path;
		EXPECT_EQ(f.index.size(), f.frames.size()) << path;
		for (const auto& frame : f.frames)
		{
			const avi_test::decoded d = avi_test::decode(frame);
			if (!d.ok || d.width != k_width || d.height != k_height)
				return false;
			// The centre pixel's first channel: row 12 and column 16 give pixel 12 * 32 + 16 =
			// 400, which is byte 1200 at three bytes per pixel.
			levels.push_back(d.rgb[(size_t(k_height / 2) * k_width + k_width / 2) * 3]);
		}
	}
	return true;
}

// Each test works inside its own temporary folder, so relative movie paths land there. The old
// working folder is entered again before the temporary one is destroyed.
class MoviePipeline : public ::testing::Test
{
protected:
	void SetUp() override
	{
		char buffer[4096];
		ASSERT_NE(getcwd(buffer, sizeof(buffer)), nullptr);
		m_cwd = buffer;
		ASSERT_EQ(chdir(m_dir.path().c_str()), 0);
	}
	void TearDown() override
	{
		// The dispatch function is static, so a held one would stop the compressions of later
		// tests.
		video_compress_task::s_dispatch = &video_compress_task::dispatch_to_pool;
		s_held.clear();
		EXPECT_EQ(chdir(m_cwd.c_str()), 0);
	}
	// Compressions wait in s_held until the test runs them.
	void hold_compressions()
	{
		video_compress_task::s_dispatch = [](video_compress_task* t) { s_held.push_back(t); };
	}

	skv_test::temp_dir m_dir;
	std::string m_cwd;
};

} // namespace

TEST_F(MoviePipeline, FramesFinishedOutOfOrderAreWrittenInOrder)
{
	hold_compressions();
	auto* writer = new async_avi_writer("", m_dir / "order", k_width, k_height, 20.0);
	writer->add_compressors(3, 90, k_width * k_height * 4);
	const uint8_t levels[3] = {40, 120, 200};
	for (uint8_t level : levels)
	{
		video_compress_task* task = writer->get_next_empty_buffer(0);
		ASSERT_NE(task, nullptr);
		fill_grey(task, level);
		writer->send_frame(task);
	}
	// All three tasks are out, and a wait of 0 returns null at once instead of blocking.
	EXPECT_EQ(writer->get_next_empty_buffer(0), nullptr);
	ASSERT_EQ(s_held.size(), 3u);
	// Frame 1 finishes first and has to wait for frame 0 before it can be written; frame 2
	// follows.
	for (int i : {1, 0, 2})
		s_held[size_t(i)]->do_it();

	shutdown_wait wait;
	writer->async_shutdown(wait.group());
	ASSERT_TRUE(wait.wait());
	// After the shutdown all three tasks must be back with the writer and free to take.
	for (int i = 0; i < 3; ++i)
		EXPECT_NE(writer->get_next_empty_buffer(0), nullptr);
	EXPECT_TRUE(writer->get_error().ok());
	EXPECT_EQ(writer->get_files(), std::vector<std::string>{m_dir / "order.avi"});
	delete writer;

	std::vector<int> read;
	ASSERT_TRUE(read_levels({m_dir / "order.avi"}, read));
	ASSERT_EQ(read.size(), 3u);
	// The compression is lossy, so a level may come back slightly changed. The levels lie far
	// enough apart that a swapped frame would still be noticed.
	for (int i = 0; i < 3; ++i)
		EXPECT_NEAR(read[size_t(i)], levels[i], 3);
}

// The shutdown is asked for right after the last send, with no wait for the compressions. Levels
// 30, 80, 130 and 180 must all still reach the file.
TEST_F(MoviePipeline, ShutdownWritesEveryFrameStillInFlight)
{
	skv_test::frame_loop loop(2, 0);
	auto* writer = new async_avi_writer("", "flight", k_width, k_height, 30.0);
	writer->add_compressors(4, 55, k_width * k_height * 4);
	for (int i = 0; i < 4; ++i)
	{
		video_compress_task* task = writer->get_next_empty_buffer(0);
		ASSERT_NE(task, nullptr);
		fill_grey(task, uint8_t(30 + 50 * i));
		writer->send_frame(task);
	}
	shutdown_wait wait;
	writer->async_shutdown(wait.group());
	ASSERT_TRUE(wait.wait());
	delete writer;

	std::vector<int> read;
	ASSERT_TRUE(read_levels({m_dir / "flight.avi"}, read));
	ASSERT_EQ(read.size(), 4u);
	for (int i = 0; i < 4; ++i)
		EXPECT_NEAR(read[size_t(i)], 30 + 50 * i, 3);
}

TEST_F(MoviePipeline, FileThatCannotBeCreatedStillReturnsEveryTask)
{
	hold_compressions();
	// The folder "missing" does not exist, so creating the file fails with ENOENT. The frames must
	// still go through the whole path and give their tasks back.
	auto* writer = new async_avi_writer("", "missing/deeper/clip", k_width, k_height, 30.0);
	writer->add_compressors(3, 55, k_width * k_height * 4);
	for (int i = 0; i < 3; ++i)
		writer->send_frame(writer->get_next_empty_buffer(-1));
	for (video_compress_task* task : s_held)
		task->do_it();
	shutdown_wait wait;
	writer->async_shutdown(wait.group());
	ASSERT_TRUE(wait.wait());
	EXPECT_EQ(writer->get_error(), err_code_t(err_domain_errno, ENOENT));
	EXPECT_TRUE(writer->get_files().empty());
	for (int i = 0; i < 3; ++i)
		EXPECT_NE(writer->get_next_empty_buffer(0), nullptr) << i;
	delete writer;
}

// A file that cannot take another frame (here the process may not write more than 1 KiB to a
// file): the error is recorded, the file given up, and the later frames still return their tasks.
TEST_F(MoviePipeline, WriteErrorGivesUpTheFileAndStillReturnsEveryTask)
{
	hold_compressions();
	auto* writer = new async_avi_writer("", "full", k_width, k_height, 30.0);
	bool done = false;
	{
		// The limit covers the compressions and the shutdown, since the writing may happen in
		// either; the results are checked outside its scope.
		skv_test::file_size_limit limit(1024);
		writer->add_compressors(3, 100, k_width * k_height * 4);
		for (int i = 0; i < 3; ++i)
		{
			video_compress_task* task = writer->get_next_empty_buffer(-1);
			// Bytes that change at each step (0, 37, 74 and so on, wrapping at 256) compress
			// badly, unlike flat grey, so the file soon reaches the 1024 byte limit.
			for (size_t b = 0; b < size_t(task->get_input_size()); ++b)
				task->get_input_memory()[b] = uint8_t(b * 37 + i);
			writer->send_frame(task);
		}
		for (video_compress_task* task : s_held)
			task->do_it();
		shutdown_wait wait;
		writer->async_shutdown(wait.group());
		done = wait.wait();
	}
	ASSERT_TRUE(done);
	EXPECT_EQ(writer->get_error(), err_code_t(err_domain_errno, EFBIG));
	for (int i = 0; i < 3; ++i)
		EXPECT_NE(writer->get_next_empty_buffer(0), nullptr) << i;
	delete writer;
}

TEST_F(MoviePipeline, SizeLimitContinuesTheMovieInNewFiles)
{
	// Room for a few frames per file: each needs 32 x 24 x 8 bytes of room below the limit.
	constexpr uint64_t limit = 9000;
	// Twelve frames share four tasks, so tasks must be returned and used again. The levels run
	// from 10 to 230 and so fit in a byte.
	constexpr int frames = 12;
	// Needed for the round with an empty path, where the writer picks the name itself under this
	// folder. It creates the screenshots folder inside on its own.
	ASSERT_EQ(mkdir("Output", 0755), 0);
	skv_test::frame_loop loop(2, 0);
	for (const std::string path : {"clip", ""})
	{
		auto* writer = new async_avi_writer("", path, k_width, k_height, 30.0, limit);
		writer->add_compressors(4, 55, k_width * k_height * 4);
		for (int i = 0; i < frames; ++i)
		{
			video_compress_task* task = writer->get_next_empty_buffer(-1);
			fill_grey(task, uint8_t(10 + 20 * i));
			writer->send_frame(task);
		}
		shutdown_wait wait;
		writer->async_shutdown(wait.group());
		ASSERT_TRUE(wait.wait());
		// Copied before the writer is deleted, because the names are needed for reading the files
		// back.
		const std::vector<std::string> files = writer->get_files();
		delete writer;

		ASSERT_GE(files.size(), 2u) << "path '" << path << "'";
		if (!path.empty())
		{
			// Relative paths stay relative to the working folder.
			EXPECT_EQ(files[0], "clip.avi");
			EXPECT_EQ(files[1], "clip 1.avi");
		}
		else
		{
			const std::string folder = "Output/screenshots/ - ";
			for (const std::string& f : files)
				EXPECT_EQ(f.compare(0, folder.size(), folder), 0) << f;
			EXPECT_NE(files[0], files[1]);
		}
		std::vector<int> read;
		ASSERT_TRUE(read_levels(files, read));
		// The files are read in the order the writer lists them, so twelve rising levels show that
		// no frame was lost, repeated or moved where one file ends and the next begins.
		ASSERT_EQ(read.size(), size_t(frames));
		for (int i = 0; i < frames; ++i)
			EXPECT_NEAR(read[size_t(i)], 10 + 20 * i, 3) << i;
	}
}
