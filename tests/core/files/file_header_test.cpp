// The program's own file header: reading both forms, writing with ouf_open.
#include <gtest/gtest.h>

#include <vector>

#include "core/files/ymap.h"
#include "files_test_util.h"
#include "kit/death.h"

namespace {

// One row of the check_file table: the input bytes, the arguments of the call and what it should
// give. body is compared only when result is not 0.
struct header_case
{
	const char* label;
	// A std::string built with an explicit length keeps the zero bytes of the binary rows, where a
	// plain literal would stop at the first one.
	std::string bytes;
	int type;
	std::vector<int> versions; // without the closing 0
	const char* type_word;
	int result;
	std::string body; // what follows the cursor on success
};

const std::string bom = "\xEF\xBB\xBF";

} // namespace

TEST(FileHeader, CheckFileTable)
{
	// Text rows accept CR, LF or both as line ends. In the "lone cr" row the two CRs after
	// TRANSLATION are both skipped, so the body starts at "STRING x". The binary rows hold 1100 as
	// 0x044C: 00 00 04 4C after 'a', 4C 04 00 00 after 'i'.
	const header_case cases[] = {
		{"bom crlf installer", bom + "I\r\n1100 Version\r\nINSTALLER\r\nbody", ymap_header_text, {1100}, "INSTALLER",
			1100, "body"},
		{"A marker", "A\n1100 Version\nINSTALLER\nbody", ymap_header_text, {1100}, "INSTALLER", 1100, "body"},
		{"lone cr", "I\r900 Version\rTRANSLATION\r\rSTRING x", ymap_header_text, {900}, "TRANSLATION", 900,
			"STRING x"},
		{"marker with text after", "I extra text\n\n10 Version\nkey 1", ymap_header_text, {10}, nullptr, 10, "key 1"},
		{"other marker", "X\n10 Version\n", ymap_header_text, {10}, nullptr, 0, ""},
		{"lower-case marker", "i\n10 Version\n", ymap_header_text, {10}, nullptr, 0, ""},
		{"version from list", "I\n1200 Version\nDVD\nLANG 1", ymap_header_text, {1000, 1100, 1200}, "DVD", 1200,
			"LANG 1"},
		{"version not in list", "I\n1300 Version\nDVD\n", ymap_header_text, {1000, 1100, 1200}, "DVD", 0, ""},
		{"empty list", "I\n10 Version\n", ymap_header_text, {}, nullptr, 0, ""},
		{"type word longer", "I\n1100 Version\nSERVERS\n", ymap_header_text, {1100}, "SERVER", 0, ""},
		{"type word missing", "I\n1100 Version\nbody\n", ymap_header_text, {1100}, "INSTALLER", 0, ""},
		{"type word at end", "I\n1100 Version\nINSTALLER", ymap_header_text, {1100}, "INSTALLER", 1100, ""},
		{"type word rest of line", "I\n1000 Version\nCLI_SCRIPT v2\n\n  run x", ymap_header_text, {1000},
			"CLI_SCRIPT", 1000, "run x"},
		{"bom alone", bom, ymap_header_text, {10}, nullptr, 0, ""},
		{"empty", "", ymap_header_text, {10}, nullptr, 0, ""},
		{"binary big-endian", std::string("a\x00\x00\x04\x4C", 5) + "rest", ymap_header_binary, {1100}, nullptr,
			1100, "rest"},
		{"binary little-endian", std::string("i\x4C\x04\x00\x00", 5), ymap_header_binary, {1100}, nullptr, 1100, ""},
		{"binary bad marker", std::string("I\x4C\x04\x00\x00", 5), ymap_header_binary, {1100}, nullptr, 0, ""},
		{"binary short", std::string("i\x4C\x04", 3), ymap_header_binary, {1100}, nullptr, 0, ""},
		{"binary with type word", std::string("i\x0A\x00\x00\x00", 5) + "FEATURES\nx", ymap_header_binary, {10},
			"FEATURES", 10, "x"},
	};
	for (const header_case& c : cases)
	{
		SCOPED_TRACE(c.label);
		// This copy has to outlive the view, whose cursor and end are read after the call.
		std::vector<unsigned char> bytes(c.bytes.begin(), c.bytes.end());
		// data() of an empty vector may or may not be null, so the empty row passes null
		// explicitly with length 0.
		ymap_class view(bytes.empty() ? nullptr : bytes.data(), bytes.size());
		std::vector<int> versions = c.versions;
		// check_file gets no count, so the 0 marks the end. The "empty list" row becomes {0} and
		// matches no version.
		versions.push_back(0);
		EXPECT_EQ(view.check_file(c.type, versions.data(), c.type_word, nullptr), c.result);
		if (c.result)
		{
			EXPECT_EQ(std::string((const char*)view.cursor, (size_t)(view.end - view.cursor)), c.body);
		}
	}
}

TEST(FileHeader, ByteOrderAndNotice)
{
	// Five header bytes are followed by a separate big-endian integer, to show that the order
	// found in the header also applies to later reads.
	std::string big = std::string("a\x00\x00\x04\x4C", 5) + std::string("\x00\x00\x00\x07", 4);
	std::vector<unsigned char> b(big.begin(), big.end());
	ymap_class view(b.data(), b.size());
	const int v[] = {1100, 0};
	EXPECT_EQ(view.check_file(ymap_header_binary, v, nullptr, nullptr), 1100);
	EXPECT_EQ(view.byte_swap, 1);
	// With the swap the bytes 00 00 00 07 give 7; read as little-endian they would give 117440512.
	EXPECT_EQ(view.read_int32(), 7);

	// The text form never changes the byte order, whatever the marker.
	std::string text = "A\n1100 Version (c) someone\nINSTALLER\n";
	std::vector<unsigned char> t(text.begin(), text.end());
	ymap_class tv(t.data(), t.size());
	// Set to a known value first, so that a change caused by the 'A' marker would show up below.
	tv.byte_swap = 0;
	std::string notice;
	EXPECT_EQ(tv.check_file(ymap_header_text, v, "INSTALLER", &notice), 1100);
	EXPECT_EQ(tv.byte_swap, 0);
	EXPECT_EQ(notice, "Version (c) someone");

	// The cursor already stands behind the header here, so this passes only if the check starts
	// again from the first byte.
	EXPECT_TRUE(tv.check_txt_file(1100, "INSTALLER", nullptr));
	EXPECT_FALSE(tv.check_txt_file(1000, "INSTALLER", nullptr));
	// A failed type word leaves the cursor on the word.
	EXPECT_FALSE(tv.check_txt_file(1100, "SERVERS", nullptr));
	// The file itself begins with 'A', so this 'I' must be that of INSTALLER.
	EXPECT_EQ(*tv.cursor, 'I');
}

TEST(FileHeaderDeathTest, BadTypeIsFatal)
{
	std::string text = "I\n10 Version\n";
	std::vector<unsigned char> t(text.begin(), text.end());
	ymap_class view(t.data(), t.size());
	const int v[] = {10, 0};
	// The comma expression runs inside the death test's child process, and the alert must reach
	// stderr there because EXPECT_DEATH matches its pattern against stderr.
	EXPECT_DEATH((skv_test::show_alerts_on_stderr(), view.check_file(12345, v, nullptr, nullptr)), "Bad check_file type!");
	std::ofstream out;
	EXPECT_DEATH((skv_test::show_alerts_on_stderr(), ouf_open(&out, "x.txt", 3, 10, "", false)), "Bad ouf_open type!");
}

TEST(FileHeader, OufOpenWritesTextHeaderReadBackByCheckFile)
{
	temp_dir dir;
	std::ofstream out;
	ASSERT_TRUE(ouf_open(&out, dir / "Prefs.PRF", ymap_header_text, 10, "no-copyright-string", false));
	// Written as 1.500000, not the stream's default 1.5: ouf_open leaves the stream in fixed
	// notation with six decimals.
	out << "_lang " << 2 << " " << 1.5 << "\n";
	out.close();
	EXPECT_EQ(read_text(dir / "Prefs.prf"), "I\n10 Version\n_lang 2 1.500000\n");

	ymap_class view(dir / "Prefs.prf", 0, 0);
	const int v[] = {10, 0};
	std::string notice;
	EXPECT_EQ(view.check_file(ymap_header_text, v, nullptr, &notice), 10);
	EXPECT_EQ(notice, "Version");
	std::string line;
	view.TXT_str_scan_eoln(&line);
	EXPECT_EQ(line, "_lang 2 1.500000");

	// A notice follows "Version" directly; reopening a stream that is open truncates the file.
	ASSERT_TRUE(ouf_open(&out, dir / "n.txt", ymap_header_text, 1005, " (c)", false));
	// A plain ofstream::open on an open stream fails and sets failbit, so ouf_open has to deal
	// with the earlier file first.
	ASSERT_TRUE(ouf_open(&out, dir / "n.txt", ymap_header_text, 1005, " (c)", false));
	out.close();
	EXPECT_EQ(read_text(dir / "n.txt"), "I\n1005 Version (c)\n");
}

TEST(FileHeader, OufOpenBinaryAndUpdate)
{
	temp_dir dir;
	std::ofstream out;
	ASSERT_TRUE(ouf_open(&out, dir / "b.bin", ymap_header_binary, 1100, "no-copyright-string", false));
	out << "0123456789";
	out.close();
	EXPECT_EQ(read_text(dir / "b.bin"), std::string("i\x4C\x04\x00\x00", 5) + "0123456789");

	// Update mode rewrites the header in place and keeps the rest.
	ASSERT_TRUE(ouf_open(&out, dir / "b.bin", ymap_header_binary, 7, "no-copyright-string", true));
	out.close();
	// The binary header is five bytes for every version, so the new one covers the old exactly and
	// the digits after it do not move.
	EXPECT_EQ(read_text(dir / "b.bin"), std::string("i\x07\x00\x00\x00", 5) + "0123456789");
}

TEST(FileHeader, OufOpenCreatesOneMissingFolderOnly)
{
	temp_dir dir;
	std::ofstream out;
	EXPECT_TRUE(ouf_open(&out, dir / "new/x.txt", ymap_header_text, 10, "no-copyright-string", false));
	out.close();
	EXPECT_EQ(read_text(dir / "new/x.txt"), "I\n10 Version\n");

	EXPECT_FALSE(ouf_open(&out, dir / "a/b/x.txt", ymap_header_text, 10, "no-copyright-string", false));
	EXPECT_FALSE(out.good());
	// With two levels missing, not even the first one is created.
	EXPECT_FALSE(std::filesystem::exists(dir / "a"));
}
