// Zip extraction (from files and memory), DOS dates, zip creation and file MD5s.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <set>
#include <sys/stat.h>
#include <zlib.h>

#include "core/files/FILE_compress.h"
#include "files_test_util.h"
#include "kit/death.h"
#include "kit/file_size_limit.h"

namespace fs = std::filesystem;

namespace {

// The upper 16 bits of external carry the Unix mode and the lower ones the DOS attributes. A dos
// of 0 means the test doesn't care about the date.
struct zentry
{
	std::string name;
	std::string data;
	unsigned long external = 0;
	unsigned long dos = 0;
	// Stored raw with this declared size and CRC instead of the real ones.
	bool lie = false;
	unsigned long declared_size = 0;
	unsigned long declared_crc = 0;
};

// Shifting puts the Unix mode, file type included, into the upper half: 0100644 is 0x81A4, which
// gives 0x81A40000. A link's 0120777 gives 0xA1FF0000.
const unsigned long k_file_644 = 0100644ul << 16;
const unsigned long k_link = 0120777ul << 16;

// Builds a zip with minizip and returns its bytes.
std::string build_zip(const std::vector<zentry>& entries)
{
	// The folder goes away with this local, so the bytes are read back before returning. The
	// checks are EXPECT because ASSERT can't be used in a function that returns a value.
	temp_dir d;
	std::string path = d / "built.zip";
	zipFile zf = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
	EXPECT_NE(zf, nullptr);
	for (const zentry& e : entries)
	{
		zip_fileinfo zi{};
		zi.external_fa = e.external;
		// An unset date gets a fixed one, so such entries look the same in each run.
		zi.dosDate = e.dos ? e.dos : 0x52210000ul;
		if (e.lie)
		{
			// The last argument asks for raw mode: minizip writes the bytes as they are and takes
			// size and CRC from zipCloseFileInZipRaw unchecked. That is how an entry can declare
			// 20 bytes and hold 11.
			EXPECT_EQ(zipOpenNewFileInZip2(zf, e.name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, 0, 0, 1), ZIP_OK);
			EXPECT_EQ(zipWriteInFileInZip(zf, e.data.data(), (unsigned)e.data.size()), ZIP_OK);
			EXPECT_EQ(zipCloseFileInZipRaw(zf, e.declared_size, e.declared_crc), ZIP_OK);
			continue;
		}
		// (3 << 8) | 20 names Unix as the host that made the entry, under which the upper half of
		// the attributes is a file mode. The negative window size gives a bare deflate stream
		// without a zlib header, as zip requires.
		EXPECT_EQ(zipOpenNewFileInZip4(zf, e.name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
					  Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
					  (3 << 8) | 20, 0),
			ZIP_OK);
		// Folder entries and empty files have nothing to write; opening and closing them is
		// enough.
		if (!e.data.empty())
		{
			EXPECT_EQ(zipWriteInFileInZip(zf, e.data.data(), (unsigned)e.data.size()), ZIP_OK);
		}
		EXPECT_EQ(zipCloseFileInZip(zf), ZIP_OK);
	}
	EXPECT_EQ(zipClose(zf, nullptr), ZIP_OK);
	return read_text(path);
}

err_code_t unzip_mem(const std::string& zip, const std::string& folder, std::string* name_out = nullptr,
	int use_name = 0)
{
	return mem_to_file(zip.data(), zip.size(), folder, name_out, use_name);
}

// Every path below `root`, relative, folders ending in '/'.
std::set<std::string> tree(const std::string& root)
{
	std::set<std::string> out;
	// With an error code in place of exceptions, a root that doesn't exist simply gives an empty
	// set.
	std::error_code ec;
	for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
		 it.increment(ec))
	{
		std::string rel = it->path().lexically_relative(root).string();
		// is_directory follows links, so a link to a folder has to be ruled out separately. It is
		// listed without a slash, and the walk doesn't go into it.
		if (it->is_directory(ec) && !it->is_symlink(ec))
			rel += "/";
		out.insert(rel);
	}
	return out;
}

mode_t perms_of(const std::string& path)
{
	// lstat looks at a link itself and not at its target.
	struct stat st;
	EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
	return st.st_mode & 0777;
}

time_t mtime_of(const std::string& path)
{
	struct stat st;
	EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
	return st.st_mtime;
}

mode_t current_umask()
{
	// The mask can only be read by setting it, so the next line puts it back. In between it is 0
	// for the whole process, so no other thread should be creating files.
	mode_t m = ::umask(0);
	::umask(m);
	return m;
}

// What an entry gives when it holds fewer bytes than it declares. The constant after it stands for
// an archive or entry that is refused as invalid.
const err_code_t k_short_read(err_domain_own, 20002);
const err_code_t k_bad_zip(err_domain_zip, UNZ_BADZIPFILE);

} // namespace

TEST(ZipExtract, OneEntryFromMemoryAndFromFile)
{
	temp_dir d;
	std::string zip = build_zip({{"directory.txt", "I\n1100 Version\nINSTALLER\n"}});
	std::string name;
	ASSERT_TRUE(unzip_mem(zip, d.path, &name).ok());
	EXPECT_EQ(name, "directory.txt");
	EXPECT_EQ(read_text(d / "directory.txt"), "I\n1100 Version\nINSTALLER\n");
	EXPECT_EQ(tree(d.path), std::set<std::string>{"directory.txt"}); // no temporary files left

	write_text(d / "in/p.zip", zip);
	fs::create_directory(d / "out");
	// Cleared so that the check below can't pass on the name left by the extraction from memory.
	name.clear();
	ASSERT_TRUE(zip_to_file(d / "in/p.zip", d / "out/", &name, 0).ok());
	EXPECT_EQ(name, "directory.txt");
	EXPECT_EQ(read_text(d / "out/directory.txt"), "I\n1100 Version\nINSTALLER\n");

	EXPECT_EQ(zip_to_file(d / "in/missing.zip", d / "out/", nullptr, 0), err_code_t(err_domain_own, 20001));
}

TEST(ZipExtract, UnopenableBlocksAreError20001)
{
	temp_dir d;
	std::string zip = build_zip({{"a.txt", "hello"}});
	const err_code_t open_err(err_domain_own, 20001);
	EXPECT_EQ(mem_to_file(nullptr, 0, d.path, nullptr, 0), open_err);
	EXPECT_EQ(unzip_mem("this is no zip archive at all, just text", d.path), open_err);
	// The end record is 22 bytes long, so cutting 10 leaves 12 of them. Only failure is required
	// here, not a particular code.
	EXPECT_FALSE(unzip_mem(zip.substr(0, zip.size() - 10), d.path).ok()); // end record cut
	EXPECT_TRUE(tree(d.path).empty());
}

TEST(ZipExtract, FoldersComeFromFolderEntriesOnly)
{
	temp_dir d;
	ASSERT_TRUE(unzip_mem(build_zip({{"a/", ""}, {"a/b.txt", "bee"}}), d.path).ok());
	EXPECT_EQ(read_text(d / "a/b.txt"), "bee");

	temp_dir e;
	// No entry creates "a", so its file fails with ENOENT. Extraction stops there: "c.txt" could
	// be written but isn't.
	err_code_t err = unzip_mem(build_zip({{"a/b.txt", "bee"}, {"c.txt", "see"}}), e.path);
	EXPECT_EQ(err, err_code_t(err_domain_errno, ENOENT));
	EXPECT_TRUE(tree(e.path).empty());
}

TEST(ZipExtract, MacMetadataIsNeverWrittenAndFilterSeesEveryKind)
{
	temp_dir d;
	std::string zip = build_zip({{"__MACOSX/", ""}, {"__MACOSX/._a.txt", "meta"}, {"dir/", ""},
		{"dir/a.txt", "a"}, {"skip.txt", "s"}, {"ln", "a.txt", k_link}});
	std::vector<std::pair<zip_entry_type, std::string>> seen;
	// Returning false skips the entry without an error, and the entries after it are still
	// handled.
	err_code_t err = mem_to_file(zip.data(), zip.size(), d.path, false, [&](zip_entry_type t, const char* n) {
		seen.emplace_back(t, n);
		return std::string(n) != "skip.txt";
	});
	ASSERT_TRUE(err.ok()) << error_str(err);
	// The filter is called in archive order, also for the metadata that is dropped later. The
	// folder "__MACOSX/" is reported as a plain folder; only what lies in it has a kind of its
	// own.
	const std::vector<std::pair<zip_entry_type, std::string>> want = {{zip_entry_folder, "__MACOSX/"},
		{zip_entry_macosx, "__MACOSX/._a.txt"}, {zip_entry_folder, "dir/"}, {zip_entry_file, "dir/a.txt"},
		{zip_entry_file, "skip.txt"}, {zip_entry_symlink, "ln"}};
	EXPECT_EQ(seen, want);
	// "skip.txt" is missing because the filter said no, the "__MACOSX" entries although it said
	// yes.
	EXPECT_EQ(tree(d.path), (std::set<std::string>{"dir/", "dir/a.txt", "ln"}));
}

TEST(ZipExtract, PermissionsAndDates)
{
	temp_dir d;
	tm t{};
	t.tm_year = 121;
	t.tm_mon = 5;
	t.tm_mday = 15;
	t.tm_hour = 10;
	t.tm_min = 20;
	// An even number, since DOS times count in steps of two seconds; an odd one would be rounded
	// down and miss want_time.
	t.tm_sec = 30;
	// Leaves it to mktime to find out whether summer time applies on that day.
	t.tm_isdst = -1;
	unsigned long dos = tm_to_dosdate(&t);
	time_t want_time = mktime(&t);

	std::string zip = build_zip({{"exec.sh", "#!/bin/sh\n", 0100755ul << 16, dos}, {"plain.txt", "p", k_file_644, dos},
		{"noattr.txt", "n", 0, dos}, {"dosattr.txt", "d", 0x20, dos}});
	// Taken before extraction, as the lower bound for the file that gets the current time.
	time_t before = time(nullptr);
	ASSERT_TRUE(unzip_mem(zip, d.path).ok());
	EXPECT_EQ(perms_of(d / "exec.sh"), 0755u);
	EXPECT_EQ(perms_of(d / "plain.txt"), 0644u);
	EXPECT_EQ(mtime_of(d / "exec.sh"), want_time);
	EXPECT_EQ(mtime_of(d / "plain.txt"), want_time);
	// No attributes: the file system's defaults and the current time.
	EXPECT_EQ(perms_of(d / "noattr.txt"), 0666u & ~current_umask());
	EXPECT_GE(mtime_of(d / "noattr.txt"), before);
	// DOS attributes carry no permissions: the defaults stay, the date is still set.
	EXPECT_EQ(perms_of(d / "dosattr.txt"), 0666u & ~current_umask());
	EXPECT_EQ(mtime_of(d / "dosattr.txt"), want_time);
}

TEST(ZipExtract, LinksReplaceWhatIsThere)
{
	temp_dir d;
	// A regular file stands where the first link goes, so the link has to take its place.
	write_text(d / "ln", "old file");
	fs::create_directory(d / "sub");
	// Both links are made before their target exists. "../target.txt" climbs one level from "sub"
	// and so stays inside the destination, which is allowed.
	std::string zip = build_zip({{"ln", "target.txt", k_link}, {"sub/up", "../target.txt", k_link},
		{"target.txt", "t", k_file_644}});
	ASSERT_TRUE(unzip_mem(zip, d.path).ok());
	EXPECT_TRUE(fs::is_symlink(d / "ln"));
	EXPECT_EQ(fs::read_symlink(d / "ln").string(), "target.txt");
	EXPECT_EQ(read_text(d / "ln"), "t");
	EXPECT_EQ(fs::read_symlink(d / "sub/up").string(), "../target.txt");
	EXPECT_EQ(read_text(d / "sub/up"), "t");
}

TEST(ZipExtract, UseNameAndNameOut)
{
	temp_dir d;
	std::string zip = build_zip({{"first.txt", "1"}, {"second.txt", "2"}, {"third.txt", "3"}});
	std::string name = "mine.txt";
	ASSERT_TRUE(unzip_mem(zip, d.path, &name, 1).ok());
	EXPECT_EQ(name, "third.txt");
	// The first entry gets the caller's name, every later one the name of the entry before it.
	EXPECT_EQ(read_text(d / "mine.txt"), "1");
	EXPECT_EQ(read_text(d / "first.txt"), "2");
	EXPECT_EQ(read_text(d / "second.txt"), "3");
	// The last entry's name is only handed back in name; no entry follows that would be written
	// under it.
	EXPECT_FALSE(fs::exists(d / "third.txt"));
}

TEST(ZipExtract, ViaTempLeavesOnlyTheTarget)
{
	temp_dir d;
	write_text(d / "report.txt", "old");
	std::string zip = build_zip({{"report.txt", "new"}, {"noext", "x"}});
	// The fourth argument asks for the way through a temporary file, and the empty filter accepts
	// all entries. "noext" covers a name without an extension.
	ASSERT_TRUE(mem_to_file(zip.data(), zip.size(), d.path, true, {}).ok());
	EXPECT_EQ(read_text(d / "report.txt"), "new");
	EXPECT_EQ(tree(d.path), (std::set<std::string>{"noext", "report.txt"}));
}

TEST(ZipExtract, LongNamesAreReadWhole)
{
	// The joined path has 200 + 1 + 120 = 321 characters, more than a 256-byte name buffer holds,
	// while each part stays below the usual limit of 255 for one file name.
	temp_dir d;
	std::string dir(200, 'd'), file(120, 'f');
	std::string zip = build_zip({{dir + "/", ""}, {dir + "/" + file, "long"}});
	std::string name;
	ASSERT_TRUE(unzip_mem(zip, d.path, &name).ok());
	EXPECT_EQ(name, dir + "/" + file);
	EXPECT_EQ(read_text(d / (dir + "/" + file)), "long");
}

TEST(ZipExtract, DamagedEntryKeepsTheOldFile)
{
	// About 65,000 bytes of text: enough compressed data to damage in the middle, and far more
	// than the 1000-byte limit used at the end of the test.
	std::string text;
	for (int i = 0; i < 2000; ++i)
		text += "line " + std::to_string(i) + " of a compressible text\n";
	// The right checksum for the 11 bytes of "new content", so that in the rows using it only the
	// declared size is wrong.
	const unsigned long crc = crc32(0, (const Bytef*)"new content", 11);
	// The first entry's local header names a compression method nobody knows.
	auto unknown_method = [](std::string zip) {
		// The first local header starts at byte 0 and has its method at offset 8. The archive is
		// passed by value, so the caller's string isn't changed.
		zip[8] = 99;
		return zip;
	};
	// An empty value asks only for some failure: whether decompression or the checksum notices
	// garbled data first depends on the bits.
	const std::optional<err_code_t> any_error;
	struct row
	{
		const char* label;
		std::string zip;
		std::optional<err_code_t> want;
	} rows[] = {
		{"wrong crc", build_zip({{"keep.txt", "new content", 0, 0, true, 11, 12345}}),
			err_code_t(err_domain_zip, UNZ_CRCERROR)},
		{"huge declared size",
			build_zip({{"keep.txt", "new content", 0, 0, true, 0xFFFFFF00ul, crc}}), k_short_read},
		{"damaged block", build_zip({{"keep.txt", text}}), any_error},
		{"unknown method", unknown_method(build_zip({{"keep.txt", "new content"}})), k_bad_zip},
		{"link with wrong crc", build_zip({{"keep.txt", "new content", k_link, 0, true, 11, 12345}}),
			err_code_t(err_domain_zip, UNZ_CRCERROR)},
		{"link shorter than declared", build_zip({{"keep.txt", "new content", k_link, 0, true, 20, crc}}),
			k_short_read},
		{"link of unknown method", unknown_method(build_zip({{"keep.txt", "new content", k_link}})), k_bad_zip},
	};
	// Garble the middle of the deflated data.
	std::string& damaged = rows[2].zip;
	// The compressed data starts at 30 + 8 = 38, after the header and the name "keep.txt", so
	// these 60 bytes lie inside it and the headers stay readable.
	for (size_t i = 200; i < 260; ++i)
		damaged[i] = (char)(damaged[i] ^ 0x5A);

	for (const row& r : rows)
	{
		SCOPED_TRACE(r.label);
		temp_dir d;
		write_text(d / "keep.txt", "old content");
		err_code_t err = unzip_mem(r.zip, d.path);
		EXPECT_FALSE(err.ok());
		if (r.want)
		{
			EXPECT_EQ(err, *r.want) << error_str(err);
		}
		EXPECT_FALSE(fs::is_symlink(d / "keep.txt"));
		EXPECT_EQ(read_text(d / "keep.txt"), "old content");
		// The old file being the only one left also shows that no temporary file was forgotten.
		EXPECT_EQ(tree(d.path), std::set<std::string>{"keep.txt"});
	}

	// A full disk half way through an entry: the write's errno, the old file kept whole.
	temp_dir d;
	write_text(d / "keep.txt", "old content");
	const std::string big = build_zip({{"keep.txt", text}});
	err_code_t err;
	{
		// The block ends the limit before the checks. Within it a write past 1000 bytes fails with
		// EFBIG, which has to come back as the errno of the extraction.
		skv_test::file_size_limit full(1000);
		err = unzip_mem(big, d.path);
	}
	EXPECT_EQ(err, err_code_t(err_domain_errno, EFBIG));
	EXPECT_EQ(read_text(d / "keep.txt"), "old content");
	EXPECT_EQ(tree(d.path), std::set<std::string>{"keep.txt"});
}

TEST(ZipExtract, EntriesThatCannotBePlacedLeaveTheFolderAsItWas)
{
	// Each row names an obstacle and the errno expected for it. The same folder "busy" gives
	// EISDIR for a file but EEXIST for a link.
	struct row
	{
		const char* label;
		zentry entry;
		err_code_t want;
	} rows[] = {
		{"file over a folder", {"busy", "x"}, err_code_t(err_domain_errno, EISDIR)},
		{"link over a folder", {"busy", "f", k_link}, err_code_t(err_domain_errno, EEXIST)},
		{"link in a missing folder", {"nodir/l", "f", k_link}, err_code_t(err_domain_errno, ENOENT)},
		{"folder below a file", {"f/sub/", ""}, err_code_t(err_domain_errno, ENOTDIR)},
	};
	for (const row& r : rows)
	{
		SCOPED_TRACE(r.label);
		temp_dir d;
		// The file inside keeps "busy" from being an empty folder, and its content is checked
		// again after the refusal.
		write_text(d / "busy/inner.txt", "inner");
		write_text(d / "f", "file");
		const std::set<std::string> before = tree(d.path);
		EXPECT_EQ(unzip_mem(build_zip({r.entry}), d.path), r.want);
		EXPECT_EQ(tree(d.path), before); // no temporary file left either
		EXPECT_EQ(read_text(d / "busy/inner.txt"), "inner");
	}
}

TEST(ZipExtract, HostileArchivesWriteNothingOutside)
{
	temp_dir base;
	const std::string outside = base / "outside";
	const std::string abs_name = outside + "/abs";
	std::string nul_zip = build_zip({{"nulXname", "x"}});
	// minizip takes names as C strings, so the zero byte is put in afterwards. The name is in both
	// the local header and the central directory, hence the loop. Its length doesn't change, so
	// all offsets in the archive stay valid.
	for (size_t p = 0; (p = nul_zip.find("nulXname", p)) != std::string::npos; ++p)
		nul_zip[p + 3] = '\0';

	struct row
	{
		const char* label;
		std::string zip;
		err_code_t want;
	} rows[] = {
		{"dot dot", build_zip({{"../x", "x"}}), k_bad_zip},
		{"absolute", build_zip({{abs_name, "x"}}), k_bad_zip},
		{"climbs after folder", build_zip({{"a/", ""}, {"a/../../x", "x"}}), k_bad_zip},
		{"dot dot folder", build_zip({{"../d/", ""}}), k_bad_zip},
		{"backslash", build_zip({{"..\\x", "x"}}), k_bad_zip},
		{"nul in name", nul_zip, k_bad_zip},
		{"link out then through", build_zip({{"evil", "../outside", k_link}, {"evil/x", "x"}}), k_bad_zip},
		{"absolute link", build_zip({{"evil", outside, k_link}}), k_bad_zip},
		{"link chain", build_zip({{"a", ".", k_link}, {"b", "a/../x", k_link}}), k_bad_zip},
		{"link via later link", build_zip({{"b", "a/../outside", k_link}}), k_bad_zip},
		{"written through planted link", build_zip({{"planted/x", "x"}}), k_bad_zip},
		{"folder through planted link", build_zip({{"planted/sub/", ""}}), k_bad_zip},
		{"huge link", build_zip({{"l", "abc", k_link, 0, true, 0x7FFFFFF0ul, 0}}), k_bad_zip},
	};
	for (const row& r : rows)
	{
		SCOPED_TRACE(r.label);
		// Each row starts afresh. remove_all deletes the planted link itself and doesn't follow
		// it.
		fs::remove_all(base / "dest");
		fs::remove_all(outside);
		fs::create_directories(base / "dest");
		fs::create_directories(outside);
		// This link is in place before extraction, so names under "planted/" look harmless as text
		// but lead outside.
		fs::create_directory_symlink(outside, base / "dest/planted");
		EXPECT_EQ(unzip_mem(r.zip, base / "dest/"), r.want);
		EXPECT_TRUE(tree(outside).empty());
		// "../x" would land beside "dest" and not in "outside", so the parent folder's own
		// contents are checked too.
		std::set<std::string> top;
		for (auto& e : fs::directory_iterator(base.path))
			top.insert(e.path().filename().string());
		EXPECT_EQ(top, (std::set<std::string>{"dest", "outside"}));
		// Only entries before the refused one may exist.
		for (const std::string& p : tree(base / "dest"))
			EXPECT_TRUE(p == "planted" || p == "a" || p == "a/") << p;
	}
}

TEST(ZipMemFile, CallbacksServeTheBlock)
{
	const char bytes[] = "0123456789";
	// The length 10 leaves out the literal's terminating zero, so the last byte served is '9'.
	zip_mem_file m(bytes, 10);
	zlib_filefunc_def& f = m.funcs;
	void* s = f.zopen_file(f.opaque, "ignored", 0);
	char buf[8];
	EXPECT_EQ(f.zread_file(f.opaque, s, buf, 4), 4u);
	EXPECT_EQ(std::string(buf, 4), "0123");
	// Four bytes have been read, and two more skipped give position 6. The next read asks for 8
	// and gets the remaining 4.
	EXPECT_EQ(f.zseek_file(f.opaque, s, 2, ZLIB_FILEFUNC_SEEK_CUR), 0);
	EXPECT_EQ(f.ztell_file(f.opaque, s), 6);
	EXPECT_EQ(f.zread_file(f.opaque, s, buf, 8), 4u);
	EXPECT_EQ(f.zread_file(f.opaque, s, buf, 8), 0u);
	f.zseek_file(f.opaque, s, 0, ZLIB_FILEFUNC_SEEK_END);
	EXPECT_EQ(f.ztell_file(f.opaque, s), 10);
	EXPECT_EQ(f.zseek_file(f.opaque, s, 3, 7), 0); // no such origin: the position stays
	EXPECT_EQ(f.ztell_file(f.opaque, s), 10);
	f.zseek_file(f.opaque, s, 100, ZLIB_FILEFUNC_SEEK_SET);
	// A position past the end has to read as nothing, without the remaining length wrapping round.
	EXPECT_EQ(f.zread_file(f.opaque, s, buf, 8), 0u);
	EXPECT_EQ(f.zwrite_file(f.opaque, s, buf, 8), 0u);
}

TEST(DosDate, ConversionsTable)
{
	tm t{};
	t.tm_year = 124;
	t.tm_mday = 1;
	t.tm_hour = 12;
	t.tm_min = 34;
	t.tm_sec = 57;
	// Date: (124 - 80) << 9 is 0x5800, month 1 << 5 is 0x20 and day 1, together 0x5821. Time: 12
	// << 11 is 0x6000, 34 << 5 is 0x440 and 57 / 2 = 28 is 0x1C, together 0x645C.
	EXPECT_EQ(tm_to_dosdate(&t), 0x5821645Cul);
	t.tm_year = 24; // two-digit years stand for 2000 to 2079
	EXPECT_EQ(tm_to_dosdate(&t), 0x5821645Cul);

	// Each row spoils one field of a valid date through a pointer to member. Year 208 is 128 years
	// after 1980, one more than the seven-bit year field can hold.
	struct bad
	{
		int tm::*field;
		int value;
	} bads[] = {{&tm::tm_year, 208}, {&tm::tm_year, -1}, {&tm::tm_mon, 12}, {&tm::tm_mday, 0}, {&tm::tm_mday, 32},
		{&tm::tm_hour, 24}, {&tm::tm_min, 60}, {&tm::tm_sec, 60}};
	for (const bad& b : bads)
	{
		tm x = t;
		x.*b.field = b.value;
		EXPECT_TRUE(invalid_date(&x));
		// 0 marks a date that can't be converted; it is no valid DOS date itself, since day and
		// month would be 0.
		EXPECT_EQ(tm_to_dosdate(&x), 0ul);
	}

	tm back;
	ASSERT_EQ(dosdate_to_tm(0x5821645Cul, &back), 0);
	EXPECT_EQ(back.tm_year, 124);
	EXPECT_EQ(back.tm_mon, 0);
	EXPECT_EQ(back.tm_mday, 1);
	EXPECT_EQ(back.tm_hour, 12);
	EXPECT_EQ(back.tm_min, 34);
	// 57 went in and 56 comes out, because the format drops the odd second.
	EXPECT_EQ(back.tm_sec, 56);
	EXPECT_EQ(back.tm_isdst, -1);

	// Each value differs from the valid one in a single field. A seconds field of 30 would stand
	// for second 60.
	const unsigned long invalid[] = {0x5801645Cul /* month 0 */, 0x5820645Cul /* day 0 */,
		0x5821C45Cul /* hour 24 */, 0x582167DCul /* minute 62 */, 0x5821645Eul /* seconds field 30 */};
	for (unsigned long dos : invalid)
	{
		tm z;
		// Preset so that the checks below show the result being cleared on failure and not left as
		// it was.
		z.tm_year = 99;
		EXPECT_EQ(dosdate_to_tm(dos, &z), -1) << std::hex << dos;
		EXPECT_EQ(z.tm_year, 0);
		EXPECT_EQ(z.tm_mday, 0);
	}
	dosdate_to_raw_tm(0x5801645Cul, &back);
	// The raw conversion checks nothing: month 0 less 1 wraps round in 16 bits to 65535.
	EXPECT_EQ(back.tm_mon, 65535);
}

TEST(FileMd5, DigestsAndMissingFile)
{
	temp_dir d;
	write_text(d / "abc.txt", "abc");
	write_text(d / "empty.txt", "");
	std::string md5 = "unchanged";
	ASSERT_TRUE(calc_file_md5(d / "abc.txt", md5).ok());
	EXPECT_EQ(md5, "900150983cd24fb0d6963f7d28e17f72");
	ASSERT_TRUE(calc_file_md5(d / "empty.txt", md5).ok());
	EXPECT_EQ(md5, "d41d8cd98f00b204e9800998ecf8427e");
	// Set again so that the failing call can be seen to leave the string alone.
	md5 = "unchanged";
	EXPECT_EQ(calc_file_md5(d / "missing.txt", md5), err_code_t(err_domain_own, 20006));
	EXPECT_EQ(md5, "unchanged");
}

TEST(WantZipFile, EmptyListWantsAllElseExactMatch)
{
	// 7 is a marker that no call returns: an empty list replaces it with -1, a match with the
	// position, and a miss leaves it.
	int index = 7;
	EXPECT_TRUE(want_zip_file("x", {}, index));
	EXPECT_EQ(index, -1);
	index = 7;
	EXPECT_TRUE(want_zip_file("b", {"a", "b", "b"}, index));
	// "b" is in the list twice, at 1 and 2; the first place counts.
	EXPECT_EQ(index, 1);
	index = 7;
	EXPECT_FALSE(want_zip_file("B", {"a", "b"}, index));
	EXPECT_EQ(index, 7);
}

TEST(FileToZip, RoundTripsFilesAndLinks)
{
	temp_dir d;
	// The different ending makes a lost or misplaced last piece of the 300,003 bytes visible.
	write_text(d / "src/data.bin", std::string(300000, 'q') + "end");
	write_text(d / "src/empty.txt", "");
	::chmod((d / "src/data.bin").c_str(), 0750);
	// The target is relative, so the link still works when it is extracted next to "data.bin" in
	// another folder.
	fs::create_symlink("data.bin", d / "src/link");

	ASSERT_TRUE(file_to_zip(d / "src/data.bin", d / "one.zip").ok());
	fs::create_directory(d / "out1");
	ASSERT_TRUE(zip_to_file(d / "one.zip", d / "out1/", nullptr, 0).ok());
	EXPECT_EQ(read_text(d / "out1/data.bin"), read_text(d / "src/data.bin"));
	EXPECT_EQ(perms_of(d / "out1/data.bin"), 0750u);
	// Halving both times removes the odd second that the archive's two-second dates can't hold.
	EXPECT_EQ(mtime_of(d / "out1/data.bin") / 2, mtime_of(d / "src/data.bin") / 2);

	ASSERT_TRUE(file_to_zip({d / "src/data.bin", d / "src/empty.txt", d / "src/link"}, d / "list.zip").ok());
	fs::create_directory(d / "out2");
	ASSERT_TRUE(zip_to_file(d / "list.zip", d / "out2/", nullptr, 0).ok());
	EXPECT_EQ(tree(d / "out2"), (std::set<std::string>{"data.bin", "empty.txt", "link"}));
	EXPECT_EQ(read_text(d / "out2/empty.txt"), "");
	EXPECT_EQ(fs::read_symlink(d / "out2/link").string(), "data.bin");
	EXPECT_EQ(tree(d.path).count("list.zip"), 1u);
}

TEST(FileToZip, EntriesAreDeflatedFilesAndStoredLinks)
{
	temp_dir d;
	write_text(d / "src/data.txt", std::string(1000, 'z'));
	fs::create_symlink("data.txt", d / "src/link");
	ASSERT_TRUE(file_to_zip({d / "src/data.txt", d / "src/link"}, d / "l.zip").ok());

	struct row
	{
		const char* name;
		unsigned long method;
		// 0 means that the attributes aren't compared. 0xA1ED is the mode of a link with
		// permissions 0755, in the upper 16 bits.
		unsigned long external;
	} rows[] = {{"data.txt", Z_DEFLATED, 0}, {"link", 0, 0xA1ED0000ul}};
	unzFile uf = unzOpen((d / "l.zip").c_str());
	ASSERT_NE(uf, nullptr);
	ASSERT_EQ(unzGoToFirstFile(uf), UNZ_OK);
	// The rows are compared with the entries one by one, so they have to be in the order in which
	// the files were given.
	for (const row& r : rows)
	{
		SCOPED_TRACE(r.name);
		unz_file_info info;
		char name[256];
		ASSERT_EQ(unzGetCurrentFileInfo(uf, &info, name, sizeof name, nullptr, 0, nullptr, 0), UNZ_OK);
		EXPECT_STREQ(name, r.name);
		EXPECT_EQ(info.compression_method, r.method);
		// The upper byte of this field names the host system and the lower one the zip version.
		EXPECT_EQ(info.version >> 8, 0ul); // made by minizip's default host
		if (r.external)
		{
			EXPECT_EQ(info.external_fa, r.external);
		}
		unzGoToNextFile(uf);
	}
	unzClose(uf);
}

TEST(FileToZipDeathTest, EveryFailureIsFatal)
{
	temp_dir d;
	write_text(d / "a.txt", std::string(200000, 'a'));
	// Not a real zip, since only its bytes are compared. It shows whether a failed run touched an
	// existing archive of that name.
	write_text(d / "old.zip", "previous zip");
	struct row
	{
		const char* label;
		// Kept as a function so that the call runs in the death test's child process and not while
		// the table is built.
		std::function<void()> call;
		const char* alert;
	} rows[] = {
		{"missing source", [&] { file_to_zip(d / "missing.txt", d / "new.zip"); }, "srcFile.exists.*missing.txt"},
		{"missing source in a list", [&] { file_to_zip({d / "a.txt", d / "missing.txt"}, d / "old.zip"); },
			"srcFile.exists.*missing.txt"},
		{"no folder for the archive", [&] { file_to_zip(d / "a.txt", d / "no/such/folder/x.zip"); },
			"archive == NULL"},
		{"disk full", [&] {
			 // The limit applies to the child process alone. Deflate shrinks at most about 1032 to
			 // 1, so 200,000 bytes give at least 194 and pass the limit of 100.
			 skv_test::file_size_limit full(100);
			 file_to_zip(d / "a.txt", d / "old.zip");
		 },
			"err\\."},
	};
	for (const row& r : rows)
	{
		SCOPED_TRACE(r.label);
		// Turning on alert output belongs to the same expression, as the pattern is matched
		// against the child's stderr. The child works on the same disk, so the checks below see
		// what it left there.
		EXPECT_DEATH((skv_test::show_alerts_on_stderr(), r.call()), r.alert);
		// An old archive of that name stays whole and no temporary file is left.
		EXPECT_EQ(read_text(d / "old.zip"), "previous zip");
		EXPECT_EQ(tree(d.path), (std::set<std::string>{"a.txt", "old.zip"}));
	}
}
