// Random-access zip archives: the sorted entry table, whole-entry reads, damaged input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <sched.h>
#include <thread>
#include <utility>
#include <vector>

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include "core/CLI/CLI_base.h"
#include "core/CLI/CLI_command.h"
#include "core/CLI/CLI_pipes.h"
#include "core/files/UTL_zip_archive.h"
#include "core/files/ymap.h"
#include "core/ui/alert.h"
#include "files_test_util.h"
#include "kit/frame_loop.h"

namespace {

// Initialising with name and data alone gives a deflated entry; a trailing 0 in the braces keeps
// the bytes uncompressed.
struct entry
{
	std::string name;
	std::string data;
	int method = Z_DEFLATED;	// 0: stored
};

// Entries are written in the order given, so entries[0] has its local header at byte 0 of the
// file, which the damage tests count on. A failed ASSERT leaves only this helper; the calling test
// runs on.
void make_zip(const std::string& path, const std::vector<entry>& entries)
{
	zipFile z = zipOpen(path.c_str(), APPEND_STATUS_CREATE);
	ASSERT_NE(z, nullptr);
	for (const entry& e : entries)
	{
		zip_fileinfo info{};
		ASSERT_EQ(zipOpenNewFileInZip(z, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, e.method,
					  e.method ? Z_DEFAULT_COMPRESSION : 0),
			ZIP_OK);
		ASSERT_EQ(zipWriteInFileInZip(z, e.data.data(), (unsigned)e.data.size()), ZIP_OK);
		ASSERT_EQ(zipCloseFileInZip(z), ZIP_OK);
	}
	ASSERT_EQ(zipClose(z, nullptr), ZIP_OK);
}

// Where the first entry's data starts: after the 30-byte local header, its name and extra field.
size_t first_data_offset(const std::string& zip)
{
	// Zip numbers are little-endian. The casts through unsigned char keep a byte of 0x80 or more
	// from being sign-extended into the result.
	auto u16 = [&](size_t at) { return (size_t)(unsigned char)zip[at] | (size_t)(unsigned char)zip[at + 1] << 8; };
	// The name length is at offset 26 and the extra field's length at 28. For "s.bin" without an
	// extra field this gives 30 + 5 + 0 = 35.
	return 30 + u16(26) + u16(28);
}

std::string repeat(const std::string& s, int n)
{
	std::string r;
	for (int i = 0; i < n; ++i)
		r += s;
	return r;
}

// Reads an entry into a string; "<none>" when nothing was stored.
std::string read_entry(UTL_zip_archive_unshared& zip, const std::string& name, unsigned long* size = nullptr)
{
	// Starting from null is what separates an entry that stored nothing from an empty entry, since
	// both return a length of 0.
	unsigned char* buffer = nullptr;
	unsigned long n = zip.read_file_into_buffer(name, &buffer);
	if (size)
		*size = n;
	if (!buffer)
		return "<none>";
	std::string s((char*)buffer, n);
	// The buffer belongs to the caller after the read and is released with free, not delete.
	std::free(buffer);
	return s;
}

// Gives the int that the path constructor throws, or -1 if the archive opened. The tests expect 0
// for a failure, so success needs a value of its own.
int open_failure(const std::string& path)
{
	try
	{
		UTL_zip_archive_unshared zip(path);
	}
	catch (int e)
	{
		return e;
	}
	return -1;
}

} // namespace

TEST(ZipArchive, EntriesAreSortedByteWiseAndMatchedExactly)
{
	temp_dir dir;
	// 1500 characters exceed what the entry table keeps of a name; only the first 1023 come back
	// below.
	const std::string long_name(1500, 'x');
	make_zip(dir / "a.zip", {{"a.txt", "alpha"}, {"dir/c.txt", "gamma"}, {long_name, "long"}, {"B.txt", "beta"}});

	UTL_zip_archive_unshared zip(dir / "a.zip");
	EXPECT_EQ(zip.name(), dir / "a.zip");
	ASSERT_EQ(zip.count_files(), 4);
	// Order follows byte values, not the alphabet: 'B' is 0x42, 'a' 0x61, 'd' 0x64 and 'x' 0x78,
	// so the upper-case name leads although it was added last.
	EXPECT_EQ(zip.get_nth_file_path(0), "B.txt");
	EXPECT_EQ(zip.get_nth_file_path(1), "a.txt");
	EXPECT_EQ(zip.get_nth_file_path(2), "dir/c.txt");
	EXPECT_EQ(zip.get_nth_file_path(3), long_name.substr(0, 1023));
	// Both sides of the valid range 0 to 3 give an empty string instead of an error.
	EXPECT_EQ(zip.get_nth_file_path(-1), "");
	EXPECT_EQ(zip.get_nth_file_path(4), "");

	int index = -1;
	EXPECT_TRUE(zip.file_exists("dir/c.txt", &index));
	EXPECT_EQ(index, 2);
	EXPECT_TRUE(zip.file_exists("a.txt", nullptr));
	// Names are compared as they stand: no case folding, no folder prefixes, no "./" removal and
	// no backslash conversion. The misses also must not write to index, which still holds 2
	// afterwards.
	for (const char* miss : {"b.txt", "dir/", "dir", "./a.txt", "a.tx", "", "dir\\c.txt"})
		EXPECT_FALSE(zip.file_exists(miss, &index)) << miss;
	EXPECT_EQ(index, 2);
}

TEST(ZipArchive, ReadsWholeEntries)
{
	temp_dir dir;
	// 19 bytes times 5000 is 95,000 bytes of very repetitive text, so the deflated size is far
	// below the size that the read has to report.
	const std::string big = repeat("shader source line\n", 5000);
	// The explicit length 3 is needed because the data starts with a zero byte; a string built
	// from the literal alone would be empty.
	make_zip(dir / "r.zip", {{"big.glsl", big}, {"raw.bin", std::string("\0\1\2", 3), 0}, {"empty.txt", ""}});
	UTL_zip_archive_unshared zip(dir / "r.zip");

	unsigned long size = 0;
	EXPECT_EQ(read_entry(zip, "big.glsl", &size), big);
	EXPECT_EQ(size, big.size());
	EXPECT_EQ(read_entry(zip, "raw.bin"), std::string("\0\1\2", 3));
	// Reads in any order re-position the one handle.
	EXPECT_EQ(read_entry(zip, "big.glsl"), big);

	// An empty entry gives 0 and still a buffer; a missing name gives 0 and none.
	unsigned char* buffer = nullptr;
	EXPECT_EQ(zip.read_file_into_buffer("empty.txt", &buffer), 0u);
	EXPECT_NE(buffer, nullptr);
	std::free(buffer);
	// Any non-null address serves as a marker here: if the call for a missing name wrote to the
	// pointer, even null, the comparison below would show it.
	buffer = (unsigned char*)&size;
	EXPECT_EQ(zip.read_file_into_buffer("missing.txt", &buffer), 0u);
	EXPECT_EQ(buffer, (unsigned char*)&size);
	// The entry exists, but without a place for the buffer the result is 0 as well.
	EXPECT_EQ(zip.read_file_into_buffer("raw.bin", nullptr), 0u);
}

TEST(ZipArchive, DamagedEntriesAreRefusedNotReturned)
{
	temp_dir dir;
	struct damage_case
	{
		const char* name;
		entry e;
	};
	// The stored entry keeps its right length of 500 bytes after the damage, so only the checksum
	// can tell. The deflated one may fail in decompression or at the checksum.
	const damage_case cases[] = {
		{"stored, CRC off", {"s.bin", repeat("0123456789", 50), 0}},
		{"deflated, stream broken", {"d.txt", repeat("the quick brown fox ", 400)}},
	};
	for (const damage_case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const std::string path = dir / "damaged.zip";
		make_zip(path, {c.e, {"fine.txt", "fine"}});
		std::string bytes = read_text(path);
		const size_t at = first_data_offset(bytes);
		// XOR with a non-zero value is certain to change the byte. Both bytes lie in the first
		// entry's data, so the headers, the directory and "fine.txt" stay intact.
		bytes[at + 5] ^= 0x55;
		bytes[at + 6] ^= 0x3C;
		write_text(path, bytes);

		UTL_zip_archive_unshared zip(path);
		unsigned char* buffer = nullptr;
		EXPECT_EQ(zip.read_file_into_buffer(c.e.name, &buffer), 0u);
		// Unlike an empty entry, a damaged one leaves no buffer behind, so the caller has nothing
		// to free.
		EXPECT_EQ(buffer, nullptr);
		EXPECT_EQ(read_entry(zip, "fine.txt"), "fine");	// the rest of the archive still reads
	}
}

TEST(ZipArchive, OpeningFailuresRaiseIntZero)
{
	temp_dir dir;
	write_text(dir / "text.zip", "this is not a zip archive at all, just some text");
	// An archive without entries is well formed but has no first entry to go to; it is expected to
	// fail like a missing file.
	make_zip(dir / "empty.zip", {});
	EXPECT_EQ(open_failure(dir / "missing.zip"), 0);
	EXPECT_EQ(open_failure(dir / "text.zip"), 0);
	EXPECT_EQ(open_failure(dir / "empty.zip"), 0);

	// An entry that cannot be opened (its local header names an unknown method) is logged.
	make_zip(dir / "method.zip", {{"a.txt", "alpha"}});
	std::string bytes = read_text(dir / "method.zip");
	// Offset 8 of the local header is the low byte of the compression method. The central
	// directory keeps the real method, so the archive still opens and the trouble shows only when
	// the entry itself is opened.
	bytes[8] = 99;
	write_text(dir / "method.zip", bytes);
	skv_test::log_capture log;
	EXPECT_EQ(open_failure(dir / "method.zip"), 0);
	EXPECT_EQ(log.count("E/JUNK: Error caching Zip file: " + dir / "method.zip" + "!"), 1) << log.text();
}

TEST(ZipArchive, AdoptsAnOpenHandle)
{
	temp_dir dir;
	make_zip(dir / "h.zip", {{"one", "1"}, {"two", "22"}});
	UTL_zip_archive_unshared zip(unzOpen((dir / "h.zip").c_str()), "handle");
	EXPECT_EQ(zip.count_files(), 2);
	EXPECT_EQ(read_entry(zip, "two"), "22");

	// A null handle gives an empty archive and no exception, whereas a path that can't be opened
	// throws.
	UTL_zip_archive_unshared none(nullptr, "none");
	EXPECT_EQ(none.count_files(), 0);
	EXPECT_FALSE(none.file_exists("one", nullptr));
}

TEST(ZipArchiveYmap, ServesACopyOfTheView)
{
	temp_dir dir;
	make_zip(dir / "s.zip", {{"shaders/blur.spv", "SPIRV-blur"}, {"shaders/minify.spv", "SPIRV-minify"}});
	std::unique_ptr<UTL_zip_archive_ymap> zip;
	{
		// The inner block ends the view's life before the archive is read, so a read that still
		// went to the view's memory would be using a dead object.
		ymap_class view(dir / "s.zip", 0, 0);
		zip = std::make_unique<UTL_zip_archive_ymap>(&view);
		EXPECT_EQ(zip->name(), dir / "s.zip");
	}
	// The view is gone; the archive reads from its own copy.
	EXPECT_EQ(zip->count_files(), 2);
	EXPECT_EQ(read_entry(*zip, "shaders/minify.spv"), "SPIRV-minify");

	// The end-of-central-directory record of an archive without comment is the last 22 bytes.
	zlib_filefunc_def& f = zip->file_functions();
	// The offset type is unsigned, so -22 wraps round, and adding it to the size lands 22 bytes
	// before the end. The callbacks take the opaque pointer as the stream too.
	EXPECT_EQ(f.zseek_file(f.opaque, f.opaque, (uLong)-22, ZLIB_FILEFUNC_SEEK_END), 0);
	EXPECT_EQ((uint64_t)f.ztell_file(f.opaque, f.opaque), zip->size() - 22);
	char eocd[32];
	// 32 bytes are asked for and 22 are left: the read is cut short and stops at the end, which is
	// why the next one gives 0.
	EXPECT_EQ(f.zread_file(f.opaque, f.opaque, eocd, sizeof eocd), 22u);
	EXPECT_EQ(std::memcmp(eocd, "PK\x05\x06", 4), 0);
	EXPECT_EQ(f.zread_file(f.opaque, f.opaque, eocd, 4), 0u);
	f.zseek_file(f.opaque, f.opaque, 4, 9);	// unknown origin: stays
	EXPECT_EQ(zip->position(), zip->size());
}

TEST(ZipArchiveYmap, RefusesMissingAndForeignBytes)
{
	// Building a view of a missing file doesn't throw; the int comes from the archive's
	// constructor.
	temp_dir dir;
	write_text(dir / "junk.bin", std::string(100, 'j'));
	ymap_class missing(dir / "missing.zip", 0, 0);
	ymap_class junk(dir / "junk.bin", 0, 0);
	EXPECT_THROW(UTL_zip_archive_ymap{&missing}, int);
	EXPECT_THROW(UTL_zip_archive_ymap{&junk}, int);
}

TEST(ZipArchiveYmapDeathTest, WritingIsNotSupported)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	temp_dir dir;
	make_zip(dir / "w.zip", {{"a", "a"}});
	ymap_class view(dir / "w.zip", 0, 0);
	UTL_zip_archive_ymap zip(&view);
	zlib_filefunc_def& f = zip.file_functions();
	// The alert sink is set inside the statement because that part runs in the child process, and
	// EXPECT_DEATH matches its pattern against what the child prints to stderr.
	EXPECT_DEATH(
		{
			MACIBM_set_alert_sink([](const MACIBM_alert_record& r) { std::fprintf(stderr, "%s\n", r.text[1].c_str()); });
			f.zwrite_file(f.opaque, f.opaque, "x", 1);
		},
		"Writing to UTL_zip_archive_ymap is not supported!");
}

// A zip in memory whose reads start failing on request: reads at or past `fail_from`, or below
// `fail_below`, return nothing once `broken` is set.
struct faulty_zip_bytes
{
	std::string bytes;
	// The one cursor for all callbacks: zopen_file hands back the object itself as the stream, so
	// handles opened on the same object would share it.
	uint64_t position = 0;
	bool broken = false;
	uint64_t fail_from = UINT64_MAX;
	uint64_t fail_below = 0;
	// Reads that start exactly at `fail_at` fail once `reads_before_failing` of them went through.
	uint64_t fail_at = UINT64_MAX;
	int reads_before_failing = 0;
	zlib_filefunc_def funcs{};

	explicit faulty_zip_bytes(std::string b) : bytes(std::move(b))
	{
		funcs.zopen_file = [](voidpf opaque, const char*, int) -> voidpf { return opaque; };
		funcs.zread_file = [](voidpf opaque, voidpf, void* buf, uLong size) -> uLong {
			auto* z = (faulty_zip_bytes*)opaque;
			// The two ranges count only once broken is set, so an archive can open and cache its
			// entries first. With both at their defaults nothing fails.
			if (z->broken && (z->position >= z->fail_from || z->position < z->fail_below))
				return 0;
			// The counter goes down only for reads starting exactly at fail_at, whatever broken
			// says. From 2, the first two such reads pass (2 to 1, 1 to 0) and the third returns
			// nothing.
			if (z->position == z->fail_at && z->reads_before_failing-- <= 0)
				return 0;
			// The check of position against the size comes before the subtraction, which would
			// otherwise wrap to a huge count after a seek past the end.
			uLong n = (uLong)std::min<uint64_t>(size, z->position < z->bytes.size() ? z->bytes.size() - z->position : 0);
			std::memcpy(buf, z->bytes.data() + z->position, n);
			z->position += n;
			return n;
		};
		funcs.zwrite_file = [](voidpf, voidpf, const void*, uLong) -> uLong { return 0; };
		funcs.ztell_file = [](voidpf opaque, voidpf) -> long { return (long)((faulty_zip_bytes*)opaque)->position; };
		funcs.zseek_file = [](voidpf opaque, voidpf, uLong offset, int origin) -> long {
			auto* z = (faulty_zip_bytes*)opaque;
			// An origin that is neither SET nor CUR counts from the end. Seeks report success in
			// all cases, so failures can only come from reads.
			z->position = origin == ZLIB_FILEFUNC_SEEK_SET ? offset
				: origin == ZLIB_FILEFUNC_SEEK_CUR		   ? z->position + offset
														   : z->bytes.size() + offset;
			return 0;
		};
		// The bytes belong to this object, so closing the handle releases nothing.
		funcs.zclose_file = [](voidpf, voidpf) -> int { return 0; };
		funcs.zerror_file = [](voidpf, voidpf) -> int { return 0; };
		// The callbacks find their data through this pointer. The object must therefore stay at
		// its address, and outlive the archive that reads from it; a copy would still point to the
		// original.
		funcs.opaque = this;
	}

	uint32_t u32(size_t at) const
	{
		uint32_t v = 0;
		// Starts at the highest byte: 78 56 34 12 in the file becomes 0x12345678.
		for (int i = 3; i >= 0; --i)
			v = v << 8 | (unsigned char)bytes[at + i];
		return v;
	}
	uint32_t u16(size_t at) const { return (unsigned char)bytes[at] | (unsigned)(unsigned char)bytes[at + 1] << 8; }
	// The central directory's start, from the end record (an archive without comment).
	uint64_t directory() const { return u32(bytes.size() - 22 + 16); }
	// The second central-directory record's start.
	uint64_t second_record() const
	{
		// A directory record has 46 fixed bytes, then name, extra field and comment, whose lengths
		// are at offsets 28, 30 and 32. For the name "a" alone the second record starts at d + 47.
		const uint64_t d = directory();
		return d + 46 + u16(d + 28) + u16(d + 30) + u16(d + 32);
	}
};

TEST(ZipArchiveDeathTest, ReadChecksNameTheirCallAndPlace)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	temp_dir dir;
	make_zip(dir / "p.zip", {{"a", "alpha"}, {"b", "beta"}});
	const std::string bytes = read_text(dir / "p.zip");

	struct check_case
	{
		const char* broken_reads; // which reads fail once the entries are cached
		const char* expected;
	};
	// The patterns hold the source line of each check, so moving those checks in UTL_zip_archive
	// means changing the numbers here. The parentheses are escaped because these are regular
	// expressions.
	const check_case cases[] = {
		{"all", "core/files/UTL_zip_archive:144 unzGoToFirstFile\\(m_unz_file\\) == UNZ_OK"},
		{"second record", "core/files/UTL_zip_archive:145 unzGoToFilePos\\(m_unz_file, &pos\\) == UNZ_OK"},
		{"entry data", "core/files/UTL_zip_archive:146 unzOpenCurrentFile\\(m_unz_file\\) == UNZ_OK"},
	};
	for (const check_case& c : cases)
	{
		faulty_zip_bytes z(bytes);
		UTL_zip_archive_unshared zip(unzOpen2("", &z.funcs), "faulty");
		// This read must succeed first: it shows that the entries are cached and the handle works.
		// "b" is the second entry, so going to the first entry and going to the wanted one read
		// different records.
		ASSERT_EQ(read_entry(zip, "b"), "beta");
		z.broken = true;
		// Each range lets the earlier steps pass. Failing from the second record on leaves the
		// first record readable, and failing below the directory leaves both records readable but
		// not the local headers.
		if (std::string(c.broken_reads) == "all")
			z.fail_from = 0;
		else if (std::string(c.broken_reads) == "second record")
			z.fail_from = z.second_record();
		else
			z.fail_below = z.directory();
		EXPECT_DEATH(
			{
				MACIBM_set_alert_sink([](const MACIBM_alert_record& r) {
					std::fprintf(stderr, "%s:%d %s\n", r.file.c_str(), r.line, r.text[1].c_str());
				});
				unsigned char* out = nullptr;
				zip.read_file_into_buffer("b", &out);
			},
			c.expected)
			<< c.broken_reads;
	}
}

// An entry that was found and opened but whose directory record no longer reads back.
TEST(ZipArchiveDeathTest, CachingChecksTheEntryRecord)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	temp_dir dir;
	make_zip(dir / "p.zip", {{"a", "alpha"}});
	faulty_zip_bytes z(read_text(dir / "p.zip"));
	z.fail_at = z.directory();
	z.reads_before_failing = 2; // opening the archive and going to its first entry read the record
	// The archive is built inside the statement because the constructor itself is what dies.
	EXPECT_DEATH(
		{
			MACIBM_set_alert_sink([](const MACIBM_alert_record& r) {
				std::fprintf(stderr, "%s:%d %s\n", r.file.c_str(), r.line, r.text[1].c_str());
			});
			UTL_zip_archive_unshared zip(unzOpen2("", &z.funcs), "faulty");
		},
		"core/files/UTL_zip_archive:59 unzGetCurrentFileInfo\\(m_unz_file");
}

// ---- Shared archive assets ----

namespace {

// Waits until the asset's loading has ended; returns its status.
int wait_loaded(UTL_zip_archive* zip)
{
	// Atomic because the continuation may run on another thread. It holds a reference to this
	// local, so the function must not return before it has run. If loading never ends, this waits
	// forever.
	std::atomic<bool> done{false};
	zip->loaded_signal().add_continuation(UTL_make_continuation(ctx_inline, [&] { done = true; }));
	while (!done)
		sched_yield();
	return zip->status();
}

// Runs the registered "15UTL_zip_archive dump" once; returns what it printed.
std::string run_dump()
{
	for (const command_info_t& c : CLI_command_list())
		if (c.words == std::vector<std::string>{"15UTL_zip_archive", "dump"})
		{
			CLI_output_mem out;
			for (auto& command : c.factory->build(&out, c.words))
			{
				// A single frame has to finish the dump; retire then returning true confirms it.
				command->per_frame();
				EXPECT_TRUE(command->retire());
			}
			return out.str();
		}
	// The empty string returned below is also what a dump of no assets gives, so an unregistered
	// command must be reported here.
	ADD_FAILURE() << "dump command not registered";
	return "";
}

size_t registered()
{
	// Other threads may be adding or removing assets, so the size is read under the lock that
	// guards the table.
	StLocker guard(&UTL_zip_archive::s_lock);
	return UTL_zip_archive::s_assets.size();
}

} // namespace

TEST(ZipArchiveAsset, LoadsOnThePoolAndIsSharedByPath)
{
	skv_test::frame_loop loop(2, 1);
	UTL_zip_archive::init();
	EXPECT_EQ(run_dump(), "");

	temp_dir dir;
	const std::string path = dir / "assets.zip";
	make_zip(path, {{"a.txt", "alpha"}, {"b.txt", "beta"}});

	UTL_zip_archive* zip = UTL_zip_archive::find_or_create(path);
	ASSERT_EQ(wait_loaded(zip), UTL_zip_archive::status_loaded);
	EXPECT_EQ(zip->count_files(), 2);
	EXPECT_EQ(zip->get_nth_file_path(1), "b.txt");
	EXPECT_TRUE(zip->file_exists("a.txt", nullptr));
	unsigned char* buffer = nullptr;
	ASSERT_EQ(zip->read_file_into_buffer("b.txt", &buffer), 4u);
	EXPECT_EQ(std::string((char*)buffer, 4), "beta");
	std::free(buffer);

	// With the pool idle, loading can't still hold a reference, and the count of 2 below is one
	// for each find_or_create call.
	ASSERT_TRUE(skv_test::frame_loop::wait_pool_idle());
	EXPECT_EQ(UTL_zip_archive::find_or_create(path), zip);
	EXPECT_EQ(zip->ref_count(), 2);
	EXPECT_EQ(run_dump(), "2 " + path + "\n");

	// A late waiter runs at once.
	EXPECT_EQ(wait_loaded(zip), UTL_zip_archive::status_loaded);

	// The first release leaves one reference and the asset registered; the second drops the last
	// one and takes it out of the table, so zip must not be used after it.
	zip->release();
	EXPECT_EQ(registered(), 1u);
	zip->release();
	EXPECT_EQ(registered(), 0u);
	EXPECT_EQ(run_dump(), "");
}

TEST(ZipArchiveAsset, ViewReadsAnEntryOrElseTheFileSystem)
{
	skv_test::frame_loop loop(1, 1);
	temp_dir dir;
	const std::string path = dir / "view.zip";
	const std::string loose = dir / "loose.txt";
	make_zip(path, {{"a.txt", "alpha"}, {"empty.txt", ""}});
	write_text(loose, "loose");
	UTL_zip_archive* zip = UTL_zip_archive::find_or_create(path);
	ASSERT_EQ(wait_loaded(zip), UTL_zip_archive::status_loaded);

	ymap_class view(loose, 0, 0);
	// Set to a non-zero value so that the check below can see retry reset it.
	view.byte_swap = 1;
	ASSERT_NE(view.retry("a.txt", zip), nullptr);
	EXPECT_EQ(std::string((const char*)view.begin, (size_t)(view.end - view.begin)), "alpha");
	EXPECT_EQ(view.cursor, view.begin);
	EXPECT_EQ(view.path, path + "/a.txt");
	EXPECT_EQ(view.byte_swap, 0);

	// A name the archive lacks, or no archive, is read from the file system.
	for (UTL_zip_archive* archive : {zip, (UTL_zip_archive*)nullptr})
	{
		// The cast in the list above gives both elements one type, which the braces need to form a
		// list. Each round replaces whatever the view held before.
		ASSERT_NE(view.retry(loose, archive), nullptr);
		EXPECT_EQ(std::string((const char*)view.begin, (size_t)(view.end - view.begin)), "loose");
		EXPECT_EQ(view.path, loose);
	}
	// So is an empty entry (whose buffer is not kept); here nothing of that name exists.
	EXPECT_EQ(view.retry("empty.txt", zip), nullptr);
	EXPECT_FALSE(view.exists());

	zip->release();
	ASSERT_TRUE(skv_test::frame_loop::wait_pool_idle());
}

TEST(ZipArchiveAsset, FailedLoadSignalsAndUnregisters)
{
	skv_test::frame_loop loop(1, 1);
	temp_dir dir;
	write_text(dir / "junk.zip", "not a zip");
	for (const std::string& path : {dir / "missing.zip", dir / "junk.zip"})
	{
		UTL_zip_archive* zip = UTL_zip_archive::find_or_create(path);
		EXPECT_EQ(wait_loaded(zip), UTL_zip_archive::status_failed);
		// A failed asset can still be asked questions until it is released; it just has no
		// entries.
		EXPECT_EQ(zip->count_files(), 0);
		zip->release();
	}
	ASSERT_TRUE(skv_test::frame_loop::wait_pool_idle());
	EXPECT_EQ(registered(), 0u);

	// An asset without a path is never registered; its last reference frees it all the same.
	UTL_zip_archive* unnamed = new UTL_zip_archive("");
	// The constructor hands the creator a reference, so the object is given up with release and
	// not with delete.
	EXPECT_EQ(wait_loaded(unnamed), UTL_zip_archive::status_failed);
	unsigned char* buffer = nullptr;
	EXPECT_EQ(unnamed->read_file_into_buffer("x", &buffer), 0u);
	EXPECT_EQ(buffer, nullptr);
	EXPECT_EQ(registered(), 0u);
	unnamed->release();
	ASSERT_TRUE(skv_test::frame_loop::wait_pool_idle());
}

TEST(ZipArchiveAsset, LookupsRacingTheLastReleaseNeverReviveADyingAsset)
{
	skv_test::frame_loop loop(2, 1);
	temp_dir dir;
	const std::string path = dir / "race.zip";
	make_zip(path, {{"x", "x"}});

	std::vector<std::thread> threads;
	// Four threads make 400 lookups and releases of one path, so the count often falls to zero
	// while another thread is looking the same path up.
	for (int t = 0; t < 4; ++t)
		threads.emplace_back([&] {
			for (int i = 0; i < 100; ++i)
			{
				UTL_zip_archive* zip = UTL_zip_archive::find_or_create(path);
				// Rounds 0, 10, up to 90 wait for the load and use the archive. The others release
				// at once, possibly while loading still runs.
				if (i % 10 == 0 && wait_loaded(zip) == UTL_zip_archive::status_loaded)
				{
					EXPECT_TRUE(zip->file_exists("x", nullptr));
				}
				zip->release();
			}
		});
	for (auto& t : threads)
		t.join();
	// Loads may outlast the joined threads, so the pool has to be idle before the table can be
	// expected to be empty.
	ASSERT_TRUE(skv_test::frame_loop::wait_pool_idle());
	EXPECT_EQ(registered(), 0u);
}
