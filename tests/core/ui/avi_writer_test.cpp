/*
 * Writes small movies, reads them back with the helpers in avi_test and compares the bytes with
 * the expected layout. Other tests provoke failures through size limits, a missing folder, a full
 * device and a file-size limit, and check which error comes back. The last group feeds known
 * pixels to the colour conversion and the JPEG compressor and decodes the result. A writer is
 * released by WIN_avi_writer_finish_and_destroy, which also returns the final error.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/ui/avi_writer.h"
#include "core/ui/movie_writer.h"
#include "kit/frame_loop.h"
#include "kit/temp_dir.h"
#include "avi_test_util.h"

using avi_test::code;
using avi_test::u16;
using avi_test::u32;

namespace {

struct header_case
{
	double fps;
	// One million divided by the rate, without the fraction: 30 frames a second give 33333, and 20
	// give 50000.
	uint32_t usec_per_frame;
};

class AviWriterHeader : public ::testing::TestWithParam<header_case>
{
};

} // namespace

TEST_P(AviWriterHeader, ZeroFramesGiveTheWholeHeaderAnEmptyListAndAnEmptyIndex)
{
	skv_test::temp_dir dir;
	const std::string path = dir / "empty.avi";
	// Starts at a value that is not success, so the check for 0 shows that creation stored it.
	int error = -1;
	WIN_avi_writer* writer = WIN_avi_writer_create(path, 320, 200, 1, &error, GetParam().fps);
	ASSERT_NE(writer, nullptr);
	EXPECT_EQ(error, 0);
	EXPECT_EQ(WIN_avi_writer_finish_and_destroy(writer), 0);

	const avi_test::avi_file f = avi_test::parse(path);
	ASSERT_EQ(f.problem, "");
	const std::vector<uint8_t>& b = f.bytes;
	// 224 bytes reach to the end of the empty movi list, and the index header adds 8.
	ASSERT_EQ(b.size(), 232u);
	const uint32_t u = GetParam().usec_per_frame;
	const std::vector<std::pair<size_t, std::string>> codes = {{0, "RIFF"}, {8, "AVI "}, {12, "LIST"},
		{20, "hdrl"}, {24, "avih"}, {88, "LIST"}, {96, "strl"}, {100, "strh"}, {108, "vids"}, {112, "mjpg"},
		{164, "strf"}, {188, "MJPG"}, {212, "LIST"}, {220, "movi"}, {224, "idx1"}};
	for (const auto& [at, text] : codes)
		EXPECT_EQ(code(b, at), text) << "at " << at;
	// The sizes follow from the layout: 224 is the 232-byte file less 8, 192 is the span from 20
	// to 212, and 116 the span from 96 to 212. The value u appears twice, at 32 and at 128, where
	// the 1000000 after it makes the rate a fraction: 1000000 / 50000 is 20 frames a second.
	const std::vector<std::pair<size_t, uint32_t>> words = {{4, 224}, {16, 192}, {28, 56}, {32, u}, {36, 0},
		{40, 0}, {44, 0x10}, {48, 0}, {52, 0}, {56, 1}, {60, 0}, {64, 320}, {68, 200}, {72, 0}, {76, 0}, {80, 0},
		{84, 0}, {92, 116}, {104, 56}, {116, 0}, {120, 0}, {124, 0}, {128, u}, {132, 1000000}, {136, 0}, {140, 0},
		{144, 0}, {148, 0xFFFFFFFF}, {152, 0}, {168, 40}, {172, 40}, {176, 320}, {180, 200}, {192, 320 * 200 * 3},
		{196, 0}, {200, 0}, {204, 0}, {208, 0}, {216, 4}, {228, 0}};
	for (const auto& [at, value] : words)
		EXPECT_EQ(u32(b, at), value) << "at " << at;
	const std::vector<std::pair<size_t, uint16_t>> shorts = {{156, 0}, {158, 0}, {160, 320}, {162, 200},
		{184, 1}, {186, 24}};
	for (const auto& [at, value] : shorts)
		EXPECT_EQ(u16(b, at), value) << "at " << at;
}

INSTANTIATE_TEST_SUITE_P(Rates, AviWriterHeader, ::testing::Values(header_case{30.0, 33333}, header_case{20.0, 50000}));

TEST(AviWriter, FramesArePaddedIndexedAndCounted)
{
	skv_test::temp_dir dir;
	const std::string path = dir / "two.avi";
	int error = 0;
	WIN_avi_writer* writer = WIN_avi_writer_create(path, 16, 16, 1, &error, 30.0);
	ASSERT_NE(writer, nullptr);
	// One length needs padding and the other does not: 1001 is filled up to 1004, while 8 is
	// already a multiple of 4.
	const std::vector<uint8_t> first(1001, 0xAB), second(8, 0xCD);
	EXPECT_EQ(WIN_avi_writer_add_frame(writer, first.data(), int(first.size())), 0);
	EXPECT_EQ(WIN_avi_writer_add_frame(writer, second.data(), int(second.size())), 0);
	EXPECT_EQ(WIN_avi_writer_finish_and_destroy(writer), 0);

	const avi_test::avi_file f = avi_test::parse(path);
	ASSERT_EQ(f.problem, "");
	ASSERT_EQ(f.frames.size(), 2u);
	EXPECT_EQ(f.frames[0], first);
	EXPECT_EQ(f.frames[1], second);
	EXPECT_EQ(u32(f.bytes, 228), 1001u);
	for (size_t at = 232 + 1001; at < 232 + 1004; ++at)
		EXPECT_EQ(f.bytes[at], 0) << at;
	EXPECT_EQ(f.total_frames(), 2u);
	EXPECT_EQ(f.length(), 2u);
	// The buffer size is that of the largest frame without its padding, not that of the last one.
	EXPECT_EQ(f.buffer_size(), 1001u);
	// The "movi" code, then a header of 8 and the padded data for each frame: 4 + 1012 + 16 =
	// 1032. Padding counts here, though it is left out of the chunk's own size.
	EXPECT_EQ(f.movi_size, 4u + 8 + 1004 + 8 + 8);
	EXPECT_EQ(f.idx1_size, 32u);
	ASSERT_EQ(f.index.size(), 2u);
	EXPECT_EQ(f.index[0].code, "00dc");
	EXPECT_EQ(f.index[0].flags, 0x10u);
	EXPECT_EQ(f.index[0].offset, 4u);
	EXPECT_EQ(f.index[0].size, 1001u);
	// The second offset skips the code, the first header and the padded first frame: 4 + 8 + 1004
	// = 1016.
	EXPECT_EQ(f.index[1].offset, 4u + 8 + 1004);
	EXPECT_EQ(f.index[1].size, 8u);
}

// After a frame is added, the finished file plus eight bytes for each pixel must still fit under
// the limit. With a 100-byte frame the file would be 356 bytes, so a limit of 16,589,156 is just
// enough and one byte less returns -1.
TEST(AviWriter, SizeLimitLeavesRoomForEightBytesAPixel)
{
	// After one frame of s bytes the file would be 224 + 8 + s + 16 + 8 bytes with its index.
	constexpr uint64_t s = 100;
	constexpr uint64_t projected = 256 + s;
	constexpr uint64_t room = 1920ull * 1080 * 8; // 16,588,800
	struct limit_case
	{
		uint64_t limit;
		int result;
	} cases[] = {
		{projected + room, 0},
		{projected + room - 1, -1},
		{projected, -1},
		{projected - 1, -1},
		{k_avi_default_size_limit, 0},
	};
	skv_test::temp_dir dir;
	const std::vector<uint8_t> frame(s, 1);
	for (const limit_case& c : cases)
	{
		int error = 0;
		WIN_avi_writer* writer = WIN_avi_writer_create(dir / "limit.avi", 1920, 1080, 1, &error, 30.0, c.limit);
		ASSERT_NE(writer, nullptr);
		EXPECT_EQ(WIN_avi_writer_add_frame(writer, frame.data(), int(s)), c.result) << "limit " << c.limit;
		// Reaching the limit is a signal to stop and not an error: the file is still completed and
		// finishing returns 0.
		EXPECT_EQ(WIN_avi_writer_finish_and_destroy(writer), 0);
		// The frame that reached the limit is in the file all the same.
		EXPECT_EQ(avi_test::parse(dir / "limit.avi").frames.size(), 1u);
	}
}

// Without Motion-JPEG the stream holds uncompressed DIB frames: its handler, compression and
// image size say so, and its frames and index entries are "00db".
TEST(AviWriter, UncompressedFramesAreDibChunks)
{
	skv_test::temp_dir dir;
	const std::string path = dir / "raw.avi";
	int error = -1;
	WIN_avi_writer* writer = WIN_avi_writer_create(path, 2, 2, 0, &error, 30.0);
	ASSERT_NE(writer, nullptr);
	// Two by two pixels at three bytes each make 12 bytes, which need no padding.
	const std::vector<uint8_t> frame(12, 0x5A);
	EXPECT_EQ(WIN_avi_writer_add_frame(writer, frame.data(), int(frame.size())), 0);
	EXPECT_EQ(WIN_avi_writer_finish_and_destroy(writer), 0);
	const std::vector<uint8_t> b = avi_test::read_bytes(path);
	// Header 224, chunk header 8, frame 12, index header 8 and one 16-byte entry: 268 bytes. The
	// index therefore starts at 244 and its first entry at 252.
	ASSERT_EQ(b.size(), 224u + 8 + 12 + 8 + 16);
	EXPECT_EQ(code(b, 112), "DIB ");
	EXPECT_EQ(u32(b, 188), 0u);
	EXPECT_EQ(u32(b, 192), 0u);
	EXPECT_EQ(code(b, 224), "00db");
	EXPECT_EQ(u32(b, 228), 12u);
	EXPECT_EQ(code(b, 244), "idx1");
	EXPECT_EQ(code(b, 252), "00db");
}

TEST(AviWriter, MissingFolderFailsCreationWithENOENT)
{
	skv_test::temp_dir dir;
	int error = 0;
	EXPECT_EQ(WIN_avi_writer_create(dir / "missing/movie.avi", 64, 64, 1, &error, 30.0), nullptr);
	EXPECT_EQ(error, ENOENT);
}

TEST(AviWriter, FirstWriteErrorLatches)
{
	{
		// Writes to /dev/full fail with ENOSPC, which gives a repeatable full disk.
		file_writer w("/dev/full");
		const std::vector<uint8_t> block(64 * 1024, 7);
		w.write_data(block.data(), block.size());
		EXPECT_EQ(w.get_error(), ENOSPC);
		EXPECT_EQ(w.get_position(), 0);
		// Neither seeking nor closing may clear the first error, so the check after them expects
		// the same code. The position stays 0 because the failed write does not count.
		w.set_position(0);
		w.close();
		EXPECT_EQ(w.get_error(), ENOSPC);
	}
	int error = 0;
	// Patching the header's sizes already has to write to the device.
	EXPECT_EQ(WIN_avi_writer_create("/dev/full", 64, 64, 1, &error, 30.0), nullptr);
	EXPECT_EQ(error, ENOSPC);

	// A file that may not grow past 16 KiB: the second frame fails, and so does everything after.
	skv_test::temp_dir dir;
	// The limit applies to the whole process, so the old value is kept and put back before any
	// assertion that could leave the test early.
	struct rlimit saved;
	ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
	// The default action of SIGXFSZ ends the process. With the signal ignored, the oversized write
	// returns EFBIG instead.
	auto old_handler = signal(SIGXFSZ, SIG_IGN);
	struct rlimit small = saved;
	// Lowers the soft limit alone, since an ordinary process could not raise a lowered hard limit
	// again.
	small.rlim_cur = 16 * 1024;
	ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
	WIN_avi_writer* writer = WIN_avi_writer_create(dir / "small.avi", 64, 64, 1, &error, 30.0);
	const std::vector<uint8_t> frame(12 * 1024, 7);
	// No call is expected to return -2, so a step that did not run cannot pass for a result.
	int results[3] = {-2, -2, -2};
	int finished = -2;
	if (writer)
	{
		// The first frame ends at 224 + 8 + 12288 = 12520, below 16384. The second would reach
		// 24816 and fails.
		results[0] = WIN_avi_writer_add_frame(writer, frame.data(), int(frame.size()));
		results[1] = WIN_avi_writer_add_frame(writer, frame.data(), int(frame.size()));
		// Ten bytes are little enough, yet the call must repeat EFBIG, because the earlier error
		// sticks until the writer is destroyed.
		results[2] = WIN_avi_writer_add_frame(writer, frame.data(), 10);
		finished = WIN_avi_writer_finish_and_destroy(writer);
	}
	setrlimit(RLIMIT_FSIZE, &saved);
	signal(SIGXFSZ, old_handler);
	ASSERT_NE(writer, nullptr);
	EXPECT_EQ(results[0], 0);
	EXPECT_EQ(results[1], EFBIG);
	EXPECT_EQ(results[2], EFBIG);
	EXPECT_EQ(finished, EFBIG);
}

// ---- colour conversion and JPEG ----

TEST(VideoColour, BgraToFullRangeYCbCr)
{
	// Input is ordered blue, green, red, alpha. White with alpha 17 still gives 255, 128, 128, the
	// neutral full-range value. The expected numbers are what integer arithmetic yields and not
	// ideal rounding: with the usual 0.587 weight pure green is about 149.7, and 149 is wanted.
	struct colour_case
	{
		uint8_t b, g, r, a;
		uint8_t y, cb, cr;
	} cases[] = {
		{0, 0, 0, 0, 0, 128, 128},
		{255, 255, 255, 17, 255, 128, 128},
		{0, 0, 255, 255, 76, 85, 255},
		{0, 255, 0, 255, 149, 44, 21},
		{255, 0, 0, 255, 28, 255, 108},
		{64, 128, 192, 0, 140, 85, 165},
	};
	for (const colour_case& c : cases)
	{
		const uint8_t in[4] = {c.b, c.g, c.r, c.a};
		uint8_t out[3] = {};
		video_bgra_to_ycc(in, out, 1);
		EXPECT_EQ(std::vector<int>({out[0], out[1], out[2]}), std::vector<int>({c.y, c.cb, c.cr}))
			<< "bgr " << int(c.b) << " " << int(c.g) << " " << int(c.r);
	}
}

TEST(VideoJpeg, FramesDecodeBackToTheirSizeAndColours)
{
	constexpr int w = 48, h = 32;
	for (int mode : {1, 0})
	{
		// A grey ramp: the same in RGB and in YCbCr (neutral chroma).
		std::vector<uint8_t> frame(size_t(w) * h * 3);
		for (int y = 0; y < h; ++y)
			for (int x = 0; x < w; ++x)
			{
				uint8_t* p = &frame[(size_t(y) * w + x) * 3];
				p[0] = uint8_t(x * 5);
				// Mode 1 takes YCbCr, so the ramp goes into the first byte and the other two hold
				// the neutral 128. Mode 0 takes RGB, where equal bytes give the same grey. The
				// largest value, 47 * 5 = 235, fits in a byte.
				p[1] = p[2] = mode == 1 ? 128 : uint8_t(x * 5);
			}
		WIN_avi_compressor* c = WIN_avi_compressor_create(w, h, 90, mode);
		std::vector<uint8_t> out(size_t(w) * h * 3);
		const int size = WIN_avi_compressor_compress(c, frame.data(), out.data());
		WIN_avi_compressor_destroy(c);
		ASSERT_GT(size, 0);
		// The compressor returns the bytes it used; the rest of the buffer is cut off before
		// decoding.
		out.resize(size_t(size));
		const avi_test::decoded d = avi_test::decode(out);
		ASSERT_TRUE(d.ok);
		EXPECT_EQ(d.width, w);
		EXPECT_EQ(d.height, h);
		for (int x : {0, 20, 47})
			EXPECT_NEAR(d.rgb[(size_t(10) * w + x) * 3 + 1], x * 5, 6) << "mode " << mode << " x " << x;
	}
	// Destroying a null compressor has to be harmless.
	WIN_avi_compressor_destroy(nullptr);
}

TEST(VideoJpeg, NoiseTooBigForItsBufferIsDroppedOrGrown)
{
	// At 16 x 16 even the JPEG headers do not fit into 768 bytes.
	constexpr int w = 16, h = 16;
	// A fixed seed makes the noise, and with it the compressed size, the same on every run.
	std::mt19937 random(7);
	std::vector<uint8_t> noise(size_t(w) * h * 3);
	for (uint8_t& v : noise)
		v = uint8_t(random());
	WIN_avi_compressor* c = WIN_avi_compressor_create(w, h, 100, 1);

	std::vector<uint8_t> fixed(size_t(w) * h * 3, 0x5A);
	// With a raw pointer the room is width * height * 3 bytes. A frame that does not fit gives 0
	// instead of a cut-off JPEG.
	EXPECT_EQ(c->compress(noise.data(), fixed.data()), 0);

	std::vector<uint8_t> grown;
	// The vector overload enlarges its buffer instead of giving up. The vector may end up longer
	// than the returned size, hence the resize before decoding.
	const int size = c->compress(noise.data(), grown);
	EXPECT_GT(size, w * h * 3);
	ASSERT_GE(grown.size(), size_t(size));
	grown.resize(size_t(size));
	const avi_test::decoded d = avi_test::decode(grown);
	EXPECT_TRUE(d.ok);
	EXPECT_EQ(d.width, w);
	WIN_avi_compressor_destroy(c);
}
