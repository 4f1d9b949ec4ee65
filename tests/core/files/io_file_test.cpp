// io_file: one routine that writes a layout and reads it back, counted blocks, memory blocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/files/io_file.h"
#include "core/ui/alert.h"
#include "files_test_util.h"

namespace {

// The list ends with 0. A write stamps the header with the first entry, 1100, and a read takes
// only versions named here, so the file marked 900 further down is turned away.
const int k_versions[] = {1100, 1000, 0};

// One object serves both directions: its fields are the source when writing and the target when
// reading, so the defaults must differ from the values written for the read-back checks to mean
// anything.
struct record
{
	int count = 0;
	float scale = 0;
	bool on = false;
	std::string token;
	std::string line;
	char blob[8] = {};
	int blob_length = 0;
};

// The one routine both directions go through. The block comes first: text steps leave
// their separator for the next scanner, which binary reads would not skip.
void layout(io_file& f, record& r)
{
	// When writing, the passed length says how much of blob to store. When reading, the length
	// comes from the data and is returned, so the 0 of a fresh record does no harm, and the
	// capacity caps what is copied.
	r.blob_length = f.BIN_blob_io(r.blob, r.blob_length, sizeof r.blob);
	f.io_int(r.count);
	f.io_float(r.scale);
	f.io_bool(r.on);
	f.io_str(r.token);
	// Finishes the token's line, so that the following line holds nothing but r.line, whose blanks
	// rule out reading it as a single token.
	f.io_eoln();
	f.io_str_eoln(r.line);
	// Count goes through a second time to show that the text scanner is still in step after a
	// whole-line read. On reading, this value replaces the first one.
	f.io_int(r.count);
}

// Counts alerts instead of showing them.
struct alert_counter
{
	int count = 0;
	MACIBM_alert_sink old;
	// The sink captures this, so the counter must stay where it is while installed. The previous
	// sink is kept and put back by the destructor, even when an ASSERT leaves the test early.
	alert_counter() { old = MACIBM_set_alert_sink([this](const MACIBM_alert_record&) { ++count; }); }
	~alert_counter() { MACIBM_set_alert_sink(old); }
};

// An exactly sized heap copy, so that AddressSanitizer sees reads past the end.
std::unique_ptr<unsigned char[]> heap_copy(const std::vector<unsigned char>& bytes)
{
	auto p = std::make_unique<unsigned char[]>(bytes.size());
	std::memcpy(p.get(), bytes.data(), bytes.size());
	return p;
}

// Builds a stored block: four length bytes in the machine's byte order, then the payload. The two
// are not compared, so a test can claim 9 bytes and supply "abc", which gives 7 bytes in all.
std::vector<unsigned char> blob_bytes(int32_t length, const std::string& payload)
{
	std::vector<unsigned char> v(4);
	std::memcpy(v.data(), &length, 4);
	v.insert(v.end(), payload.begin(), payload.end());
	return v;
}

} // namespace

TEST(IoFile, OneRoutineWritesAndReadsBackTheSameValues)
{
	temp_dir dir;
	const std::string path = dir / "prefs.txt";

	record out;
	out.count = -42;
	out.scale = 2.5f;
	out.on = true;
	out.token = "vulkan";
	out.line = "a line with blanks";
	std::memcpy(out.blob, "\x01\x00\xff", 3);
	out.blob_length = 3;
	{
		io_file f;
		ASSERT_EQ(f.ymap_io_open(IO_write, path, ymap_header_text, k_versions, 0), 1);
		layout(f, out);
		EXPECT_EQ(f.ymap_io_close(), 0);
		EXPECT_FALSE(f.out_file.fail());
	}
	// The length is explicit because the literal contains NUL bytes: 2 for "I\n", 13 for "1100
	// Version\n", 4 for the block length and 3 for the block make 22.
	EXPECT_EQ(read_text(path), std::string("I\n1100 Version\n\x03\0\0\0\x01\0\xff", 22)
			+ "-42 2.500000 1 vulkan \na line with blanks\n-42 ");

	record in;
	io_file f;
	ASSERT_EQ(f.ymap_io_open(IO_read, path, ymap_header_text, k_versions, 0), 1);
	layout(f, in);
	EXPECT_EQ(in.count, -42);
	EXPECT_EQ(in.scale, 2.5f);
	EXPECT_TRUE(in.on);
	EXPECT_EQ(in.token, "vulkan");
	EXPECT_EQ(in.line, "a line with blanks");
	EXPECT_EQ(in.blob_length, 3);
	// Compares the whole array: the five bytes behind the three stored ones must still be zero.
	EXPECT_EQ(std::memcmp(in.blob, "\x01\x00\xff\0\0\0\0\0", 8), 0);
	EXPECT_EQ(f.ymap_io_close(), 0);
	EXPECT_EQ(f.begin, nullptr);
}

TEST(IoFile, UnreadableOrForeignFilesAreNotOpened)
{
	temp_dir dir;
	io_file f;
	EXPECT_EQ(f.ymap_io_open(IO_read, dir / "missing.txt", ymap_header_text, k_versions, 0), 0);
	// The mode is set even though opening failed, and closing afterwards must still work and
	// return 0.
	EXPECT_EQ(f.io_opr, IO_read);
	EXPECT_EQ(f.ymap_io_close(), 0);

	write_text(dir / "old.txt", "I\n900 Version\n1 2 3\n");
	EXPECT_EQ(f.ymap_io_open(IO_read, dir / "old.txt", ymap_header_text, k_versions, 0), 0);
	f.ymap_io_close();
	EXPECT_EQ(f.ymap_io_open(7, dir / "old.txt", ymap_header_text, k_versions, 0), 0);
}

TEST(IoFile, BlobReadFitsTheCapacity)
{
	struct blob_case
	{
		const char* name;
		int32_t stored;
		std::string payload;
		int capacity;
		int result;
		std::string buffer;	// capacity bytes expected
		size_t cursor;		// bytes consumed
		int alerts;
	};
	// The result is the stored length, not the number of bytes copied. In the first row 10 are
	// stored and 4 fit: 4 are copied, 10 is returned, and the cursor moves 4 + 10 = 14, so the
	// next value would be read from the right place. An impossible length gives 0, one alert and a
	// cursor just behind the length.
	const blob_case cases[] = {
		{"larger than capacity", 10, "0123456789", 4, 10, "0123", 14, 0},
		{"smaller than capacity", 2, "ab", 4, 2, std::string("ab\0\0", 4), 6, 0},
		{"empty", 0, "", 3, 0, std::string(3, '\0'), 4, 0},
		{"negative length", -5, "abcdef", 4, 0, std::string(4, '\0'), 4, 1},
		{"beyond the data", 9, "abc", 4, 0, std::string(4, '\0'), 4, 1},
	};
	for (const blob_case& c : cases)
	{
		SCOPED_TRACE(c.name);
		auto bytes = blob_bytes(c.stored, c.payload);
		auto copy = heap_copy(bytes);
		io_file f(copy.get(), bytes.size());
		// Prefilled with 'x', so the NULs expected in the table prove that the read clears
		// whatever it does not fill.
		std::vector<char> buffer(c.capacity, 'x');
		alert_counter alerts;
		EXPECT_EQ(f.BIN_blob_io(buffer.data(), 0, c.capacity), c.result);
		EXPECT_EQ(std::string(buffer.begin(), buffer.end()), c.buffer);
		EXPECT_EQ((size_t)(f.cursor - f.begin), c.cursor);
		EXPECT_EQ(alerts.count, c.alerts);
	}
}

TEST(IoFile, MemoryBlockGetsAtMostItsSizeBack)
{
	std::vector<unsigned char> bytes(16, '#');
	auto block = heap_copy(bytes);
	io_file f(block.get(), 16);
	const int versions[] = {7, 0};
	EXPECT_EQ(f.ymap_o_open(ymap_header_text, versions), 1);
	std::string token = "abcdefghijklmnopq";	// the header's 12 characters + 18 = 30
	f.io_str(token);
	// Closing returns the size the whole text needs, 30 characters and a NUL, even though the
	// block holds 16. The block is then filled to its last byte and has no NUL.
	EXPECT_EQ(f.ymap_io_close(), 31);
	EXPECT_EQ(std::string((char*)block.get(), 16), "I\n7 Version\nabcd");
	EXPECT_EQ(f.begin, nullptr);

	// A block with room gets the text and its NUL.
	std::vector<unsigned char> big(64, '#');
	io_file g(big.data(), big.size());
	g.ymap_o_open(ymap_header_text, versions);
	int v = 5;
	g.io_int(v);
	// 12 header characters, "5 " and the NUL make 15, so byte 15 must keep its '#'.
	EXPECT_EQ(g.ymap_io_close(), 15);
	EXPECT_STREQ((char*)big.data(), "I\n7 Version\n5 ");
	EXPECT_EQ(big[15], '#');

	// Read back in place: the header gives its version and the values follow.
	io_file r(big.data(), 14);
	// Opening a block for reading returns the version it found, or 0 when that version is not in
	// the list.
	EXPECT_EQ(r.ymap_i_open(ymap_header_text, versions), 7);
	EXPECT_EQ(r.io_opr, IO_read);
	int back = 0;
	r.io_int(back);
	EXPECT_EQ(back, 5);
	const int other[] = {8, 0};
	io_file wrong(big.data(), 14);
	EXPECT_EQ(wrong.ymap_i_open(ymap_header_text, other), 0);

	// The write-only block form in write mode writes like the other.
	std::vector<unsigned char> blob_block(32, '#');
	io_file h(blob_block.data(), blob_block.size());
	h.ymap_o_open(ymap_header_text, versions);
	const char data[2] = {'y', 'z'};
	EXPECT_EQ(h.BIN_blob_io(data, 2, 2), 2);
	// 12 header bytes, 4 for the length, 2 for the data and 1 for the closing NUL.
	EXPECT_EQ(h.ymap_io_close(), 19);
	EXPECT_EQ(std::string((char*)blob_block.data(), 19), std::string("I\n7 Version\n\x02\0\0\0yz\0", 19));
}

TEST(IoFileDeathTest, WriteOnlyBlobNeedsWriteMode)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	io_file f;
	const char data[2] = {1, 2};
	// The sink is replaced inside the statement, so only the dying child process is affected and
	// its alert text reaches stderr, where the pattern is matched. The file was never opened,
	// hence it is not in write mode.
	EXPECT_DEATH(
		{
			MACIBM_set_alert_sink([](const MACIBM_alert_record& r) { std::fprintf(stderr, "%s\n", r.text[1].c_str()); });
			f.BIN_blob_io(data, 2, 2);
		},
		"io_opr == IO_write");
}
