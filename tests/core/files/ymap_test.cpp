// The whole-file view: opening, binary readers and the text scanners.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/files/ymap.h"
#include "files_test_util.h"
#include "kit/death.h"

namespace {

// A view over an exactly sized heap copy, so that AddressSanitizer sees any read past the end.
struct mem_view
{
	// Must stay declared before view: members are initialised in declaration order, and view takes
	// its pointers from this vector's storage.
	std::vector<unsigned char> bytes;
	ymap_class view;
	// An empty string becomes a null pointer with length 0, so tests on "" also cover a view that
	// has no block at all.
	explicit mem_view(const std::string& s)
		: bytes(s.begin(), s.end()), view(bytes.empty() ? nullptr : bytes.data(), bytes.size())
	{
	}
	// Bytes consumed so far, which lets the tests state exactly where a scanner stopped.
	size_t pos() const { return (size_t)(view.cursor - view.begin); }
};

} // namespace

TEST(YmapScan, LineEndingsGiveSameTokensAndLineNumbers)
{
	for (const char* eol : {"\n", "\r\n", "\r"})
	{
		// The line end is shown as character codes to stay readable in a failure message; for a
		// one-character line end the second code is the string's terminating 0.
		SCOPED_TRACE(testing::Message() << "eol " << (int)eol[0] << "," << (int)eol[1]);
		std::string e = eol;
		mem_view m("first line" + e + e + "  second" + e + "third");
		std::string s;
		EXPECT_EQ(m.view.TXT_line_num(), 1);
		m.view.TXT_str_scan_eoln(&s);
		EXPECT_EQ(s, "first line");
		// One call passes both the line end and the blank line after it, so the number goes from 1
		// to 3; the two blanks before "second" do not reach the next token.
		EXPECT_EQ(m.view.TXT_line_num(), 3);
		m.view.TXT_str_scan_eoln(&s);
		EXPECT_EQ(s, "second");
		EXPECT_EQ(m.view.TXT_line_num(), 4);
		m.view.TXT_str_scan_eoln(&s);
		EXPECT_EQ(s, "third");
		EXPECT_FALSE(m.view.in_file());
	}
}

TEST(YmapScan, OneEolnConsumesOneLineEndOnly)
{
	mem_view m("abc\n\nxyz");
	std::string s;
	m.view.TXT_str_scan_one_eoln(&s);
	EXPECT_EQ(s, "abc");
	EXPECT_EQ(m.pos(), 4u); // on the second LF
	// Same data, other scanner: TXT_str_scan_eoln swallows both LFs (offsets 3 and 4), where the
	// one-line variant stopped between them.
	mem_view n("abc\n\nxyz");
	n.view.TXT_str_scan_eoln(&s);
	EXPECT_EQ(n.pos(), 5u); // on the x

	// CR LF counts as one line end; a NUL is not consumed.
	mem_view c("a\r\n\nb");
	// A null output skips the text without storing it. CR and LF sit at offsets 1 and 2, so the
	// cursor lands on the second LF at 3.
	c.view.TXT_str_scan_one_eoln(nullptr);
	EXPECT_EQ(c.pos(), 3u);
	// The explicit length keeps the NUL in the string; building it from the bare literal would
	// stop at "a".
	mem_view z(std::string("a\0b", 3));
	z.view.TXT_str_scan_one_eoln(&s);
	EXPECT_EQ(s, "a");
	EXPECT_EQ(z.pos(), 1u);
}

TEST(YmapScan, ChrScanTruncatesIntoBufferAndSkipsRest)
{
	mem_view m("abcdef\nnext");
	char buf[4] = {'x', 'x', 'x', 'x'};
	// The size includes the terminator, so 4 leaves room for three characters. The cursor still
	// passes the whole line: six letters and the LF make 7.
	m.view.TXT_chr_scan_one_eoln(buf, 4);
	EXPECT_STREQ(buf, "abc");
	EXPECT_EQ(m.pos(), 7u);

	mem_view one("abc");
	char b1[1] = {'x'};
	one.view.TXT_chr_scan_one_eoln(b1, 1);
	EXPECT_EQ(b1[0], 0);
	// With size 0 nothing may be written, not even a terminator, which is why a null buffer is
	// accepted; the line is consumed all the same.
	mem_view zero("abc");
	zero.view.TXT_chr_scan_one_eoln(nullptr, 0);
	EXPECT_FALSE(zero.view.in_file());
}

TEST(YmapScan, TokenScanners)
{
	mem_view m("  key\tvalue,rest  next\n");
	std::string s;
	m.view.TXT_str_scan_space(&s);
	EXPECT_EQ(s, "key");
	EXPECT_EQ(*m.view.cursor, '\t');
	// The result tells what ended the token: true for the delimiter, which is passed over, and
	// false for white space or a line end. Hence "value" gives true, while "rest" and "next" give
	// false.
	EXPECT_TRUE(m.view.TXT_str_scan_any(&s, ','));
	EXPECT_EQ(s, "value");
	EXPECT_FALSE(m.view.TXT_str_scan_any(&s, ','));
	EXPECT_EQ(s, "rest");
	EXPECT_FALSE(m.view.TXT_str_scan_any(&s, ','));
	EXPECT_EQ(s, "next");
	EXPECT_EQ(*m.view.cursor, '\n');

	// Blanks before a field are dropped but those after it are kept ("b "), and two adjacent
	// commas yield an empty field instead of being merged.
	mem_view f(" a, b ,,c\nd");
	EXPECT_EQ(f.view.TXT_str_scan_FDR(), "a");
	EXPECT_EQ(f.view.TXT_str_scan_FDR(), "b ");
	EXPECT_EQ(f.view.TXT_str_scan_FDR(), "");
	EXPECT_EQ(f.view.TXT_str_scan_FDR(), "c");
	EXPECT_EQ(*f.view.cursor, '\n'); // a line end is not consumed
	// A field that is not a number reads as 0 here, whereas TXT_dob_scan turns letters into digit
	// values.
	mem_view d("2.5,x,");
	EXPECT_DOUBLE_EQ(d.view.TXT_dob_scan_FDR(), 2.5);
	EXPECT_DOUBLE_EQ(d.view.TXT_dob_scan_FDR(), 0.0);
}

TEST(YmapScan, WordMatching)
{
	// A match leaves the cursor right after the word, still in front of whatever ended it. A
	// mismatch leaves it at the start of the word, so another word can be tried from there.
	struct row
	{
		std::string text;
		const char* word;
		// When 1, a line end, a NUL or the end of the data may follow the word; when 0, a word at
		// the end of its line is refused.
		int line_end_ok;
		// One further character that may end the word; 0 means none. A blank ends the word without
		// being named here.
		char delimiter;
		bool match;
		size_t cursor_after; // where the cursor stands afterwards
	} rows[] = {
		{"SERVERS", "SERVER", 0, 0, false, 0},
		{"SERVER", "SERVER", 0, 0, false, 0},
		{"SERVER", "SERVER", 1, 0, true, 6},
		{"SERVER\nx", "SERVER", 1, 0, true, 6},
		{"SERVER\nx", "SERVER", 0, 0, false, 0},
		{"  SERVER x", "SERVER", 0, 0, true, 8},
		{"  SERVERS x", "SERVER", 1, 0, false, 2}, // blanks stay skipped
		{"SERVER=1", "SERVER", 0, '=', true, 6},
		{"SERVER=1", "SERVER", 1, 0, false, 0},
		{"SERV", "SERVER", 1, 0, false, 0},
		{std::string("IF\0", 3), "IF", 1, 0, true, 2},
	};
	for (const row& r : rows)
	{
		SCOPED_TRACE(r.text);
		mem_view m(r.text);
		EXPECT_EQ(m.view.TXT_str_scan_match(r.word, r.line_end_ok, r.delimiter), r.match);
		EXPECT_EQ(m.pos(), r.cursor_after);
		// A second view is needed because the first call has already moved its cursor; both
		// variants must agree on result and position.
		mem_view out_of_line(r.text);
		EXPECT_EQ(out_of_line.view.TXT_str_scan_match_no_inline(r.word, r.line_end_ok, r.delimiter), r.match);
		EXPECT_EQ(out_of_line.pos(), r.cursor_after);
	}
}

TEST(YmapScan, IntegerScanning)
{
	// Plain digits stop at the first other byte, as in "12.5". With no digit after the sign, or a
	// value out of range, the run up to white space is taken as digits: "ab" is 49 * 10 + 50 =
	// 540, and 99999999999 wraps to 1215752191. Leading blanks are skipped but line ends are not,
	// and in "-+5" the plus overrides the minus.
	struct row
	{
		std::string text;
		int value;
		size_t cursor_after;
	} rows[] = {
		{"  ++42x", 42, 6},
		{"-0", 0, 2},
		{"\n5", 0, 0},
		{"  \r5", 0, 2},
		{"", 0, 0},
		{"007,", 7, 3},
		{"-2147483648 ", INT32_MIN, 11},
		{"12.5", 12, 2},
		// Out of range: every byte up to white space is a digit, wrapped to 32 bits.
		{"99999999999 z", (int32_t)(uint32_t)(99999999999ull % 4294967296ull), 11},
		{"-+5", 5, 3},
		{"ab ", (int32_t)(uint32_t)(('a' - '0') * 10 + ('b' - '0')), 2},
		{"-x\n", -(int)('x' - '0'), 2},
	};
	for (const row& r : rows)
	{
		SCOPED_TRACE(r.text);
		mem_view m(r.text);
		EXPECT_EQ(m.view.TXT_int_scan(), r.value);
		EXPECT_EQ(m.pos(), r.cursor_after);
	}
}

TEST(YmapScan, NumberScanning)
{
	// In "1e3" the letter e counts as 101 - 48 = 53, giving 1 * 100 + 53 * 10 + 3 = 633, so
	// exponents are not understood. A sign counts even after the digits, which makes "4-" equal to
	// -4.
	struct row
	{
		std::string text;
		double value;
		size_t cursor_after;
	} rows[] = {
		{"-1.50", -1.5, 5},
		{"1e3", 633, 3}, // every byte that is no sign or point is a digit
		{"  +2.25 x", 2.25, 7},
		{"4-", -4, 2},
		{"", 0, 0},
		{"   ", 0, 3},
		{"7\n", 7, 1},
	};
	for (const row& r : rows)
	{
		SCOPED_TRACE(r.text);
		mem_view m(r.text);
		EXPECT_DOUBLE_EQ(m.view.TXT_dob_scan(), r.value);
		EXPECT_EQ(m.pos(), r.cursor_after);
	}
	mem_view f("0.5");
	EXPECT_FLOAT_EQ(f.view.TXT_flt_scan(), 0.5f);
	// Sixty nines are about 1e60: within the range of a double but far above the float maximum of
	// about 3.4e38, so the result must be an infinity that keeps its sign.
	mem_view big(std::string(60, '9'));
	EXPECT_TRUE(std::isinf(big.view.TXT_flt_scan()));
	mem_view low("-" + std::string(60, '9'));
	EXPECT_EQ(low.view.TXT_flt_scan_no_inline(), -INFINITY);
}

TEST(YmapBinary, ReadersRespectEndAndByteOrder)
{
	mem_view m(std::string("\x01\x02\x03\x04\x05\x06\x07", 7));
	EXPECT_EQ(m.view.read_int32(), 0x04030201);
	EXPECT_EQ(m.view.read_int16(), 0x0605);
	EXPECT_EQ(m.view.read_int32(), 0); // only one byte left: nothing read
	EXPECT_EQ(m.pos(), 6u);
	// The flag affects reads made after it is set, so the same first two bytes now give 0x0102
	// instead of 0x0201.
	m.view.byte_swap = 1;
	m.view.cursor = m.view.begin;
	EXPECT_EQ(m.view.read_int16(), 0x0102);
	// Only five bytes remain after offset 2. A skip that does not fit is dropped entirely, not cut
	// short at the end.
	m.view.skip_bytes(10);
	EXPECT_EQ(m.pos(), 2u);
	m.view.skip_bytes(4);
	EXPECT_EQ(m.pos(), 6u);
	EXPECT_EQ(m.view.read_int16(), 0); // one byte left
	EXPECT_EQ(m.pos(), 6u);
	m.view.cursor = m.view.begin + 2;

	// Huge and negative counts neither overflow nor move the cursor.
	EXPECT_FALSE(m.view.confirm_n_bytes_readable(-1));
	EXPECT_FALSE(m.view.confirm_n_bytes_readable(0x7fffffffffffffffL));
	m.view.skip_bytes(-2);
	EXPECT_EQ(m.pos(), 2u);
	// Exactly five bytes remain from offset 2, so this is the largest count that may succeed.
	EXPECT_TRUE(m.view.confirm_n_bytes_readable(5));
	EXPECT_TRUE(m.view.confirm_n_bytes_readable(0));

	ymap_class empty(nullptr, 0);
	EXPECT_TRUE(empty.confirm_n_bytes_readable(0));
	EXPECT_FALSE(empty.confirm_n_bytes_readable(1));
	EXPECT_EQ(empty.read_int32(), 0);
}

TEST(YmapBinary, ReadNRevSwapsWholeGroups)
{
	// Bytes are reversed in groups of four; the two left over at the end keep their order.
	mem_view m(std::string("\x01\x02\x03\x04\x05\x06", 6));
	m.view.byte_swap = 1;
	unsigned char out[6];
	m.view.read_n_rev(out, 6);
	const unsigned char want[6] = {4, 3, 2, 1, 5, 6};
	EXPECT_EQ(std::memcmp(out, want, 6), 0);
	EXPECT_FALSE(m.view.in_file());
	m.view.read_n_rev(out, 0); // nothing to read at the end is no error
	EXPECT_EQ(m.pos(), 6u);
}

TEST(YmapBinaryDeathTest, ReadNRevPastEndIsFatal)
{
	// Four bytes are asked of three. Unlike read_int32, which returns 0 when short of data, this
	// reader ends the process.
	mem_view m("abc");
	unsigned char out[8];
	// The alert must be redirected inside the tested statement, because the death test matches its
	// pattern against what the dying process writes to stderr.
	EXPECT_DEATH((skv_test::show_alerts_on_stderr(), m.view.read_n_rev(out, 4)), "Invalid read_n_rev read!");
}

TEST(YmapOpen, FileRangesResourcesAndMoves)
{
	temp_dir dir;
	std::string body;
	for (int i = 0; i < 6000; ++i)
		body += (char)('a' + i % 26);
	write_text(dir / "data.txt", body);

	// A length of 0 means up to the end of the file.
	ymap_class whole(dir / "data.txt", 0, 0);
	ASSERT_TRUE(whole.exists());
	EXPECT_EQ(std::string((const char*)whole.begin, (size_t)(whole.end - whole.begin)), body);
	EXPECT_EQ(whole.path, dir / "data.txt");

	// 5000 is no multiple of the usual 4096-byte page, yet begin must point at exactly that byte:
	// 5000 % 26 is 8, so the range starts with 'i'.
	ymap_class part(dir / "data.txt", 5000, 10);
	ASSERT_TRUE(part.exists());
	EXPECT_EQ(std::string((const char*)part.begin, (size_t)(part.end - part.begin)), body.substr(5000, 10));

	// A range that runs past the end of the file is cut there; one that starts past it is empty.
	ymap_class tail(dir / "data.txt", 5990, 100);
	ASSERT_TRUE(tail.exists());
	EXPECT_EQ(std::string((const char*)tail.begin, (size_t)(tail.end - tail.begin)), body.substr(5990));
	ymap_class beyond(dir / "data.txt", 9000, 10);
	EXPECT_FALSE(beyond.exists());

	// The range passes to the new object, and the source is left without data or path, a state the
	// checks below rely on.
	ymap_class moved(std::move(part));
	EXPECT_EQ(moved.end - moved.begin, 10);
	EXPECT_FALSE(part.exists());
	EXPECT_TRUE(part.path.empty());

	write_text(dir / "empty.txt", "");
	// An existing but empty file reports the same as a missing one, so exists() cannot tell them
	// apart.
	ymap_class empty(dir / "empty.txt", 0, 0);
	EXPECT_FALSE(empty.exists());
	EXPECT_FALSE(empty.in_file());
	ymap_class missing(dir / "missing.txt", 0, 0);
	EXPECT_FALSE(missing.exists());
	// A file whose size cannot be found (the kernel's files refuse a seek to their end).
	testing::internal::CaptureStdout();
	ymap_class unsized("/proc/self/stat", 0, 0);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to map file /proc/self/stat\n");
	EXPECT_FALSE(unsized.exists());

	unsigned char block[] = {'h', 'i'};
	// The view points straight into the caller's block without copying, so the block must outlive
	// it.
	ymap_class over_block = ymap_class::from_memory(block, 2);
	EXPECT_EQ(over_block.begin, block);
	EXPECT_EQ(over_block.end, block + 2);
	EXPECT_TRUE(over_block.path.empty());

	ymap_class res("RESOURCE:test_blob.bin", 0, 0);
	ASSERT_TRUE(res.exists());
	EXPECT_EQ(std::string((const char*)res.begin, (size_t)(res.end - res.begin)), "skyvane test resource\n");
	EXPECT_EQ(res.path, "RESOURCE:test_blob.bin");
	// A failed retry returns null and also drops the resource held until then; the old data cannot
	// be read afterwards.
	EXPECT_EQ(res.retry("RESOURCE:no_such_file.bin", 0, 0), nullptr);
	EXPECT_FALSE(res.in_file());

	// Reopening releases what was held before.
	EXPECT_NE(whole.retry(dir / "data.txt", 26, 0), nullptr);
	// Starting at 26 with length 0 leaves 6000 - 26 = 5974 bytes.
	EXPECT_EQ(whole.end - whole.begin, (long)body.size() - 26);
	// Closing drops the data but keeps the path, unlike moving from the object, which clears both.
	whole.close();
	EXPECT_FALSE(whole.exists());
	EXPECT_EQ(whole.path, dir / "data.txt");
}

TEST(YmapOpenDeathTest, BadDirCharInRelativePathIsFatal)
{
	// Backslash and colon are both refused in a relative path, though the "RESOURCE:" prefix is
	// accepted; the second pattern checks that the alert names the path.
	EXPECT_DEATH((skv_test::show_alerts_on_stderr(), ymap_class("a\\b.txt", 0, 0)), "bad directory character");
	EXPECT_DEATH((skv_test::show_alerts_on_stderr(), ymap_class("c:b.txt", 0, 0)), "c:b.txt");
}

TEST(YmapScan, XerLineNamesTheCurrentLine)
{
	mem_view m("one\r\ntwo three\nfour");
	m.view.path = "some/file.txt";
	m.view.TXT_str_scan_eoln(nullptr);
	m.view.TXT_str_scan_space(nullptr);
	EXPECT_EQ(m.view.TXT_line_num(), 2);
	// Writes to the log stream; must not read outside the data at either edge.
	m.view.TXT_xer_line();
	// The data has no final line end, so the search for the end of the line must stop at the
	// data's own limit.
	m.view.cursor = m.view.end;
	m.view.TXT_xer_line();
	m.view.cursor = m.view.begin;
	m.view.TXT_xer_line();
}

// Random inputs from the bytes the scanners treat specially; every scanner must stay inside the data.
TEST(YmapFuzz, ScannersAndHeaderCheckStayInBounds)
{
	const unsigned char alphabet[] = {'0', '1', '9', '+', '-', '.', ',', ' ', '\t', '\n', '\r', 0, 'I', 'A', 'i', 'a',
		'V', 'N', 'S', 'E', 'R', 'x', 0xEF, 0xBB, 0xBF, 0x80, 0xFF};
	// The fixed seed repeats the same inputs on each run, so a failure can be reproduced.
	std::mt19937 rng(12345);
	auto pick = [&](unsigned n) { return (unsigned)(rng() % n); };
	const int versions[] = {10, 1100, 0};
	for (int iter = 0; iter < 20000; ++iter)
	{
		// Lengths run from 0 to 47, so empty views come up too.
		std::vector<unsigned char> bytes(pick(48));
		for (auto& b : bytes)
			b = alphabet[pick(sizeof alphabet)];
		ymap_class v(bytes.empty() ? nullptr : bytes.data(), bytes.size());
		if (iter % 4 == 0)
		{
			std::string notice;
			// The binary check is drawn only for inputs of at least five bytes; shorter ones get
			// the text check.
			bool binary = bytes.size() >= 5 && pick(2);
			v.check_file(binary ? ymap_header_binary : ymap_header_text, versions, pick(2) ? "SERVERS" : nullptr,
				&notice);
		}
		std::string s;
		char buf[5];
		// At least two steps run even with the cursor at the end, to exercise scanners that have
		// nothing left. The cap of 12 is needed because some calls, such as a failed match, may
		// not advance.
		for (int step = 0; step < 12 && (v.in_file() || step < 2); ++step)
		{
			switch (pick(12))
			{
			case 0: v.TXT_str_scan_one_eoln(&s); break;
			// Sizes 0 to 5 never exceed buf and include the cases with no room for text.
			case 1: v.TXT_chr_scan_one_eoln(buf, (int)pick(6)); break;
			case 2: v.TXT_str_scan_eoln(&s); break;
			case 3: v.TXT_str_scan_space(&s); break;
			case 4: v.TXT_str_scan_any(&s, ','); break;
			case 5: v.TXT_str_scan_match("SERVER", (int)pick(2), pick(2) ? ',' : 0); break;
			case 6: v.TXT_int_scan(); break;
			case 7: v.TXT_dob_scan(); break;
			case 8: v.TXT_flt_scan(); break;
			case 9: v.TXT_str_scan_FDR(); break;
			case 10: v.TXT_dob_scan_FDR(); break;
			case 11: (void)v.TXT_line_num(); break;
			}
			// Standing on end is legal, passing it is not. This checks the cursor alone; a stray
			// read that leaves it in range is for AddressSanitizer to catch.
			ASSERT_TRUE(v.cursor >= v.begin && v.cursor <= v.end);
		}
	}
}
