/*
 * Tests the local stages of the installer, which read a package from disc, unpack and check it,
 * and write its files into the install folder. A package travels as one item from queue to queue;
 * its slots are indexes into the manifest in sim_info, and errors travel inside the item, either
 * for the whole package or for one file. Most tests call process on a single stage directly, and
 * the last fixture test connects the three through their queues. The fixtures share the globals
 * sim_info and dest_dir_path, which are set up before a stage is used and cleared after it is
 * gone.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include <minizip/unzip.h>
#include <minizip/zip.h>

#include "http_test_util.h"
#include "kit/temp_dir.h"

#include "core/installer/ins_paths.h"
#include "core/files/FILE_compress.h"
#include "core/installer/ins_decompressor.h"
#include "core/installer/ins_dvd_reader.h"
#include "core/installer/ins_hd_writer.h"
#include "core/installer/sim_info.h"
#include "core/types/md5.h"

namespace {

namespace fs = std::filesystem;
using byte_buffer = std::vector<unsigned char>;

// The Unix mode of a symbolic link: the file type 0120000 with permissions 0777.
constexpr uint16_t k_link_mode = 0120777;
// The DOS format packs the year since 1980, month, day, hour, minute and half the seconds. So 41
// is 2021, and 13 stands for 26 seconds; odd seconds cannot be expressed.
constexpr uint32_t k_dos_2021 = (41u << 25) | (3u << 21) | (14u << 16) | (15u << 11) | (9u << 5) | 13u; // 2021-03-14 15:09:26

byte_buffer to_bytes(const std::string& s) { return byte_buffer(s.begin(), s.end()); }
std::string to_string(const byte_buffer& b) { return std::string(b.begin(), b.end()); }

// One zip entry to build. The defaults make a deflated regular file with permissions 0644; for a
// link the data is the text of its target.
struct member
{
	std::string name;
	std::string data;
	uint32_t mode = 0100644;
	uint32_t dos_date = k_dos_2021;
	uint64_t declared_size = 0; // stored raw, claiming this uncompressed size, when not 0
	bool stored = false;
};

// A zip built with minizip's writer, returned as bytes.
byte_buffer make_stage_zip(const std::vector<member>& members)
{
	skv_test::temp_dir dir;
	const std::string path = dir / "p.zip";
	zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
	EXPECT_NE(zf, nullptr);
	for (const member& m : members)
	{
		zip_fileinfo zi{};
		zi.dosDate = m.dos_date;
		// Unix permissions and file type sit in the upper 16 bits of the external attributes.
		zi.external_fa = (uLong)m.mode << 16;
		const bool raw = m.declared_size != 0;
		// Raw mode writes the bytes untouched with method 0, so minizip does not work out the
		// uncompressed size itself but takes it from the closing call.
		EXPECT_EQ(zipOpenNewFileInZip2(zf, m.name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr,
					  raw || m.stored ? 0 : Z_DEFLATED, raw || m.stored ? 0 : 6, raw ? 1 : 0),
			ZIP_OK);
		EXPECT_EQ(zipWriteInFileInZip(zf, m.data.data(), (unsigned)m.data.size()), ZIP_OK);
		// This is how an entry can hold 5 bytes and claim 3000000000. The CRC given for such an
		// entry is 0.
		if (raw)
			EXPECT_EQ(zipCloseFileInZipRaw64(zf, m.declared_size, 0), ZIP_OK);
		else
			EXPECT_EQ(zipCloseFileInZip(zf), ZIP_OK);
	}
	EXPECT_EQ(zipClose(zf, nullptr), ZIP_OK);
	// The file is read after zipClose, which writes the central directory; read earlier it would
	// be no complete archive.
	std::ifstream in(path, std::ios::binary);
	return byte_buffer(std::istreambuf_iterator<char>(in), {});
}

// One line of the manifest to build. The packaging is 64 unless a test says otherwise; the tests
// use 192 for files that share a package and 0 for a file that comes without a zip.
struct manifest_file
{
	std::string path;
	std::string content; // what the manifest's signature is of
	int packaging = 64;
};

// Owns the global install record and the install folder for one test.
class stage_test : public testing::Test
{
protected:
	void SetUp() override
	{
		// Two sibling folders: install is where the stages may write, outside is where the tests
		// try to lead them.
		fs::create_directories(m_dir / "install");
		fs::create_directories(m_dir / "outside");
		m_old_dest = dest_dir_path;
		dest_dir_path = m_dir / "install/";
		sim_info.clear();
		sim_info.selected_build = -1;
	}
	// A derived fixture has to destroy its stage before it calls this, because the stages work
	// with the globals that are reset here.
	void TearDown() override
	{
		sim_info.clear();
		dest_dir_path = m_old_dest;
	}

	void set_manifest(const std::vector<manifest_file>& files)
	{
		sim_info.file_list.clear();
		for (const manifest_file& f : files)
		{
			// NONE as the present signature marks the file as not installed, so a match seen later
			// must have been set by the writer.
			file_version_struct v;
			v.path = f.path;
			v.sig_want = md5_it(f.content);
			v.sig_have = "NONE";
			v.packaging = f.packaging;
			// The size counts 4 for each started block of 4096 bytes: 5 bytes give 4, 4097 bytes
			// give 8 and no bytes give 0.
			v.disk_size = (double)((f.content.size() + 4095) / 4096 * 4);
			file_history_struct h;
			h.versions.push_back(v);
			// The position in this list is the slot number that the tests put into items, so
			// files[0] of a manifest is slot 0.
			sim_info.file_list.push_back(h);
		}
	}
	file_version_struct& version(int i) { return sim_info.nth_file_selected(i); }

	std::string install(const std::string& rel) const { return m_dir / ("install/" + rel); }
	// Everything below the outside folder, to prove nothing landed there.
	std::vector<std::string> outside_listing() const
	{
		std::vector<std::string> out;
		// The iterator does not follow links to folders, so the list holds what really lies in
		// this folder.
		for (const auto& e : fs::recursive_directory_iterator(m_dir / "outside"))
			out.push_back(e.path().string());
		return out;
	}

	skv_test::temp_dir m_dir;
	std::string m_old_dest;
};

// ---- Decompressor ----

class decompressor_test : public stage_test
{
protected:
	// Runs one item through the stage on the calling thread. The fixture owns the result, so the
	// returned pointer is valid until the next run, which frees it.
	ins_decoded_file* run(byte_buffer data, std::vector<int> slots)
	{
		auto* item = new ins_encoded_file;
		item->data = std::move(data);
		item->slots = std::move(slots);
		item->path = "http://127.0.0.1/pkg.zip";
		ins_decoded_file* out = nullptr;
		EXPECT_EQ(m_stage->process(item, out), 0.0f);
		m_out.reset(out);
		return out;
	}
	void TearDown() override
	{
		// Stages print to standard output; capturing it while the stage is destroyed keeps that
		// text out of the test report.
		testing::internal::CaptureStdout();
		m_stage.reset();
		testing::internal::GetCapturedStdout();
		stage_test::TearDown();
	}

	// The stage gets pointers to both queues. They are declared before it so that they are built
	// first and destroyed last.
	ins_encoded_fifo m_in{4};
	ins_decoded_fifo m_outs{4};
	std::unique_ptr<ins_decompressor> m_stage = std::make_unique<ins_decompressor>(&m_in, &m_outs);
	std::unique_ptr<ins_decoded_file> m_out;
};

TEST_F(decompressor_test, wanted_files_are_found_by_bare_name_and_a_listed_file_the_zip_lacks_is_corrupt)
{
	set_manifest({{"Resources/a.txt", "alpha", 192}, {"Resources/b.txt", "beta", 192}});
	// Three entries for two slots: c.txt belongs to no slot and is skipped, and the entry for
	// b.txt carries its folder, so slot 1 finds nothing under the bare name.
	const ins_decoded_file* d = run(make_stage_zip({{"a.txt", "alpha", 0100755, k_dos_2021},
										 {"c.txt", "from another package"},
										 {"Resources/b.txt", "beta"}}), // a stored folder never matches
		{0, 1});

	EXPECT_TRUE(d->err.ok());
	ASSERT_EQ(d->files.size(), 2u);
	EXPECT_EQ(d->files[0].index, 0);
	EXPECT_TRUE(d->files[0].err.ok());
	EXPECT_EQ(to_string(d->files[0].data), "alpha");
	// The mode arrives with its file type bits, which the writer later needs to tell a link from a
	// file.
	EXPECT_EQ(d->files[0].mode, 0100755);
	EXPECT_EQ(d->files[0].dos_date, k_dos_2021);

	EXPECT_EQ(d->files[1].index, 1);
	// A listed file that the archive lacks still gets its entry, with the error in it, while the
	// package itself stays ok.
	EXPECT_EQ(d->files[1].err.code, err_code_t(err_domain_own, 20016));
	EXPECT_EQ(d->files[1].err.subject, "Resources/b.txt");
	EXPECT_EQ(d->files[1].err.subsys, ins_subsys_decompress);
	EXPECT_TRUE(d->files[1].data.empty());
}

TEST_F(decompressor_test, a_checksum_mismatch_fails_that_file_alone)
{
	set_manifest({{"x/a.bin", "original", 192}, {"x/b.bin", "sibling", 192}});
	const ins_decoded_file* d = run(make_stage_zip({{"a.bin", "altered"}, {"b.bin", "sibling"}}), {0, 1});
	EXPECT_TRUE(d->err.ok());
	ASSERT_EQ(d->files.size(), 2u);
	EXPECT_EQ(d->files[0].err.code, err_code_t(err_domain_own, 20016));
	// After a mismatch the subject is the path followed by the checksum of the data that was
	// found. For a file that is not in the archive the subject is the path alone.
	EXPECT_EQ(d->files[0].err.subject, "x/a.bin-" + md5_it("altered"));
	EXPECT_FALSE(d->files[0].err.src_file.empty());
	EXPECT_TRUE(d->files[0].data.empty());
	EXPECT_TRUE(d->files[1].err.ok());
	EXPECT_EQ(to_string(d->files[1].data), "sibling");
}

TEST_F(decompressor_test, archive_failures_become_the_package_error_with_the_raw_blob_logged)
{
	set_manifest({{"a.txt", "payload text, stored so that it can be damaged"}});
	byte_buffer damaged = make_stage_zip({{"a.txt", "payload text, stored so that it can be damaged", 0100644, k_dos_2021, 0, true}});
	const std::string needle = "payload text";
	// The entry is stored, not deflated, so its text can be found in the archive. Flipping one bit
	// turns the first p into P: the length still fits, but the CRC does not.
	auto at = std::search(damaged.begin(), damaged.end(), needle.begin(), needle.end());
	ASSERT_NE(at, damaged.end());
	*at ^= 0x20;
	// The local header names a compression method nobody knows.
	byte_buffer unknown_method = make_stage_zip({{"a.txt", "payload text, stored so that it can be damaged"}});
	// Byte 8 of the local header holds the low byte of the compression method, after a signature
	// of 4 bytes and two fields of 2. The central directory keeps the real method, so the two no
	// longer agree.
	unknown_method[8] = 99;
	// Deflated data garbled in its middle.
	std::string long_text;
	// The text must be long enough for its deflated form to reach past the range garbled below.
	for (int i = 0; i < 300; ++i)
		long_text += "line " + std::to_string(i) + " of the payload\n";
	// The cases run after this line, so this manifest is in force for each of them. They expect
	// archive errors, not the 20016 that a readable file with the wrong content would give.
	set_manifest({{"a.txt", long_text}});
	byte_buffer garbled = make_stage_zip({{"a.txt", long_text}});
	// The local header takes 30 bytes and the name "a.txt" 5, so the data starts at 35 and this
	// range lies inside it. The headers stay intact and the fault shows up while inflating.
	for (size_t i = 60; i < 120; ++i)
		garbled[i] ^= 0x5A;

	struct
	{
		const char* what;
		byte_buffer data;
		err_code_t code;
		// The value is 2 when both the size and the checksum of the blob are logged, and 1 for an
		// empty blob, which gets the size line without a checksum.
		int log_lines;
	} cases[] = {
		{"not a zip", to_bytes("this is not a zip archive"), err_code_t(err_domain_own, 20001), 2},
		{"no bytes", byte_buffer(), err_code_t(err_domain_own, 20001), 1},
		{"CRC failure", damaged, err_code_t(err_domain_zip, UNZ_CRCERROR), 2},
		{"unknown method", unknown_method, err_code_t(err_domain_zip, UNZ_BADZIPFILE), 2},
		{"entry shorter than its size",
			make_stage_zip({{"a.txt", "payload text, stored so that it can be damaged", 0100644, k_dos_2021, 200}}),
			err_code_t(err_domain_own, 20002), 2},
		{"garbled deflated data", garbled, err_code_t(err_domain_zip, Z_DATA_ERROR), 2},
	};
	for (auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		http_test::log_capture log;
		const byte_buffer data = c.data;
		const ins_decoded_file* d = run(c.data, {0});
		EXPECT_EQ(d->err.code, c.code);
		EXPECT_EQ(d->err.subject, "http://127.0.0.1/pkg.zip");
		EXPECT_EQ(d->err.subsys, ins_subsys_decompress);
		// A package error must not leave partly unpacked data behind in an entry.
		for (const one_decoded_file& f : d->files)
			EXPECT_TRUE(f.data.empty());
		const std::string text = log.text();
		EXPECT_NE(text.find("http://127.0.0.1/pkg.zip: Original DL blob size: " + std::to_string(data.size())),
			std::string::npos)
			<< text;
		const std::string sum = "Raw file checksum: " + md5_it(to_string(data));
		EXPECT_EQ(text.find(sum) != std::string::npos, c.log_lines == 2) << text;
	}
}

TEST_F(decompressor_test, hostile_entries_are_corrupt_data_and_nothing_is_sized_from_their_headers)
{
	// The manifest expects 5 bytes under the bare name a.txt. The claimed size and the two names
	// with folders are treated like an archive without the file: the package is ok, and the slot
	// gets 20016.
	set_manifest({{"dir/a.txt", "small"}});
	struct
	{
		const char* what;
		std::vector<member> members;
	} cases[] = {
		{"declared size far beyond the manifest", {{"a.txt", "small", 0100644, k_dos_2021, 3000000000ull}}},
		{"name climbing out", {{"../a.txt", "small"}}},
		{"name with the manifest folder", {{"dir/a.txt", "small"}}},
		{"only other files", {{"b.txt", "small"}}},
	};
	for (auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		const ins_decoded_file* d = run(make_stage_zip(c.members), {0});
		EXPECT_TRUE(d->err.ok());
		ASSERT_EQ(d->files.size(), 1u);
		EXPECT_EQ(d->files[0].index, 0);
		EXPECT_EQ(d->files[0].err.code, err_code_t(err_domain_own, 20016));
		EXPECT_EQ(d->files[0].err.subject, "dir/a.txt");
		EXPECT_TRUE(d->files[0].data.empty());
	}
}

TEST_F(decompressor_test, a_plain_file_passes_through_with_mode_0644_and_the_current_time)
{
	// With packaging 0 the bytes are the file itself, and there is no zip entry to take a mode or
	// date from.
	set_manifest({{"readme.txt", "plain bytes", 0}});
	const time_t before = time(nullptr);
	const ins_decoded_file* d = run(to_bytes("plain bytes"), {0});
	ASSERT_EQ(d->files.size(), 1u);
	EXPECT_TRUE(d->files[0].err.ok());
	EXPECT_EQ(to_string(d->files[0].data), "plain bytes");
	EXPECT_EQ(d->files[0].mode, 0644);
	tm t{};
	ASSERT_EQ(dosdate_to_tm(d->files[0].dos_date, &t), 0);
	// DOS time has steps of 2 seconds, and the test itself takes time; the allowance of 62 covers
	// both.
	EXPECT_LE(std::abs(difftime(mktime(&t), before)), 62.0);
}

TEST_F(decompressor_test, an_item_with_an_error_passes_it_on_with_one_empty_entry_per_slot)
{
	set_manifest({{"a", "a"}, {"b", "b"}});
	// An item as an earlier stage hands it on after a failure: an error and slots, but no data.
	auto* item = new ins_encoded_file;
	item->slots = {0, 1};
	ins_make_error(item->err, err_code_t(err_domain_errno, ECANCELED), "somewhere", ins_subsys_net);
	item->retry_delay = 10.0f;
	item->retry_time = 123.5;
	item->retry_count = 2;
	item->essential = true;
	item->name = "pkg";
	http_test::log_capture log;
	ins_decoded_file* out = nullptr;
	m_stage->process(item, out);
	m_out.reset(out);

	EXPECT_EQ(out->err.code, err_code_t(err_domain_errno, ECANCELED));
	EXPECT_EQ(out->err.subject, "somewhere");
	EXPECT_EQ(out->err.subsys, ins_subsys_net);
	ASSERT_EQ(out->files.size(), 2u);
	EXPECT_EQ(out->files[1].index, 1);
	// The error sits on the package alone. The entries are there to keep the slots countable, and
	// their own errors stay ok.
	EXPECT_TRUE(out->files[1].err.ok());
	EXPECT_EQ(out->slots, (std::vector<int>{0, 1}));
	// The retry fields must come through unchanged, or a later stage could not tell how often and
	// when the package was tried.
	EXPECT_EQ(out->retry_delay, 10.0f);
	EXPECT_EQ(out->retry_time, 123.5);
	EXPECT_EQ(out->retry_count, 2);
	EXPECT_TRUE(out->essential);
	EXPECT_EQ(out->name, "pkg");
	// Passing on another stage's error adds nothing to the log.
	EXPECT_EQ(log.text(), "");
}

// ---- Disc reader ----

class dvd_reader_test : public stage_test
{
protected:
	// The fixture owns the result, as in the decompressor tests: a second run frees what the first
	// returned.
	ins_encoded_file* run(ins_req_file* request)
	{
		ins_encoded_file* out = nullptr;
		EXPECT_EQ(m_stage->process(request, out), 0.0f);
		m_out.reset(out);
		return out;
	}
	void TearDown() override
	{
		// The stage goes first, with its output captured, and then the base fixture clears the
		// globals.
		testing::internal::CaptureStdout();
		m_stage.reset();
		testing::internal::GetCapturedStdout();
		stage_test::TearDown();
	}
	ins_req_file* request(const std::string& path)
	{
		auto* r = new ins_req_file;
		r->path = path;
		// No manifest is set in these tests. The reader merely carries the slots along, so numbers
		// without a file behind them will do.
		r->slots = {3, 4};
		return r;
	}

	ins_req_fifo m_in{4};
	ins_encoded_fifo m_outs{4};
	std::unique_ptr<ins_dvd_reader> m_stage = std::make_unique<ins_dvd_reader>(&m_in, &m_outs);
	std::unique_ptr<ins_encoded_file> m_out;
};

TEST_F(dvd_reader_test, reads_whole_files_and_reports_a_missing_one)
{
	m_dir.write("disc/empty.zip", "");
	m_dir.write("disc/pkg.zip", "package bytes");
	ins_encoded_file* e = run(request(m_dir / "disc/pkg.zip"));
	EXPECT_TRUE(e->err.ok());
	EXPECT_EQ(to_string(e->data), "package bytes");
	EXPECT_EQ(e->path, m_dir / "disc/pkg.zip");
	EXPECT_EQ(e->slots, (std::vector<int>{3, 4}));

	e = run(request(m_dir / "disc/empty.zip"));
	// An empty file is a successful read with no data, which keeps it distinct from a missing
	// file.
	EXPECT_TRUE(e->err.ok());
	EXPECT_TRUE(e->data.empty());
	EXPECT_EQ(e->path, m_dir / "disc/empty.zip");

	http_test::log_capture log;
	e = run(request(m_dir / "disc/missing.zip"));
	EXPECT_EQ(e->err.code, err_code_t(err_domain_errno, ENOENT));
	EXPECT_EQ(e->err.subject, m_dir / "disc/missing.zip");
	EXPECT_EQ(e->err.subsys, ins_subsys_dvd);
	EXPECT_FALSE(e->err.src_file.empty());
	EXPECT_TRUE(e->data.empty());
	// On failure the path stays empty and the error's subject names the file instead. The slots
	// are still filled, so the failure can be assigned to its files.
	EXPECT_TRUE(e->path.empty());
	EXPECT_EQ(e->slots, (std::vector<int>{3, 4}));
	const std::string text = log.text();
	EXPECT_NE(text.find("E/DVD"), std::string::npos) << text;
	// The second number is ENOENT, which is 2.
	EXPECT_NE(text.find("Error reading DVD (4 - 2): "), std::string::npos) << text;
	EXPECT_NE(text.find("Reading file: " + m_dir / "disc/missing.zip"), std::string::npos) << text;
	EXPECT_NE(text.find("At: " + e->err.src_file + ":" + std::to_string(e->err.src_line)), std::string::npos) << text;
}

TEST_F(dvd_reader_test, after_cancel_every_request_is_a_quiet_cancelled_error_without_slots)
{
	m_dir.write("disc/pkg.zip", "package bytes");
	m_stage->cancel();
	// Cancelling a second time must do no harm.
	m_stage->cancel();
	http_test::log_capture log;
	ins_encoded_file* e = run(request(m_dir / "disc/pkg.zip"));
	EXPECT_EQ(e->err.code, err_code_t(err_domain_errno, ECANCELED));
	EXPECT_EQ(e->err.subject, m_dir / "disc/pkg.zip");
	EXPECT_EQ(e->err.subsys, ins_subsys_dvd);
	EXPECT_TRUE(e->data.empty());
	// Unlike after a read error, a cancelled request comes back without its slots and without a
	// line in the log. The file exists, so the error is due to the cancelling.
	EXPECT_TRUE(e->slots.empty());
	EXPECT_EQ(log.text(), "");
}

// ---- Disk writer ----

class writer_test : public stage_test
{
protected:
	// Builds a package item from its files, taking the slots from their indexes, and runs it
	// through the writer. The name and the retry count are set so that a test can see them arrive
	// in the result. The result lives until the next run.
	ins_file_result* run(std::vector<one_decoded_file> files, const ins_err& package_err = ins_err())
	{
		auto* item = new ins_decoded_file;
		item->err = package_err;
		for (const one_decoded_file& f : files)
			item->slots.push_back(f.index);
		item->files = std::move(files);
		item->name = "pkg";
		item->retry_count = 1;
		ins_file_result* out = nullptr;
		EXPECT_EQ(m_stage->process(item, out), 0.0f);
		m_out.reset(out);
		return out;
	}
	static one_decoded_file entry(int index, const std::string& data, uint16_t mode, uint32_t dos = k_dos_2021)
	{
		one_decoded_file f;
		f.index = index;
		f.data = to_bytes(data);
		f.mode = mode;
		f.dos_date = dos;
		return f;
	}
	void TearDown() override
	{
		testing::internal::CaptureStdout();
		m_stage.reset();
		testing::internal::GetCapturedStdout();
		stage_test::TearDown();
	}

	ins_decoded_fifo m_in{4};
	ins_result_fifo m_outs{4};
	std::unique_ptr<ins_hd_writer> m_stage = std::make_unique<ins_hd_writer>(&m_in, &m_outs);
	std::unique_ptr<ins_file_result> m_out;
};

// Converts through local time, so the expected file time holds in whatever time zone the test
// runs.
time_t dos_time(uint32_t dos)
{
	tm t{};
	dosdate_to_tm(dos, &t);
	return mktime(&t);
}

TEST_F(writer_test, files_get_their_bits_and_time_and_their_version_is_marked_matching)
{
	set_manifest({{"bin/tool", "#!/bin/sh\n"}, {"bin/data.txt", "data"}});
	fs::create_directories(install("bin"));
	// The mask can be read only by setting it, so it is changed for a moment and put straight
	// back.
	const mode_t mask = umask(022);
	umask(mask);

	// The second entry has mode 0, meaning that the archive gave no permissions. The file then
	// gets the usual ones for a new file: with a mask of 022, 0666 becomes 0644.
	ins_file_result* r = run({entry(0, "#!/bin/sh\n", 0100755), entry(1, "data", 0)});
	ASSERT_EQ(r->files.size(), 2u);
	EXPECT_TRUE(r->files[0].err.ok());
	EXPECT_TRUE(r->files[1].err.ok());
	EXPECT_EQ(r->name, "pkg");
	EXPECT_EQ(r->retry_count, 1);
	EXPECT_EQ(r->slots, (std::vector<int>{0, 1}));

	struct stat st;
	ASSERT_EQ(stat(install("bin/tool").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0755u);
	EXPECT_EQ(st.st_mtime, dos_time(k_dos_2021));
	ASSERT_EQ(stat(install("bin/data.txt").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 07777, 0666u & ~mask);
	EXPECT_EQ(st.st_mtime, dos_time(k_dos_2021));
	EXPECT_EQ(m_dir.read("install/bin/data.txt"), "data");
	for (int i : {0, 1})
	{
		// Writing a file also updates the manifest record: the present signature becomes the
		// wanted one and the match flag is set.
		EXPECT_EQ(version(i).sig_have, version(i).sig_want);
		EXPECT_EQ(version(i).sig_match, 1);
	}
}

TEST_F(writer_test, a_link_entry_replaces_a_file_and_only_the_link_gets_the_time)
{
	// The wanted signature of a link is that of its target text, here "libfoo.so.1", not of the
	// file it leads to.
	set_manifest({{"lib/libfoo.so", "libfoo.so.1"}, {"lib/libfoo.so.1", "code"}});
	m_dir.write("install/lib/libfoo.so", "an old regular file");
	m_dir.write("install/lib/libfoo.so.1", "code");
	struct stat before;
	ASSERT_EQ(stat(install("lib/libfoo.so.1").c_str(), &before), 0);

	ins_file_result* r = run({entry(0, "libfoo.so.1", k_link_mode)});
	ASSERT_EQ(r->files.size(), 1u);
	EXPECT_TRUE(r->files[0].err.ok()) << error_str(r->files[0].err.code);
	std::error_code ec;
	EXPECT_EQ(fs::read_symlink(install("lib/libfoo.so"), ec), "libfoo.so.1");
	struct stat st;
	// lstat looks at the link itself, while the stat below follows it to the target. Setting the
	// time through the link would change the library's time instead of the link's.
	ASSERT_EQ(lstat(install("lib/libfoo.so").c_str(), &st), 0);
	EXPECT_EQ(st.st_mtime, dos_time(k_dos_2021));
	ASSERT_EQ(stat(install("lib/libfoo.so.1").c_str(), &st), 0);
	EXPECT_EQ(st.st_mtime, before.st_mtime);
	EXPECT_EQ(st.st_mode, before.st_mode);
	EXPECT_EQ(version(0).sig_match, 1);

	// A folder with files in it where the link goes: the link cannot be made there, the folder
	// stays, and no temporary link is left beside it.
	set_manifest({{"lib/plugins", "libfoo.so.1"}});
	m_dir.write("install/lib/plugins/keep.txt", "kept");
	http_test::log_capture log;
	r = run({entry(0, "libfoo.so.1", k_link_mode)});
	ASSERT_EQ(r->files.size(), 1u);
	EXPECT_EQ(r->files[0].err.code, err_code_t(err_domain_errno, EEXIST)) << error_str(r->files[0].err.code);
	EXPECT_EQ(r->files[0].err.subject, install("lib/plugins"));
	EXPECT_EQ(m_dir.read("install/lib/plugins/keep.txt"), "kept");
	std::vector<std::string> names;
	for (const auto& e : fs::directory_iterator(install("lib")))
		names.push_back(e.path().filename().string());
	std::sort(names.begin(), names.end());
	// The complete list of names shows that no temporary link was left beside the folder.
	EXPECT_EQ(names, (std::vector<std::string>{"libfoo.so", "libfoo.so.1", "plugins"}));
	EXPECT_EQ(version(0).sig_match, 0);
	EXPECT_EQ(log.text(), "") << "a link that cannot be made is not logged";
}

TEST_F(writer_test, nothing_is_written_for_a_package_error_or_a_file_that_failed_its_check)
{
	set_manifest({{"a.txt", "a"}, {"b.txt", "b"}});
	ins_err failed;
	ins_make_error(failed, err_code_t(err_domain_own, 20001), "pkg.zip", ins_subsys_decompress);
	// The entry is good in itself, but the package error wins: the result has no files and repeats
	// the error.
	ins_file_result* r = run({entry(0, "a", 0100644)}, failed);
	EXPECT_TRUE(r->files.empty());
	EXPECT_EQ(r->err.code, err_code_t(err_domain_own, 20001));
	EXPECT_EQ(r->err.subject, "pkg.zip");

	one_decoded_file bad = entry(1, "", 0);
	ins_make_error(bad.err, err_code_t(err_domain_own, 20016), "b.txt-0123", ins_subsys_decompress);
	// An error on one file holds back that file alone; its sibling is written, and the error is
	// passed on with its subject unchanged.
	r = run({entry(0, "a", 0100644), bad});
	ASSERT_EQ(r->files.size(), 2u);
	EXPECT_TRUE(r->files[0].err.ok());
	EXPECT_EQ(r->files[1].err.code, err_code_t(err_domain_own, 20016));
	EXPECT_EQ(r->files[1].err.subject, "b.txt-0123");
	EXPECT_FALSE(fs::exists(install("b.txt")));
	EXPECT_EQ(version(1).sig_match, 0);
}

TEST_F(writer_test, a_missing_folder_is_an_errno_error_with_the_disk_lines_and_no_match)
{
	// The folder "nowhere" is not created here, and the writer does not create it either.
	set_manifest({{"nowhere/a.txt", "a"}, {"b.txt", "b"}});
	http_test::log_capture log;
	ins_file_result* r = run({entry(0, "a", 0100644), entry(1, "b", 0100644)});
	ASSERT_EQ(r->files.size(), 2u);
	const ins_err& e = r->files[0].err;
	EXPECT_EQ(e.code.domain(), (unsigned)err_domain_errno);
	EXPECT_EQ(e.code.number(), ENOENT);
	// Here the subject is the manifest path. A link that fails reports its full path instead.
	EXPECT_EQ(e.subject, "nowhere/a.txt");
	EXPECT_EQ(e.subsys, ins_subsys_disk);
	EXPECT_EQ(version(0).sig_have, "NONE");
	EXPECT_EQ(version(0).sig_match, 0);
	EXPECT_TRUE(r->files[1].err.ok()); // the rest of the package is still written
	const std::string text = log.text();
	EXPECT_NE(text.find("E/DSK"), std::string::npos) << text;
	EXPECT_NE(text.find("Error writing to disk (4 - 2): "), std::string::npos) << text;
	EXPECT_NE(text.find("Writing file: nowhere/a.txt"), std::string::npos) << text;
	EXPECT_NE(text.find("At: " + e.src_file + ":" + std::to_string(e.src_line)), std::string::npos) << text;

	// An install folder that is gone: every file fails the same way.
	dest_dir_path = m_dir / "gone/";
	r = run({entry(1, "b", 0100644)});
	ASSERT_EQ(r->files.size(), 1u);
	EXPECT_EQ(r->files[0].err.code, err_code_t(err_domain_errno, ENOENT));
	// The failed write must not have created the install folder as a side effect.
	EXPECT_FALSE(fs::exists(m_dir / "gone"));
}

TEST_F(writer_test, nothing_outside_the_install_folder_is_written_linked_or_touched)
{
	m_dir.write("outside/victim.txt", "precious");
	const std::string outside = m_dir / "outside";
	fs::create_directories(install("sub"));
	// Two links already lie in the install folder: a folder link that leads outside, and a file
	// link at the very place of a manifest file.
	fs::create_directory_symlink(outside, install("planted"));
	fs::create_symlink(outside + "/victim.txt", install("victim.txt"));
	struct stat victim_before;
	ASSERT_EQ(stat((outside + "/victim.txt").c_str(), &victim_before), 0);

	set_manifest({{"sub/esc", "../../outside"},
		{"sub/abs", outside},
		{"planted/evil.txt", "evil"},
		{"sub/esc/evil.txt", "evil"},
		{"victim.txt", "replacement"},
		{"../outside/escape.txt", "evil"}});
	// The order matters. The link sub/esc is refused first, so the file sub/esc/evil.txt then
	// finds no such folder and gets ENOENT. From sub, "../../outside" climbs past the install
	// folder to its sibling. A link within the path (planted) is refused, while a link at the
	// final name (victim.txt) is replaced.
	ins_file_result* r = run({entry(0, "../../outside", k_link_mode), entry(1, outside, k_link_mode),
		entry(2, "evil", 0100777), entry(3, "evil", 0100777), entry(4, "replacement", 0100600),
		entry(5, "evil", 0100644)});
	ASSERT_EQ(r->files.size(), 6u);
	EXPECT_EQ(r->files[0].err.code, err_code_t(err_domain_errno, EPERM));
	EXPECT_EQ(r->files[0].err.subject, install("sub/esc"));
	EXPECT_EQ(r->files[1].err.code, err_code_t(err_domain_errno, EPERM));
	EXPECT_EQ(r->files[2].err.code, err_code_t(err_domain_errno, EPERM));
	EXPECT_EQ(r->files[2].err.subject, "planted/evil.txt");
	EXPECT_EQ(r->files[3].err.code, err_code_t(err_domain_errno, ENOENT));
	EXPECT_TRUE(r->files[4].err.ok());
	EXPECT_EQ(r->files[5].err.code, err_code_t(err_domain_errno, EINVAL)); // a manifest path that climbs out

	// symlink_status looks at the link itself; a plain exists would report a dangling link as
	// absent.
	EXPECT_FALSE(fs::exists(fs::symlink_status(install("sub/esc"))));
	EXPECT_FALSE(fs::exists(fs::symlink_status(install("sub/abs"))));
	// One file in the outside folder means that nothing was added, and the checks below show that
	// its content, mode and time did not change.
	EXPECT_EQ(outside_listing(), std::vector<std::string>{outside + "/victim.txt"});
	EXPECT_EQ(m_dir.read("outside/victim.txt"), "precious");
	struct stat victim_after;
	ASSERT_EQ(stat((outside + "/victim.txt").c_str(), &victim_after), 0);
	EXPECT_EQ(victim_after.st_mode, victim_before.st_mode);
	EXPECT_EQ(victim_after.st_mtime, victim_before.st_mtime);
	// The planted link at the target was replaced by a regular file, not written through.
	EXPECT_FALSE(fs::is_symlink(install("victim.txt")));
	EXPECT_EQ(m_dir.read("install/victim.txt"), "replacement");
	for (int i : {0, 1, 2, 3})
		EXPECT_EQ(version(i).sig_match, 0);
}

TEST_F(writer_test, a_written_file_or_link_takes_the_leftovers_of_interrupted_writes_of_it_along)
{
	// The last manifest file has the very form of a leftover. Being listed protects it when the
	// files are written.
	set_manifest({{"data/beacons.txt", "beacons"}, {"data/current", "beacons.txt"}, {"data/routes.txt", "routes"},
		{"data/.beacons.txt.0000000000cc.tmp", "a manifest file of that form"}});
	// The form of a leftover is a dot, the target's name, a dot, 12 lower-case hex digits and
	// ".tmp". Two of these belong to beacons.txt and one to the link current, both of which are
	// written below.
	const std::vector<std::string> mine = {"data/.beacons.txt.0123456789ab.tmp", "data/.beacons.txt.00000000cafe.tmp",
		"data/.current.0000000000aa.tmp"};
	// Leftovers of a target not written now, and names that only look alike, stay.
	const std::vector<std::string> others = {"data/.routes.txt.0123456789ab.tmp", "data/.beacons.txt.tmp",
		"data/beacons.txt.0123456789ab.tmp", "data/.beacons.txt.0123456789AB.tmp", "data/.beacons.txt.0000000000cc.tmp"};
	for (const auto& rel : mine)
		m_dir.write("install/" + rel, "half written");
	for (const auto& rel : others)
		m_dir.write("install/" + rel, "kept");
	// A folder with a name of the right form, which must stay too.
	fs::create_directory(install("data/.beacons.txt.00000000f01d.tmp"));

	ins_file_result* r = run({entry(0, "beacons", 0100644), entry(1, "beacons.txt", k_link_mode)});
	ASSERT_EQ(r->files.size(), 2u);
	EXPECT_TRUE(r->files[0].err.ok());
	EXPECT_TRUE(r->files[1].err.ok());
	for (const auto& rel : mine)
		EXPECT_FALSE(fs::exists(fs::symlink_status(install(rel)))) << rel;
	for (const auto& rel : others)
		EXPECT_EQ(m_dir.read("install/" + rel), "kept") << rel;
	EXPECT_TRUE(fs::is_directory(install("data/.beacons.txt.00000000f01d.tmp")));
	EXPECT_EQ(m_dir.read("install/data/beacons.txt"), "beacons");
	EXPECT_EQ(fs::read_symlink(install("data/current")), "beacons.txt");
}

TEST(link_target, resolves_through_links_already_on_disk)
{
	skv_test::temp_dir dir;
	// The path is made canonical because the temp folder may itself lie behind a link, and then
	// resolved paths would not start with the root.
	const std::string root = fs::canonical(dir.path()).string() + "/root";
	fs::create_directories(root + "/sub/deep");
	fs::create_directories(dir.path() + "/away");
	fs::create_directory_symlink(fs::canonical(dir.path()).string() + "/away", root + "/sub/out");
	fs::create_directory_symlink("..", root + "/sub/deep/up"); // leads to sub
	fs::create_symlink("libx.so.1", root + "/sub/libx.so");		// dangling until libx.so.1 is written
	fs::create_symlink("../../away/none", root + "/sub/gone_out"); // dangling, and its text leads out
	struct
	{
		const char* target;
		bool inside;
	} cases[] = {
		{"a", true},
		{"../a", true},
		{"deep/../../a", true},
		{"libx.so", true},
		{"deep/up/a", true},
		{"./deep//a", true},
		{"gone_out/a", false},
		{"../..", false},
		{"../../root/a", false},
		{"/etc/passwd", false},
		{"", false},
		{"out/a", false},
		{"deep/up/../../a", false},
		{"deep/up/../..", false},
	};
	// Targets start at root/sub and are resolved step by step through real links. For
	// "deep/up/../..", deep/up leads to sub, the next step to the root and the last one above it,
	// so it is outside. Shortening the text alone would give sub, which is inside. A target that
	// leaves the root and comes back, "../../root/a", is refused as well.
	for (auto& c : cases)
		EXPECT_EQ(ins_link_target_inside(root, root + "/sub", c.target), c.inside) << c.target;
	// The length is given because the text has a zero byte in it: built from the pointer alone the
	// string would end after "a", a target that is inside.
	EXPECT_FALSE(ins_link_target_inside(root, root + "/sub", std::string("a\0/../../..", 11)));
}

// ---- The local stages together ----

TEST_F(stage_test, disc_packages_flow_through_reader_decompressor_and_writer)
{
	// The slots used below are positions in this list: 0 and 1 share a package, and the others
	// have one each.
	set_manifest({{"Resources/a.txt", "alpha", 192},
		{"Resources/b.txt", "beta", 192},
		{"Resources/link", "a.txt", 64},
		{"esc", "../outside", 64},
		{"esc/evil.txt", "evil", 64},
		{"big.bin", "big", 64},
		{"gone.txt", "gone", 64},
		{"sneaky.txt", "sneaky", 64}});
	fs::create_directories(install("Resources"));
	// Entries carry bare names although the manifest has them under Resources, since the
	// decompressor matches on the last part of the path.
	m_dir.write("disc/Resources.zip",
		to_string(make_stage_zip({{"a.txt", "alpha", 0100644}, {"b.txt", "beta", 0100600}})));
	m_dir.write("disc/Resources/link.zip", to_string(make_stage_zip({{"link", "a.txt", k_link_mode}})));
	m_dir.write("disc/esc.zip", to_string(make_stage_zip({{"esc", "../outside", k_link_mode}})));
	m_dir.write("disc/esc/evil.txt.zip", to_string(make_stage_zip({{"evil.txt", "evil"}})));
	m_dir.write("disc/big.bin.zip", to_string(make_stage_zip({{"big.bin", "big", 0100644, k_dos_2021, 3000000000ull}})));
	m_dir.write("disc/gone.txt.zip", to_string(make_stage_zip({{"other.txt", "gone"}})));
	m_dir.write("disc/sneaky.txt.zip", to_string(make_stage_zip({{"../sneaky.txt", "sneaky"}})));

	struct
	{
		std::string package;
		// The slot lists differ from package to package, which lets the results be told apart
		// further down. The missing package borrows slot 1 but has the list {1}, not {0, 1}.
		std::vector<int> slots;
	} packages[] = {{"Resources.zip", {0, 1}}, {"Resources/link.zip", {2}}, {"esc.zip", {3}},
		{"esc/evil.txt.zip", {4}}, {"big.bin.zip", {5}}, {"gone.txt.zip", {6}}, {"sneaky.txt.zip", {7}},
		{"missing.zip", {1}}};

	ins_req_fifo requests(400);
	ins_encoded_fifo encoded(400);
	ins_decoded_fifo decoded(32);
	ins_result_fifo results(32);
	// Capturing starts before the stages exist and ends after they are destroyed, so it takes in
	// whatever they print in between.
	testing::internal::CaptureStdout();
	{
		auto reader = std::make_unique<ins_dvd_reader>(&requests, &encoded);
		auto decompressor = std::make_unique<ins_decompressor>(&encoded, &decoded);
		auto writer = std::make_unique<ins_hd_writer>(&decoded, &results);
		for (auto& p : packages)
		{
			auto* req = new ins_req_file;
			req->path = m_dir / ("disc/" + p.package);
			req->slots = p.slots;
			// A wait of 0 is enough, since the queue has room for 400 and eight requests are
			// pushed.
			ASSERT_TRUE(requests.push(req, 0));
		}
		std::map<std::string, std::unique_ptr<ins_file_result>> by_package;
		// One result is awaited for each request, because failed packages come through the whole
		// chain too. The slots serve as the key, as the requests were given no names.
		for (size_t i = 0; i < std::size(packages); ++i)
		{
			ins_file_result* r = nullptr;
			ASSERT_TRUE(results.pop(r, 30000));
			std::string key;
			for (auto& p : packages)
				if (p.slots == r->slots)
					key = p.package;
			by_package[key].reset(r);
		}
		// The stages are stopped from the source to the end of the chain, after the last result
		// has been taken.
		reader.reset();
		decompressor.reset();
		writer.reset();

		// at throws when the entry is missing, so a result with too few files cannot go unnoticed.
		auto file_err = [&](const std::string& package, size_t i) { return by_package[package]->files.at(i).err; };
		EXPECT_TRUE(by_package["Resources.zip"]->err.ok());
		EXPECT_TRUE(file_err("Resources.zip", 0).ok());
		EXPECT_TRUE(file_err("Resources.zip", 1).ok());
		EXPECT_TRUE(file_err("Resources/link.zip", 0).ok());
		EXPECT_EQ(file_err("esc.zip", 0).code, err_code_t(err_domain_errno, EPERM));
		// The link esc was refused and no folder of that name exists, so the file has nowhere to
		// go.
		EXPECT_EQ(file_err("esc/evil.txt.zip", 0).code, err_code_t(err_domain_errno, ENOENT));
		EXPECT_EQ(file_err("big.bin.zip", 0).code, err_code_t(err_domain_own, 20016));
		EXPECT_EQ(file_err("gone.txt.zip", 0).code, err_code_t(err_domain_own, 20016));
		EXPECT_EQ(file_err("sneaky.txt.zip", 0).code, err_code_t(err_domain_own, 20016));
		EXPECT_EQ(by_package["missing.zip"]->err.code, err_code_t(err_domain_errno, ENOENT));
		// The reader's error passes the decompressor and reaches the writer as a package error,
		// which yields no file entries.
		EXPECT_TRUE(by_package["missing.zip"]->files.empty());
	}
	const std::string printed = testing::internal::GetCapturedStdout();
	for (const char* stage : {"DVD Read: ", "Decompress: ", "HDD Writer: "})
		EXPECT_NE(printed.find(stage), std::string::npos) << printed;

	EXPECT_EQ(m_dir.read("install/Resources/a.txt"), "alpha");
	// Reading through the link gives the content of a.txt, so the link leads to its neighbour.
	EXPECT_EQ(m_dir.read("install/Resources/link"), "alpha");
	struct stat st;
	ASSERT_EQ(stat(install("Resources/b.txt").c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0600u);
	EXPECT_TRUE(outside_listing().empty());
	// This is where "../sneaky.txt" would have landed, one level above the install folder.
	EXPECT_FALSE(fs::exists(m_dir / "sneaky.txt"));
	std::vector<std::string> installed;
	for (const auto& e : fs::recursive_directory_iterator(m_dir / "install"))
		installed.push_back(e.path().string().substr((m_dir / "install/").size()));
	std::sort(installed.begin(), installed.end());
	// The full listing proves more than single checks: a refused file, a temporary file or a stray
	// folder would show up as an extra name.
	EXPECT_EQ(installed, (std::vector<std::string>{"Resources", "Resources/a.txt", "Resources/b.txt", "Resources/link"}));
}

} // namespace
