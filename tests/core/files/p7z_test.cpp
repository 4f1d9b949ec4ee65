// 7z extraction into a folder and into memory, against archives written at test time.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "core/files/FILE_compress.h"
#include "files_test_util.h"

namespace fs = std::filesystem;

namespace {

// For a folder entry data stays empty, and the flag decides the file type and the permissions.
struct entry7
{
	std::string name;
	std::string data;
	bool folder = false;
};

// Writes a 7z archive; `compression` is libarchive's 7zip option ("store", "lzma1", ...).
void write_7z(const std::string& path, const std::vector<entry7>& entries, const char* compression = nullptr)
{
	// The ASSERT macros return from the function they stand in, which is why this one returns
	// void; a failure here does not end the calling test.
	archive* a = archive_write_new();
	ASSERT_EQ(archive_write_set_format_7zip(a), ARCHIVE_OK);
	// With null, libarchive picks its default method.
	if (compression)
	{
		ASSERT_EQ(archive_write_set_format_option(a, "7zip", "compression", compression), ARCHIVE_OK);
	}
	ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
	for (const entry7& e : entries)
	{
		archive_entry* ae = archive_entry_new();
		archive_entry_set_pathname(ae, e.name.c_str());
		archive_entry_set_filetype(ae, e.folder ? AE_IFDIR : AE_IFREG);
		archive_entry_set_perm(ae, e.folder ? 0755 : 0644);
		// The size belongs to the entry and must be set before the header is written.
		archive_entry_set_size(ae, (la_int64_t)e.data.size());
		ASSERT_EQ(archive_write_header(a, ae), ARCHIVE_OK);
		if (!e.data.empty())
		{
			ASSERT_EQ(archive_write_data(a, e.data.data(), e.data.size()), (la_ssize_t)e.data.size());
		}
		archive_entry_free(ae);
	}
	// Closing writes the header block at the end of the file. Before that the archive is
	// incomplete and cannot be read back.
	ASSERT_EQ(archive_write_close(a), ARCHIVE_OK);
	archive_write_free(a);
}

// A set, because directory order is arbitrary. Subfolders are listed by name but not entered.
std::set<std::string> names_in(const std::string& dir)
{
	std::set<std::string> out;
	for (auto& e : fs::directory_iterator(dir))
		out.insert(e.path().filename().string());
	return out;
}

// About 44 KB of numbered rows: 5000 times 5 fixed characters plus 18890 digits make 43890 bytes,
// and any lost or moved part shows in a comparison.
std::string big_text()
{
	std::string s;
	for (int i = 0; i < 5000; ++i)
		s += "row " + std::to_string(i) + "\n";
	return s;
}

} // namespace

TEST(P7zExtract, FilesIntoFolder)
{
	temp_dir d;
	write_7z(d / "a.7z", {{"sub", "", true}, {"one.txt", "first"}, {"two.bin", big_text()}, {"empty", ""}});
	fs::create_directory(d / "out");
	std::string last;
	// The destination ends in '/', and last receives the full path of the last file written.
	err_code_t err = p7z_to_file(d / "a.7z", d / "out/", &last, 0);
	ASSERT_TRUE(err.ok()) << error_str(err);
	EXPECT_EQ(read_text(d / "out/one.txt"), "first");
	EXPECT_EQ(read_text(d / "out/two.bin"), big_text());
	EXPECT_EQ(read_text(d / "out/empty"), "");
	EXPECT_EQ(last, d / "out/empty");
	// Folder entries are not created.
	EXPECT_EQ(names_in(d / "out"), (std::set<std::string>{"empty", "one.txt", "two.bin"}));

	// A missing archive gives the system's own error code, while a file that opens but is no
	// archive gives 20001. Null is accepted in place of the last path.
	EXPECT_EQ(p7z_to_file(d / "missing.7z", d / "out/", nullptr, 0), err_code_t(err_domain_errno, ENOENT));
	write_text(d / "not.7z", "plain text, no archive");
	EXPECT_EQ(p7z_to_file(d / "not.7z", d / "out/", nullptr, 0), err_code_t(err_domain_own, 20001));

	// No folder is made for a file: one whose folder is missing fails to open.
	write_7z(d / "deep.7z", {{"nodir/x.txt", "x"}});
	EXPECT_EQ(p7z_to_file(d / "deep.7z", d / "out/", nullptr, 0), err_code_t(err_domain_errno, ENOENT));
	EXPECT_EQ(names_in(d / "out"), (std::set<std::string>{"empty", "one.txt", "two.bin"}));
}

TEST(P7zExtract, DamagedHeaderMeansTheArchiveCannotBeOpened)
{
	temp_dir d;
	write_7z(d / "ok.7z", {{"a.txt", big_text()}});
	std::string bytes = read_text(d / "ok.7z");
	// The header block sits at the end, after the packed streams.
	bytes.back() = (char)(bytes.back() ^ 0x5A);
	// XOR with a nonzero value always alters the byte, so the header is certain to be damaged
	// whatever it held.
	write_text(d / "bad.7z", bytes);
	fs::create_directory(d / "out");
	EXPECT_EQ(p7z_to_file(d / "bad.7z", d / "out/", nullptr, 0), err_code_t(err_domain_own, 20001));
	EXPECT_TRUE(fs::is_empty(d / "out"));
	char* begin = nullptr;
	char* end = nullptr;
	EXPECT_EQ(p7z_to_mem(d / "bad.7z", begin, end), err_code_t(err_domain_own, 20001));
	EXPECT_EQ(begin, nullptr);
}

TEST(P7zExtract, OneFileIntoMemory)
{
	temp_dir d;
	write_7z(d / "one.7z", {{"only.txt", big_text()}});
	char* begin = nullptr;
	char* end = nullptr;
	// The buffer is handed to the caller, who releases it with std::free. Its end is given by the
	// second pointer, so no closing NUL is needed.
	ASSERT_TRUE(p7z_to_mem(d / "one.7z", begin, end).ok());
	EXPECT_EQ(std::string(begin, end), big_text());
	std::free(begin);

	write_7z(d / "two.7z", {{"a", "1"}, {"b", "2"}});
	// Extraction into memory takes archives with exactly one file; two are refused.
	EXPECT_EQ(p7z_to_mem(d / "two.7z", begin, end), err_code_t(err_domain_own, 20001));
	// begin still held the address freed above, so null here proves that a failing call clears it.
	EXPECT_EQ(begin, nullptr);
	// Into memory, a missing archive is reported as 20001, unlike the ENOENT of the folder form.
	EXPECT_EQ(p7z_to_mem(d / "missing.7z", begin, end), err_code_t(err_domain_own, 20001));
}

TEST(P7zExtract, DamagedAndHostileArchivesAreRefused)
{
	temp_dir d;
	const std::string payload = big_text();
	// Stored data can be garbled without upsetting any decoder, so only the checksum notices. With
	// lzma1 the decoder itself may give up first, so there only the error domain is fixed.
	for (const char* compression : {"store", "lzma1"})
	{
		SCOPED_TRACE(compression);
		write_7z(d / "ok.7z", {{"keep.txt", payload}}, compression);
		std::string bytes = read_text(d / "ok.7z");
		// The packed stream follows the 32-byte signature header; garble part of it.
		for (size_t i = 64; i < 128 && i < bytes.size(); ++i)
			bytes[i] = (char)(bytes[i] ^ 0x33);
		write_text(d / "bad.7z", bytes);

		fs::remove_all(d / "out");
		fs::create_directory(d / "out");
		// A file of the same name is already there, to show what a failed extraction does to it.
		write_text(d / "out/keep.txt", "old");
		err_code_t err = p7z_to_file(d / "bad.7z", d / "out/", nullptr, 0);
		EXPECT_FALSE(err.ok());
		EXPECT_EQ(err.domain(), (unsigned)err_domain_7z) << error_str(err);
		if (std::string(compression) == "store")
		{
			EXPECT_EQ(err, err_code_t(err_domain_7z, 3)); // the checksum catches it
		// For stored data the old content must survive, so the checksum has to be verified before
		// the existing file is replaced.
		EXPECT_EQ(read_text(d / "out/keep.txt"), "old");
		}
		// No partial or temporary file may be left beside the old one.
		EXPECT_EQ(names_in(d / "out"), std::set<std::string>{"keep.txt"});

		char* begin = nullptr;
		char* end = nullptr;
		EXPECT_FALSE(p7z_to_mem(d / "bad.7z", begin, end).ok());
		EXPECT_EQ(begin, nullptr);
	}

	// The names climb out directly, start at the root, climb out by way of an existing folder, or
	// use a backslash, which Linux itself treats as an ordinary character.
	for (const char* name : {"../x", "/tmp/skv_7z_abs_x", "a/../../x", "..\\x"})
	{
		SCOPED_TRACE(name);
		write_7z(d / "evil.7z", {{name, "x"}});
		fs::remove_all(d / "out");
		// The folder "a" must exist: without it "a/../../x" would fail for want of a folder, not
		// because the name is refused.
		fs::create_directories(d / "out/a");
		// One fixed code for every such name tells a refusal apart from an ordinary open error,
		// which would be in the errno domain.
		EXPECT_EQ(p7z_to_file(d / "evil.7z", d / "out/", nullptr, 0), err_code_t(err_domain_7z, 6));
		EXPECT_FALSE(fs::exists(d / "x"));
		EXPECT_FALSE(fs::exists("/tmp/skv_7z_abs_x"));
		EXPECT_EQ(names_in(d / "out"), std::set<std::string>{"a"});
	}

	// Nothing is written through a link planted in the destination.
	fs::create_directories(d / "outside");
	// The destination of the last round is still there and now gets a link that leads to a folder
	// beside it.
	fs::create_directory_symlink(d / "outside", d / "out/planted");
	write_7z(d / "through.7z", {{"planted/x", "x"}});
	// Which error is returned is left open; what counts is that extraction fails and the folder
	// behind the link stays empty.
	EXPECT_FALSE(p7z_to_file(d / "through.7z", d / "out/", nullptr, 0).ok());
	EXPECT_TRUE(fs::is_empty(d / "outside"));
}
