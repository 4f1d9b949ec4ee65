/*
 * Turns each package record into a record of decoded files, keeping errors at two levels: one for
 * the whole package, which makes the writer write nothing, and one per file, which leaves the
 * others usable. `process` passes a failed package on, takes a file with no packaging as it is,
 * and gives the rest to `unpacker`, which walks the zip in memory. `check_sums` then runs over the
 * result, whichever of the last two ways it was made. The workers share `sim_info`, which the code
 * here only reads.
 */
#include "core/installer/ins_decompressor.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <new>
#include <set>

#include <minizip/unzip.h>

#include "core/files/FILE_compress.h"
#include "core/files/FILE_paths.h"
#include "core/installer/sim_info.h"
#include "core/types/hl_string.h"
#include "core/types/log.h"
#include "core/types/md5.h"

namespace {

constexpr int k_bad_zip = 20001;
constexpr int k_short_zip = 20002;
constexpr int k_corrupt = 20016;

std::string md5_hex(const std::vector<unsigned char>& data)
{
	MD5Context ctx;
	MD5Init(&ctx);
	size_t done = 0;
	while (done < data.size())
	{
		// The length is passed as `unsigned`, so larger data goes in pieces of at most 1 GiB: 2.5
		// GiB takes three calls. Empty data skips the loop and gives the digest of no bytes.
		const size_t chunk = std::min<size_t>(data.size() - done, 1u << 30);
		MD5UpdateWide(&ctx, data.data() + done, (unsigned)chunk);
		done += chunk;
	}
	MD5Final(&ctx);
	std::string hex;
	// Two lower-case digits per byte, so 7 becomes "07". `check_sums` compares the result as text,
	// so case and leading zeros count.
	for (unsigned char b : ctx.digest)
		hex += stl_printf("%02x", b);
	return hex;
}

// Owns the zip handle. Copying is off because two owners would close it twice. The destructor body
// closes the handle while `m_mem`, whose callbacks it was opened with, still exists.
class unz_archive
{
public:
	unz_archive(const std::vector<unsigned char>& data) : m_mem(data.data(), (unsigned long)data.size())
	{
		m_file = unzOpen2("", &m_mem.funcs);
	}
	~unz_archive()
	{
		if (m_file)
			unzClose(m_file);
	}
	unz_archive(const unz_archive&) = delete;
	unz_archive& operator=(const unz_archive&) = delete;

	// Null when the bytes could not be opened as a zip; `run` tests for it before any other call.
	unzFile get() const { return m_file; }

private:
	zip_mem_file m_mem;
	unzFile m_file = nullptr;
};

// Reads the open entry whole; the result of the last read (negative: a zip error).
int read_entry(unzFile uf, std::vector<unsigned char>& data)
{
	size_t done = 0;
	int r = 0;
	while (done < data.size())
	{
		const unsigned chunk = (unsigned)std::min<size_t>(data.size() - done, 1u << 30);
		r = unzReadCurrentFile(uf, data.data() + done, chunk);
		if (r <= 0)
			break;
		done += (size_t)r;
	}
	// A read that stops early gives 0 rather than the bytes so far: with 10 expected and 6 read
	// before the end, 0 differs from 10 and `read_one` reports `k_short_zip`. An entry of size 0
	// skips the loop, and its 0 equals the size, so it succeeds.
	return done == data.size() ? (int)done : std::min(r, 0);
}

class unpacker
{
public:
	unpacker(ins_encoded_file& in, ins_decoded_file& out) : m_in(in), m_out(out) {}

	void run()
	{
		// Bare file name -> manifest index; a later index of the same name wins.
		for (int index : m_out.slots)
		{
			std::string name;
			get_file_with_path(name, sim_info.nth_file_selected(index).path);
			m_wanted[name] = index;
		}

		unz_archive zip(m_in.data);
		if (!zip.get())
		{
			package_error(err_code_t(err_domain_own, k_bad_zip));
			return;
		}
		unzFile uf = zip.get();
		// Any result but UNZ_OK ends the walk, the end of the list included. Wanted names not met
		// by then are dealt with below.
		for (int r = unzGoToFirstFile(uf); r == UNZ_OK; r = unzGoToNextFile(uf))
		{
			unz_file_info64 info;
			char name[257];
			r = unzGetCurrentFileInfo64(uf, &info, name, 256, nullptr, 0, nullptr, 0);
			name[256] = '\0'; // a longer name fills the buffer without a terminator
			if (r != UNZ_OK)
			{
				package_error(err_code_t(err_domain_zip, r));
				break;
			}
			// The whole stored name is compared, so an entry kept under a folder inside the zip
			// does not match a bare name and is skipped.
			const auto found = m_wanted.find(name);
			if (found == m_wanted.end())
				continue;
			// Marked before the read, so an entry that is present but fails is not also reported
			// as missing.
			m_seen.insert(found->first);
			m_out.files.push_back(read_one(uf, info, found->second));
		}

		// A listed file that the package lacks would otherwise never be installed, yet the
		// package would pass as good.
		if (m_out.err.ok())
			for (const auto& [name, index] : m_wanted)
				if (!m_seen.count(name))
				{
					one_decoded_file missing;
					missing.index = index;
					ins_make_error(missing.err, err_code_t(err_domain_own, k_corrupt, "not in the package"),
						sim_info.nth_file_selected(index).path, ins_subsys_decompress);
					m_out.files.push_back(std::move(missing));
				}
	}

private:
	one_decoded_file read_one(unzFile uf, const unz_file_info64& info, int index)
	{
		one_decoded_file f;
		f.index = index;
		f.dos_date = (uint32_t)info.dosDate;
		// Zips made on Unix keep the file mode in the upper 16 bits: 0x81A40000 gives 0x81A4,
		// octal 0100644, a regular file with permissions 0644.
		f.mode = (uint16_t)(info.external_fa >> 16);

		// The header's size is outside input: never size a buffer from it beyond what the
		// manifest says the file takes.
		const uint64_t cap = ins_entry_size_cap(index);
		// Tested before the entry is opened. Only this file gets the error, and the walk goes on
		// with the next entry.
		if (info.uncompressed_size > cap)
		{
			ins_make_error(f.err,
				err_code_t(err_domain_own, k_corrupt,
					stl_printf("%llu bytes where at most %llu are expected", (unsigned long long)info.uncompressed_size,
						(unsigned long long)cap)),
				sim_info.nth_file_selected(index).path, ins_subsys_decompress);
			return f;
		}

		int r = unzOpenCurrentFile(uf);
		if (r != UNZ_OK)
		{
			// From here on a failure counts against the whole package: `f` goes back without data,
			// and the error in `m_out` keeps the writer from using any of its files.
			package_error(err_code_t(err_domain_zip, r));
			return f;
		}
		try
		{
			f.data.resize((size_t)info.uncompressed_size);
		}
		catch (const std::bad_alloc&)
		{
			unzCloseCurrentFile(uf);
			package_error(err_code_t(err_domain_errno, ENOMEM));
			return f;
		}
		r = read_entry(uf, f.data);
		if (r >= 0 && (size_t)r == f.data.size())
		{
			r = unzCloseCurrentFile(uf); // checks the CRC
			if (r != UNZ_OK)
			{
				package_error(err_code_t(err_domain_zip, r));
				// Swapping with an empty vector gives the memory back at once, which `clear` would
				// not do.
				std::vector<unsigned char>().swap(f.data);
			}
		}
		else
		{
			package_error(r < 0 ? err_code_t(err_domain_zip, r) : err_code_t(err_domain_own, k_short_zip));
			std::vector<unsigned char>().swap(f.data);
			// The result of this close is ignored because the read has already supplied the error.
			unzCloseCurrentFile(uf);
		}
		return f;
	}

	// The last package error recorded stands.
	void package_error(const err_code_t& code)
	{
		ins_make_error(m_out.err, code, m_in.path, ins_subsys_decompress);
		ins_decompressor::log_raw_zip_err(m_in.path, m_in.data);
	}

	ins_encoded_file& m_in;
	ins_decoded_file& m_out;
	std::map<std::string, int> m_wanted;
	std::set<std::string> m_seen;
};

void check_sums(ins_decoded_file& out)
{
	for (one_decoded_file& f : out.files)
	{
		// A file with an error, such as one missing from the package, keeps that first reason;
		// hashing its empty data would replace it with a mismatch.
		if (!f.err.ok())
			continue;
		const file_version_struct& v = sim_info.nth_file_selected(f.index);
		const std::string have = md5_hex(f.data);
		if (have != v.sig_want)
		{
			std::vector<unsigned char>().swap(f.data);
			// The subject is the path, a dash and the digest found, so the log shows what arrived.
			ins_make_error(f.err, err_code_t(err_domain_own, k_corrupt), v.path + "-" + have, ins_subsys_decompress);
		}
	}
}

} // namespace

uint64_t ins_entry_size_cap(int index)
{
	const double kb = sim_info.nth_file_selected(index).disk_size;
	const double bytes = kb > 0 ? kb * 1024.0 : 0.0;
	// A size of 8 kB gives 8192 + 4096 = 12288 bytes. Negative and NaN sizes count as 0, leaving
	// 4096. The limit of 1e18 comes before the cast because converting a double too large for the
	// integer type is undefined, and it leaves room for the block added.
	return (bytes >= 1e18 ? (uint64_t)1e18 : (uint64_t)bytes) + 4096;
}

ins_decompressor::ins_decompressor(ins_encoded_fifo* in, ins_decoded_fifo* out)
	: UTL_fifo_processor(0, in, out, nullptr, "Decompress")
{
	// One worker per processor, from 1 to 8: a count of 0 still gives one, and 16 gives eight.
	add_threads(std::clamp(UTL_count_processors(), 1, 8));
}

// Stopped here, not in the base class, because the workers call the virtual `process`, which needs
// this part of the object.
ins_decompressor::~ins_decompressor() { stop_workers(); }

void ins_decompressor::log_raw_zip_err(const std::string& path, const std::vector<unsigned char>& data)
{
	skyvane_log_write(LOG_ERROR, "INS", "%s: Original DL blob size: %zd", path.c_str(), (ssize_t)data.size());
	if (!data.empty())
		skyvane_log_write(LOG_ERROR, "INS", "Raw file checksum: %s\n", md5_hex(data).c_str());
}

// Takes over `item` and deletes it on both ways out; the new record leaves through `out_item`.
float ins_decompressor::process(ins_encoded_file* const& item, ins_decoded_file*& out_item)
{
	auto* out = new ins_decoded_file;
	out_item = out;
	out->err = item->err;
	ins_copy_retry_fields(*out, *item);
	out->slots = item->slots;

	if (!item->err.ok())
	{
		// Nothing to unpack; the writer writes nothing for a package with an error.
		for (int index : out->slots)
		{
			one_decoded_file f;
			f.index = index;
			out->files.push_back(std::move(f));
		}
		// Returning before `check_sums` keeps the empty records from being given checksum errors
		// of their own.
		delete item;
		return 0.0f;
	}

	// One slot without packaging makes the whole package a plain file. With no slots `any_of` is
	// false, so `front` below is never called on an empty list.
	const bool plain = std::any_of(out->slots.begin(), out->slots.end(),
		[](int index) { return sim_info.nth_file_selected(index).packaging == 0; });
	if (plain)
	{
		one_decoded_file f;
		f.index = out->slots.front();
		f.data = std::move(item->data);
		// There is no zip header to take a mode from. 0644 has no file type bits, so
		// `ins_mode_is_link` is false and the writer makes a regular file.
		f.mode = 0644;
		const time_t now = time(nullptr);
		tm local{};
		// Local time, because the writer turns the date back with `mktime`, which expects local
		// time.
		localtime_r(&now, &local);
		f.dos_date = (uint32_t)tm_to_dosdate(&local);
		out->files.push_back(std::move(f));
	}
	else
		unpacker(*item, *out).run();

	check_sums(*out);
	delete item;
	return 0.0f;
}
