/*
 * Checks read access to file contents through memory maps and through data linked into the
 * program. UTL_memory_map::open_path returns either a map or an error code, so the tests ask which
 * one is held before taking it out. Descriptor counts taken before and after show that failures,
 * moves and unmapping leave nothing open. The resource tests cover the "RESOURCE:" prefix and the
 * lookup of linked data by file name.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/files/UTL_memory_map.h"
#include "core/files/UTL_resource.h"
#include "core/types/log.h"
#include "files_test_util.h"

namespace {

// The period of 26 does not divide a page: 4096 leaves a remainder of 14, so a map that starts one
// page off holds different bytes and the comparison fails.
std::string pattern(size_t n)
{
	std::string s(n, '\0');
	for (size_t i = 0; i < n; ++i)
		s[i] = (char)('a' + i % 26);
	return s;
}

} // namespace

TEST(MemoryMap, MapsFromAnyOffset)
{
	temp_dir t;
	// Three 4096-byte stretches and 100 bytes more, so the end of the file does not fall on a page
	// boundary.
	const std::string content = pattern(3 * 4096 + 100);
	write_text(t / "f", content);
	const long page = UTL_memory_map::get_granularity();
	ASSERT_GT(page, 0);

	struct
	{
		// The starts cover the beginning of the file, a place inside a page and an exact page
		// boundary.
		unsigned long offset, length;
	} cases[] = {{0, UTL_memory_map::to_end}, {5000, UTL_memory_map::to_end}, {5000, 10}, {(unsigned long)page, 1}};
	for (const auto& c : cases)
	{
		auto r = UTL_memory_map::open_path(t / "f", c.offset, c.length);
		ASSERT_TRUE(std::holds_alternative<UTL_memory_map>(r)) << c.offset;
		const auto& m = std::get<UTL_memory_map>(r);
		// mmap accepts only offsets that are multiples of the page size, so the map begins at the
		// boundary below the wanted offset and data() points past the difference.
		EXPECT_EQ(m.map_offset(), c.offset - c.offset % page);
		EXPECT_EQ(m.in_page_offset(), c.offset % page);
		// The size counts the bytes asked for, without the lead-in from the page boundary. From
		// 5000 to the end that is 12388 - 5000 = 7388.
		const size_t expect_len = c.length == UTL_memory_map::to_end ? content.size() - c.offset : c.length;
		ASSERT_EQ(m.size(), expect_len);
		EXPECT_EQ(std::memcmp(m.data(), content.data() + c.offset, expect_len), 0);
	}
	// The loop above derives its numbers from the actual page size; these fixed ones hold only for
	// pages of 4096 bytes.
	if (page == 4096)
	{
		auto m = std::get<UTL_memory_map>(UTL_memory_map::open_path(t / "f", 5000, UTL_memory_map::to_end));
		EXPECT_EQ(m.map_offset(), 4096u);
		EXPECT_EQ(m.in_page_offset(), 904u);
	}
}

TEST(MemoryMap, ErrorsCloseTheDescriptor)
{
	temp_dir t;
	write_text(t / "empty", "");
	write_text(t / "small", "0123456789");
	// Counting opens a descriptor of its own for the folder, but it does so every time, so equal
	// counts still mean that nothing was left open.
	const int fds = open_fd_count();

	// An offset of 10 in a file of 10 bytes leaves nothing to map and is reported just like an
	// empty file. An explicit length of 0 is not treated as empty; it reaches mmap and fails
	// there.
	struct
	{
		std::string path;
		unsigned long offset, length;
		UTL_memory_map::error_t err;
	} cases[] = {
		{t / "missing", 0, UTL_memory_map::to_end, UTL_memory_map::err_open},
		{t / "empty", 0, UTL_memory_map::to_end, UTL_memory_map::err_empty},
		{t / "small", 10, UTL_memory_map::to_end, UTL_memory_map::err_empty},
		{t / "small", 0, 0, UTL_memory_map::err_map}, // mmap refuses a length of 0
	};
	for (const auto& c : cases)
	{
		auto r = UTL_memory_map::open_path(c.path, c.offset, c.length);
		ASSERT_TRUE(std::holds_alternative<UTL_memory_map::error_t>(r)) << c.path;
		EXPECT_EQ(std::get<UTL_memory_map::error_t>(r), c.err) << c.path;
	}
	EXPECT_EQ(open_fd_count(), fds);
}

// A failure line goes into the log under the log's lock, after the text written before it
// (a block waits in memory until the next flush), never into the stream behind its back.
TEST(MemoryMap, FailureLineFollowsEarlierLogText)
{
	temp_dir logs, t;
	write_text(t / "small", "0123456789");
	skyvane_log_start(logs.path, 0);
	skyvane_log_block(LOG_INFO, "TST").printf("written first");
	auto r = UTL_memory_map::open_path(t / "small", 0, 0); // mmap refuses a length of 0
	// Writes out what is still held in memory; the log is then stopped before the file is read.
	skyvane_log_flush();
	skyvane_log_stop();
	// Checked only after the log has stopped, because a failing ASSERT leaves the test at once and
	// would otherwise keep the log running.
	ASSERT_TRUE(std::holds_alternative<UTL_memory_map::error_t>(r));
	const std::string log = read_text(logs / "Skyvane Installer Log.txt");
	const size_t first = log.find("written first"), failure = log.find("Mem file error.  Err=");
	ASSERT_NE(first, std::string::npos) << log;
	ASSERT_NE(failure, std::string::npos) << log;
	EXPECT_LT(first, failure) << log;
}

TEST(MemoryMap, OwnershipMovesAndUnmapReleases)
{
	temp_dir t;
	write_text(t / "f", "hello");
	const int fds = open_fd_count();
	{
		auto m = std::get<UTL_memory_map>(UTL_memory_map::open_path(t / "f", 0, UTL_memory_map::to_end));
		// The map keeps its descriptor open for as long as it lives, hence one more than before.
		EXPECT_EQ(open_fd_count(), fds + 1);
		UTL_memory_map moved = std::move(m);
		// A move must leave the source empty; otherwise both destructors would release the same
		// mapping and descriptor.
		EXPECT_FALSE(m.is_mapped());
		ASSERT_TRUE(moved.is_mapped());
		EXPECT_EQ(std::string(moved.data(), moved.size()), "hello");

		UTL_memory_map other;
		other = std::move(moved);
		EXPECT_EQ(std::string(other.data(), other.size()), "hello");
		other.unmap();
		EXPECT_FALSE(other.is_mapped());
		// Unmapping also closes the descriptor and marks it with -1, so the destructor has nothing
		// left to close.
		EXPECT_EQ(other.descriptor(), -1);
		EXPECT_EQ(open_fd_count(), fds);
		// Left mapped on purpose: the count after the block shows that the destructor releases it.
		auto again = std::get<UTL_memory_map>(UTL_memory_map::open_path(t / "f", 0, UTL_memory_map::to_end));
		EXPECT_EQ(open_fd_count(), fds + 1);
	}
	EXPECT_EQ(open_fd_count(), fds);
}

TEST(Resources, PrefixIsRecognisedAndRemoved)
{
	struct
	{
		const char* in;
		bool is;
		const char* out;
	} cases[] = {
		{"RESOURCE:French.txt", true, "French.txt"},
		{"RESOURCE:", true, ""},
		{"RESOURCE", false, "RESOURCE"},
		{"resource:x", false, "resource:x"},
		{"/RESOURCE:x", false, "/RESOURCE:x"},
	};
	for (const auto& c : cases)
	{
		// The path is both input and output: a match cuts the prefix off in place, anything else
		// stays untouched. The prefix counts only at the very start and in capitals, and on its
		// own it leaves an empty name.
		std::string p = c.in;
		EXPECT_EQ(UTL_path_is_resource(p), c.is) << c.in;
		EXPECT_EQ(p, c.out);
	}
}

TEST(Resources, LinkedFilesAreFoundInPlace)
{
	int len = -7;
	const char* blob = UTL_resource_get_memory("test_blob.bin", len);
	ASSERT_NE(blob, nullptr);
	// The text is built from the returned length, not from a closing NUL.
	EXPECT_EQ(std::string(blob, len), "skyvane test resource\n");
	int len2 = 0;
	// The same address comes back each time: the data lies in the program itself and is not a
	// copy, so callers must not free it.
	EXPECT_EQ(UTL_resource_get_memory("test_blob.bin", len2), blob);
	EXPECT_TRUE(UTL_resource_exists("test_blob.bin"));

	// '-' and '.' both become '_' in the linker's symbol names.
	const char* dashed = UTL_resource_get_memory("files-dash.test.txt", len);
	ASSERT_NE(dashed, nullptr);
	EXPECT_EQ(std::string(dashed, len), "dash and dot\n");
	// So do a density suffix's '@' and a picture folder's '/'.
	for (const char* same : {"files@dash.test.txt", "files/dash.test.txt"})
	{
		int n = 0;
		EXPECT_EQ(UTL_resource_get_memory(same, n), dashed) << same;
		EXPECT_TRUE(UTL_resource_exists(same)) << same;
	}

	// Any other byte stays.
	len = -7;
	// No folder is searched: "sub/test_blob.bin" becomes one long symbol name that does not exist.
	// '+' and the blank are not converted, so those names miss as well.
	for (const char* missing : {"nothing.bin", "sub/test_blob.bin", "", "files-dash+test.txt", "files dash.test.txt"})
	{
		EXPECT_EQ(UTL_resource_get_memory(missing, len), nullptr) << missing;
		EXPECT_FALSE(UTL_resource_exists(missing));
	}
	// A failed lookup leaves the length alone, so callers have to test the pointer and not the
	// length.
	EXPECT_EQ(len, -7);
}
