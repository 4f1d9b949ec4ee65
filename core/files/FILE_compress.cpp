// Zip and 7z extraction and creation over minizip, zlib and libarchive.
#include "core/files/FILE_compress.h"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "core/types/md5_utils.h"
#include "core/files/FILE_ops.h"
#include "core/files/FILE_paths.h"
#include "core/files/ymap.h"
#include "core/types/alert.h"
#include "core/types/hl_string.h"
#include "core/types/log.h"
#include "core/types/reserve.h"

std::atomic<const char*> sErrFile{""};
std::atomic<int> sErrLine{0};

namespace {

constexpr int k_own_open = 20001;		// archive cannot be opened
constexpr int k_own_short_read = 20002; // an entry reads short
constexpr int k_own_short_write = 20004;
constexpr int k_own_no_file = 20006;
constexpr int k_7z_data = 1;
constexpr int k_7z_crc = 3;
constexpr int k_7z_archive = 6;
constexpr int k_7z_memory = 0x7000E;

constexpr size_t k_chunk = 256 * 1024;
// Link targets longer than this are refused rather than read: no longer text can name a path,
// and the entry's stated size, however large, would otherwise be allocated whole.
constexpr unsigned long k_max_link = PATH_MAX - 1;
// A one-file 7z read into memory may not grow beyond this.
constexpr size_t k_max_7z_in_memory = 1ul << 30;

#define SET_ERR_LOC() (sErrFile = __FILE__, sErrLine = __LINE__)

err_code_t own_err(int n) { return err_code_t(err_domain_own, n); }
err_code_t zip_err(int r) { return err_code_t(err_domain_zip, r); }
err_code_t z7_err(int n) { return err_code_t(err_domain_7z, n); }
err_code_t errno_err(int e) { return err_code_t(err_domain_errno, e ? e : EIO); }
const err_code_t k_bad_zip = err_code_t(err_domain_zip, UNZ_BADZIPFILE);

// ---------------------------------------------------------------------------------------------
// Names from archives.

std::vector<std::string> split_components(const std::string& s)
{
	std::vector<std::string> out;
	size_t a = 0;
	while (a <= s.size())
	{
		size_t b = s.find('/', a);
		if (b == std::string::npos)
			b = s.size();
		out.push_back(s.substr(a, b - a));
		a = b + 1;
	}
	return out;
}

// A relative name that stays below the folder it is appended to.
bool entry_name_is_safe(const std::string& name)
{
	if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos ||
		name.find('\0') != std::string::npos)
		return false;
	for (const std::string& c : split_components(name))
		if (c == "..")
			return false;
	return true;
}

// `full_target` must lie in `full_folder`, and no existing component between them may be a
// symbolic link (the last component too when `include_last`), so nothing is written through one.
bool no_link_below(const std::string& full_folder, const std::string& full_target, bool include_last)
{
	if (full_target.compare(0, full_folder.size(), full_folder) != 0)
		return false;
	std::vector<std::string> comps = split_components(full_target.substr(full_folder.size()));
	while (!comps.empty() && comps.back().empty())
		comps.pop_back();
	if (!include_last && !comps.empty())
		comps.pop_back();
	std::string p = full_folder;
	for (const std::string& c : comps)
	{
		if (c.empty())
			continue;
		p += c;
		struct stat st;
		if (::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
			return false;
		p += '/';
	}
	return true;
}

// A link at `link_rel` (relative to the folder) whose text is `target` resolves inside the
// folder. A ".." may only climb out of a real folder, never out of a link.
bool link_target_is_safe(const std::string& full_folder, const std::string& link_rel, const std::string& target)
{
	if (target.empty() || target[0] == '/' || target.find('\\') != std::string::npos ||
		target.find('\0') != std::string::npos)
		return false;
	std::vector<std::string> stack;
	for (const std::string& c : split_components(link_rel))
		if (!c.empty() && c != ".")
			stack.push_back(c);
	if (!stack.empty())
		stack.pop_back(); // the link itself
	for (const std::string& c : split_components(target))
	{
		if (c.empty() || c == ".")
			continue;
		if (c != "..")
		{
			stack.push_back(c);
			continue;
		}
		if (stack.empty())
			return false;
		std::string here = full_folder;
		for (const std::string& s : stack)
			here += s + "/";
		here.pop_back();
		struct stat st;
		if (::lstat(here.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
			return false;
		stack.pop_back();
	}
	return true;
}

// A folder given without its final '/' still receives the entries: appended to it unchanged, a
// name would land beside the folder instead of inside it.
std::string full_folder_of(const std::string& folder)
{
	std::string f = folder;
	set_path_to_full(f);
	if (!f.empty() && f.back() != '/')
		f += '/';
	return f;
}

// ---------------------------------------------------------------------------------------------
// Writing one file: into a temporary file beside the target, renamed over it once complete.

std::atomic<unsigned> s_temp_counter{0};

std::string unique_temp_name(const std::string& target)
{
	std::string dir;
	get_path_with_path(dir, target);
	return dir + ".skv_tmp_" + std::to_string(::getpid()) + "_" + std::to_string(s_temp_counter++);
}

class replacing_file
{
public:
	replacing_file() = default;
	replacing_file(const replacing_file&) = delete;
	replacing_file& operator=(const replacing_file&) = delete;
	~replacing_file() { discard(); }

	// With `named_temp` the temporary name is "<base>_.<ext>" beside the target.
	err_code_t open(const std::string& target, bool named_temp)
	{
		if (named_temp)
		{
			std::string dir, file, base, ext;
			get_path_with_path(dir, target);
			get_file_with_path(file, target);
			split_extension(file, base, ext);
			m_temp = dir + base + "_." + ext;
			::unlink(m_temp.c_str());
			m_fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
		}
		else
			for (int tries = 0; tries < 100; ++tries)
			{
				m_temp = unique_temp_name(target);
				m_fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
				if (m_fd >= 0 || errno != EEXIST)
					break;
			}
		if (m_fd < 0)
		{
			int e = errno;
			m_temp.clear();
			SET_ERR_LOC();
			return errno_err(e);
		}
		return err_code_ok;
	}

	// False on a short write; errno tells why.
	bool write(const void* data, size_t size)
	{
		const char* p = (const char*)data;
		while (size > 0)
		{
			ssize_t n = ::write(m_fd, p, size);
			if (n < 0 && errno == EINTR)
				continue;
			if (n <= 0)
			{
				if (n == 0)
					errno = EIO;
				SET_ERR_LOC();
				return false;
			}
			p += n;
			size -= (size_t)n;
		}
		return true;
	}

	int fd() const { return m_fd; }

	err_code_t commit(const std::string& target)
	{
		int fd = m_fd;
		m_fd = -1;
		if (::close(fd) != 0)
		{
			SET_ERR_LOC();
			return errno_err(errno);
		}
		if (::rename(m_temp.c_str(), target.c_str()) != 0)
		{
			SET_ERR_LOC();
			return errno_err(errno);
		}
		m_temp.clear();
		return err_code_ok;
	}

	void discard()
	{
		if (m_fd >= 0)
			::close(m_fd);
		m_fd = -1;
		if (!m_temp.empty())
			::unlink(m_temp.c_str());
		m_temp.clear();
	}

private:
	int m_fd = -1;
	std::string m_temp;
};

// Creates a link beside the target and renames it over the target.
err_code_t replace_with_link(const std::string& link_text, const std::string& target)
{
	std::string temp;
	for (int tries = 0; tries < 100; ++tries)
	{
		temp = unique_temp_name(target);
		if (::symlink(link_text.c_str(), temp.c_str()) == 0)
			break;
		if (errno != EEXIST)
		{
			SET_ERR_LOC();
			return errno_err(errno);
		}
	}
	if (::rename(temp.c_str(), target.c_str()) != 0)
	{
		// A folder in the link's place: the link cannot be made there, as `symlink` would say.
		int e = errno == EISDIR || errno == ENOTEMPTY ? EEXIST : errno;
		::unlink(temp.c_str());
		SET_ERR_LOC();
		return errno_err(e);
	}
	return err_code_ok;
}

// ---------------------------------------------------------------------------------------------
// minizip's view of a memory block.

voidpf ZCALLBACK mem_open(voidpf opaque, const char*, int) { return opaque; }

uLong ZCALLBACK mem_read(voidpf opaque, voidpf, void* buf, uLong size)
{
	zip_mem_file* m = (zip_mem_file*)opaque;
	if (m->position >= m->size)
		return 0;
	uint64_t n = std::min<uint64_t>(size, m->size - m->position);
	std::memcpy(buf, (const char*)m->data + m->position, (size_t)n);
	m->position += n;
	return (uLong)n;
}

uLong ZCALLBACK mem_write(voidpf, voidpf, const void*, uLong) { return 0; }

long ZCALLBACK mem_tell(voidpf opaque, voidpf) { return (long)((zip_mem_file*)opaque)->position; }

long ZCALLBACK mem_seek(voidpf opaque, voidpf, uLong offset, int origin)
{
	zip_mem_file* m = (zip_mem_file*)opaque;
	switch (origin)
	{
	case ZLIB_FILEFUNC_SEEK_SET: m->position = offset; break;
	case ZLIB_FILEFUNC_SEEK_CUR: m->position += offset; break;
	case ZLIB_FILEFUNC_SEEK_END: m->position = m->size + offset; break;
	default: break;
	}
	return 0;
}

int ZCALLBACK mem_close(voidpf, voidpf) { return 0; }
int ZCALLBACK mem_error(voidpf, voidpf) { return 0; }

// ---------------------------------------------------------------------------------------------
// Zip entries.

// Closes the current entry if the code that opened it did not.
struct unz_entry_guard
{
	unzFile uf;
	bool open = true;
	int close()
	{
		open = false;
		return unzCloseCurrentFile(uf);
	}
	~unz_entry_guard()
	{
		if (open)
			unzCloseCurrentFile(uf);
	}
};

struct zip_job
{
	unzFile uf;
	std::string folder;		 // as the caller gave it
	std::string full_folder; // made full, ending in '/'
	std::string* name_out;
	int use_name;
	bool via_temp;
	const std::function<bool(zip_entry_type, const char*)>& filter;

	bool ask(zip_entry_type type, const std::string& name) const { return !filter || filter(type, name.c_str()); }
};

// Reads the current entry's information and its whole name; long names are never cut.
int read_entry_info(unzFile uf, unz_file_info& info, std::string& name)
{
	int r = unzGetCurrentFileInfo(uf, &info, nullptr, 0, nullptr, 0, nullptr, 0);
	if (r != UNZ_OK)
		return r;
	std::vector<char> buf(info.size_filename + 1, 0);
	r = unzGetCurrentFileInfo(uf, &info, buf.data(), buf.size(), nullptr, 0, nullptr, 0);
	if (r != UNZ_OK)
		return r;
	name.assign(buf.data(), info.size_filename);
	return UNZ_OK;
}

void set_times_from_dos(int fd, unsigned long dos)
{
	tm t;
	dosdate_to_tm(dos, &t); // an invalid date leaves an all-zero tm
	time_t when = mktime(&t);
	timespec ts[2];
	ts[0].tv_sec = ts[1].tv_sec = when;
	ts[0].tv_nsec = ts[1].tv_nsec = 0;
	::futimens(fd, ts);
}

err_code_t extract_link(zip_job& job, const unz_file_info& info, const std::string& rel, const std::string& target)
{
	if (info.uncompressed_size > k_max_link)
	{
		SET_ERR_LOC();
		return k_bad_zip;
	}
	int r = unzOpenCurrentFile(job.uf);
	if (r != UNZ_OK)
	{
		SET_ERR_LOC();
		return zip_err(r);
	}
	unz_entry_guard guard{job.uf};
	std::string text(info.uncompressed_size, '\0');
	unsigned long got = 0;
	while (got < text.size())
	{
		int n = unzReadCurrentFile(job.uf, &text[got], (unsigned)(text.size() - got));
		if (n < 0)
		{
			SET_ERR_LOC();
			return zip_err(n);
		}
		if (n == 0)
			break;
		got += (unsigned long)n;
	}
	if (got != text.size())
	{
		SET_ERR_LOC();
		return own_err(k_own_short_read);
	}
	r = guard.close();
	if (r != UNZ_OK)
	{
		SET_ERR_LOC();
		return zip_err(r);
	}
	if (!link_target_is_safe(job.full_folder, rel, text))
	{
		SET_ERR_LOC();
		return k_bad_zip;
	}
	return replace_with_link(text, target);
}

err_code_t extract_file(zip_job& job, const unz_file_info& info, const std::string& target)
{
	int r = unzOpenCurrentFile(job.uf);
	if (r != UNZ_OK)
	{
		SET_ERR_LOC();
		return zip_err(r);
	}
	unz_entry_guard guard{job.uf};
	replacing_file out;
	err_code_t err = out.open(target, job.via_temp);
	if (!err.ok())
		return err;

	std::unique_ptr<char[]> buf(new char[k_chunk]);
	unsigned long total = 0;
	for (;;)
	{
		int n = unzReadCurrentFile(job.uf, buf.get(), (unsigned)k_chunk);
		if (n < 0)
		{
			SET_ERR_LOC();
			return zip_err(n);
		}
		if (n == 0)
			break;
		if (!out.write(buf.get(), (size_t)n))
			return errno_err(errno);
		total += (unsigned long)n;
	}
	// Only a complete entry has its CRC checked, so the size must match first.
	if (total != info.uncompressed_size)
	{
		SET_ERR_LOC();
		return own_err(k_own_short_read);
	}
	r = guard.close();
	if (r != UNZ_OK)
	{
		SET_ERR_LOC();
		return zip_err(r);
	}
	if (info.external_fa != 0)
	{
		// Only Unix attributes carry permissions; DOS attributes alone would leave mode 000.
		if ((info.external_fa >> 16) != 0)
			::fchmod(out.fd(), (mode_t)((info.external_fa >> 16) & 0777));
		set_times_from_dos(out.fd(), info.dosDate);
	}
	return out.commit(target);
}

// One entry; `name` is its own name.
err_code_t extract_entry(zip_job& job, const unz_file_info& info, const std::string& name)
{
	const std::string used = (job.use_name && job.name_out) ? *job.name_out : name;
	if (job.name_out)
		*job.name_out = name;
	const bool macosx = name.compare(0, 8, "__MACOSX") == 0;

	if (!name.empty() && name.back() == '/')
	{
		if (!job.ask(zip_entry_folder, name) || macosx)
			return err_code_ok;
		std::string full = job.full_folder + name;
		if (!entry_name_is_safe(name) || !no_link_below(job.full_folder, full, true))
		{
			SET_ERR_LOC();
			return k_bad_zip;
		}
		err_code_t e = make_folder_recursive(full);
		if (show_make_dir_err(e))
		{
			SET_ERR_LOC();
			return e;
		}
		return err_code_ok;
	}

	if (macosx)
	{
		job.ask(zip_entry_macosx, name);
		return err_code_ok;
	}

	const bool link = (info.external_fa & 0xA0000000ul) == 0xA0000000ul;
	if (!job.ask(link ? zip_entry_symlink : zip_entry_file, name))
		return err_code_ok;

	std::string target = job.full_folder + used;
	err_code_t err;
	if (!entry_name_is_safe(used))
	{
		SET_ERR_LOC();
		err = k_bad_zip;
	}
	else
	{
		set_path_to_full(target);
		if (!no_link_below(job.full_folder, target, false))
		{
			SET_ERR_LOC();
			err = k_bad_zip;
		}
		else
			err = link ? extract_link(job, info, target.substr(job.full_folder.size()), target)
					   : extract_file(job, info, target);
	}
	if (!err.ok())
		xer_locked() << (link ? "Zip to symlink failed with error " : "Zip to file failed with error ") << err.code
					 << ". file = " << sErrFile.load() << " line = " << sErrLine.load() << ". inFile=" << target
					 << ".\n";
	return err;
}

} // namespace

zip_mem_file::zip_mem_file(const void* d, unsigned long s) : data(d), size(s), position(0)
{
	funcs.zopen_file = mem_open;
	funcs.zread_file = mem_read;
	funcs.zwrite_file = mem_write;
	funcs.ztell_file = mem_tell;
	funcs.zseek_file = mem_seek;
	funcs.zclose_file = mem_close;
	funcs.zerror_file = mem_error;
	funcs.opaque = this;
}

err_code_t zip_to_file_common(const std::string* zip_path, const void* data, unsigned long size,
	const std::string& folder, std::string* name_out, int use_name, bool via_temp,
	std::function<bool(zip_entry_type, const char*)> filter)
{
	std::string full_zip;
	std::unique_ptr<zip_mem_file> mem;
	unzFile uf;
	if (zip_path)
	{
		full_zip = *zip_path;
		set_path_to_full(full_zip);
		uf = unzOpen(full_zip.c_str());
	}
	else
	{
		mem = std::make_unique<zip_mem_file>(data, size);
		uf = unzOpen2("", &mem->funcs);
	}
	if (!uf)
	{
		skyvane_log_write(LOG_ERROR, "ZIP", "Unable to decompress a downloaded zip archive.  Archive length = %d bytes.\n",
			zip_path ? 0 : (int)size);
		return own_err(k_own_open);
	}

	zip_job job{uf, folder, full_folder_of(folder), name_out, use_name, via_temp, filter};
	err_code_t err = zip_err(unzGoToFirstFile(uf));
	while (err.ok())
	{
		unz_file_info info;
		std::string name;
		int r = read_entry_info(uf, info, name);
		if (r != UNZ_OK)
		{
			xer_locked() << "unzGetCurrentFileInfo err != UNZ_OK! err=" << r << "\n";
			err = zip_err(r);
			break;
		}
		err = extract_entry(job, info, name);
		if (!err.ok())
		{
			xer_locked() << "UNZIP zip_to_file failed with err=" << err.code << "\n";
			break;
		}
		err = zip_err(unzGoToNextFile(uf));
	}
	if (err == zip_err(UNZ_END_OF_LIST_OF_FILE))
		err = err_code_ok;
	unzClose(uf);

	if (!err.ok())
		xer_locked() << "Zip to file failed with error err = " << err.code << ". file = " << sErrFile.load()
					 << " line = " << sErrLine.load() << ". zip_file=" << full_zip << ", out_dir=" << folder << ".\n";
	return err;
}

err_code_t zip_to_file(const std::string& zip_path, const std::string& folder, std::string* name_out, int use_name)
{
	return zip_to_file_common(&zip_path, nullptr, 0, folder, name_out, use_name, false, {});
}

err_code_t mem_to_file(const void* data, unsigned long size, const std::string& folder, std::string* name_out,
	int use_name)
{
	return zip_to_file_common(nullptr, data, size, folder, name_out, use_name, false, {});
}

err_code_t mem_to_file(const void* data, unsigned long size, const std::string& folder, bool via_temp,
	std::function<bool(zip_entry_type, const char*)> filter)
{
	return zip_to_file_common(nullptr, data, size, folder, nullptr, 0, via_temp, std::move(filter));
}

// ---------------------------------------------------------------------------------------------
// MS-DOS dates.

bool invalid_date(const tm* t)
{
	return (unsigned)t->tm_year > 207 || (unsigned)t->tm_mon > 11 || t->tm_mday < 1 || t->tm_mday > 31 ||
		   (unsigned)t->tm_hour > 23 || (unsigned)t->tm_min >= 60 || (unsigned)t->tm_sec >= 60;
}

unsigned long tm_to_dosdate(const tm* t)
{
	if (invalid_date(t))
		return 0;
	unsigned year = (unsigned)t->tm_year;
	year = year < 80 ? year + 20 : year - 80;
	unsigned long date = (year << 9) | ((unsigned)(t->tm_mon + 1) << 5) | (unsigned)t->tm_mday;
	unsigned long time = ((unsigned)t->tm_hour << 11) | ((unsigned)t->tm_min << 5) | ((unsigned)t->tm_sec / 2);
	return (date << 16) | time;
}

void dosdate_to_raw_tm(unsigned long dos, tm* t)
{
	unsigned long date = (dos >> 16) & 0xFFFF;
	t->tm_mday = (int)(date & 0x1F);
	t->tm_mon = (int)(uint16_t)(((date >> 5) & 0x0F) - 1);
	t->tm_year = (int)((date >> 9) & 0x7F) + 80;
	t->tm_hour = (int)((dos >> 11) & 0x1F);
	t->tm_min = (int)((dos >> 5) & 0x3F);
	t->tm_sec = (int)(dos & 0x1F) * 2;
	t->tm_isdst = -1;
}

int dosdate_to_tm(unsigned long dos, tm* t)
{
	unsigned long date = (dos >> 16) & 0xFFFF;
	unsigned month_index = (uint16_t)(((date >> 5) & 0x0F) - 1);
	if (month_index > 11 || (date & 0x1F) == 0 || ((dos >> 11) & 0x1F) > 23 || ((dos >> 5) & 0x3F) > 59 ||
		(dos & 0x1F) > 29)
	{
		*t = tm{};
		return -1;
	}
	dosdate_to_raw_tm(dos, t);
	return 0;
}

// ---------------------------------------------------------------------------------------------

err_code_t calc_file_md5(const std::string& path, std::string& md5_out)
{
	ymap_class view(path, 0, 0);
	if (!file_exists(path))
		return own_err(k_own_no_file);
	md5_out = md5_it(view.begin, view.exists() ? (unsigned long)(view.end - view.begin) : 0);
	return err_code_ok;
}

bool want_zip_file(const char* name, const std::vector<std::string>& names, int& index)
{
	if (names.empty())
	{
		index = -1;
		return true;
	}
	for (size_t i = 0; i < names.size(); ++i)
		if (names[i] == name)
		{
			index = (int)i;
			return true;
		}
	return false;
}

// ---------------------------------------------------------------------------------------------
// Zip creation. Every failure is fatal: callers get an archive or no run at all.

namespace {

[[noreturn]] void zip_fatal(const std::string& what, const std::string& detail)
{
	MACIBM_alert(what, detail, "", "", 5);
	std::abort(); // mode 5 does not return
}

// A failing minizip step; the half-written archive goes first so that no cut zip is left
// under the caller's name.
void check_zip_step(int r, zipFile zf, const std::string& temp)
{
	if (r == ZIP_OK)
		return;
	if (zf)
		zipClose(zf, nullptr);
	::unlink(temp.c_str());
	zip_fatal("err.", "");
}

// Maps the source; one that does not exist is fatal. `on_missing` runs before the alert.
template <typename Cleanup>
void map_source(const std::string& source, ymap_class& view, struct stat& st, Cleanup&& on_missing)
{
	std::string full = source;
	set_path_to_full(full);
	view.retry(full, 0, 0);
	const bool found = file_exists(full) && ::stat(full.c_str(), &st) == 0;
	// An empty file maps to no view but exists all the same.
	if (!found || (!view.exists() && st.st_size != 0))
	{
		on_missing();
		zip_fatal("!srcFile.exists()", source);
	}
}

void add_to_zip(zipFile zf, const std::string& temp, const std::string& source, bool links_as_links)
{
	std::string full = source;
	set_path_to_full(full);
	std::string name;
	get_file_with_path(name, full);

	ymap_class view("", 0, 0);
	struct stat st;
	map_source(source, view, st, [&] {
		zipClose(zf, nullptr);
		::unlink(temp.c_str());
	});

	// The link's whole text: a cut target would point somewhere else.
	std::vector<char> link(PATH_MAX);
	ssize_t link_len = links_as_links ? ::readlink(full.c_str(), link.data(), link.size()) : -1;
	if (link_len >= (ssize_t)link.size())
		check_zip_step(ZIP_PARAMERROR, zf, temp);

	zip_fileinfo zi{};
	const void* bytes = view.begin;
	size_t size = view.exists() ? (size_t)(view.end - view.begin) : 0;
	int method = Z_DEFLATED;
	zi.external_fa = (uLong)st.st_mode << 16;
	if (link_len >= 0)
	{
		zi.external_fa = 0xA1ED0000ul;
		method = 0;
		bytes = link.data();
		size = (size_t)link_len;
	}
	tm local;
	localtime_r(&st.st_mtime, &local);
	zi.dosDate = tm_to_dosdate(&local);

	check_zip_step(zipOpenNewFileInZip(zf, name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, method,
					   Z_DEFAULT_COMPRESSION),
		zf, temp);
	// minizip takes at most 4 GiB less one byte per call.
	for (size_t done = 0; done < size;)
	{
		unsigned n = (unsigned)std::min<size_t>(size - done, 1u << 20);
		check_zip_step(zipWriteInFileInZip(zf, (const char*)bytes + done, n), zf, temp);
		done += n;
	}
	check_zip_step(zipCloseFileInZip(zf), zf, temp);
}

// Written under a temporary name and renamed into place once closed: a fatal failure half way
// must not leave a cut archive under the caller's name.
err_code_t sources_to_zip(const std::vector<std::string>& sources, const std::string& zip_path, bool links_as_links)
{
	std::string full_zip = zip_path;
	set_path_to_full(full_zip);
	std::string temp = unique_temp_name(full_zip);
	zipFile zf = zipOpen(temp.c_str(), APPEND_STATUS_CREATE);
	if (!zf)
		zip_fatal("archive == NULL", "");
	for (const std::string& s : sources)
		add_to_zip(zf, temp, s, links_as_links);
	check_zip_step(zipClose(zf, nullptr), nullptr, temp);
	if (::rename(temp.c_str(), full_zip.c_str()) != 0)
		check_zip_step(ZIP_ERRNO, nullptr, temp);
	return err_code_ok;
}

} // namespace

err_code_t file_to_zip(const std::string& source, const std::string& zip_path)
{
	// The source is looked at before the archive is made.
	ymap_class view("", 0, 0);
	struct stat st;
	map_source(source, view, st, [] {});
	return sources_to_zip({source}, zip_path, false);
}

err_code_t file_to_zip(const std::vector<std::string>& sources, const std::string& zip_path)
{
	return sources_to_zip(sources, zip_path, true);
}

// ---------------------------------------------------------------------------------------------
// 7z archives, read through libarchive: Debian ships no library of the 7z decoder SDK, and
// libarchive's 7z reader decodes the same archives.

namespace {

struct archive_reader
{
	FILE* file = nullptr;
	archive* a = nullptr;
	~archive_reader()
	{
		if (a)
			archive_read_free(a);
		if (file)
			std::fclose(file);
	}
};

// Opens a 7z archive; the error is 0 on success.
err_code_t open_7z(archive_reader& r, const std::string& path)
{
	std::string full = path;
	set_path_to_full(full);
	r.file = std::fopen(full.c_str(), "rb");
	if (!r.file)
		return errno_err(errno);
	r.a = archive_read_new();
	// The 7z reader seeks, which the descriptor reader offers and the FILE reader does not.
	if (!r.a || archive_read_support_format_7zip(r.a) != ARCHIVE_OK ||
		archive_read_open_fd(r.a, fileno(r.file), 64 * 1024) != ARCHIVE_OK)
		return own_err(k_own_open);
	return err_code_ok;
}

err_code_t read_failure(archive* a)
{
	SET_ERR_LOC();
	if (archive_errno(a) == ENOMEM)
		return z7_err(k_7z_memory);
	// libarchive tells a checksum mismatch only in its message.
	const char* text = archive_error_string(a);
	return z7_err(text && std::strstr(text, "CRC") ? k_7z_crc : k_7z_data);
}

// Next header; false at the end or on failure (then `err` is set). The first read decodes the
// archive's whole header block, so its failure means the archive cannot be opened.
bool next_7z_entry(archive* a, archive_entry*& entry, err_code_t& err, bool first)
{
	int r = archive_read_next_header(a, &entry);
	if (r == ARCHIVE_EOF)
		return false;
	if (r != ARCHIVE_OK)
	{
		SET_ERR_LOC();
		err = first ? own_err(k_own_open) : z7_err(k_7z_archive);
		return false;
	}
	return true;
}

// Streams the current entry's data; every warning (a bad CRC among them) counts as a failure.
template <typename Sink> err_code_t read_7z_data(archive* a, archive_entry* entry, Sink&& sink)
{
	std::unique_ptr<char[]> buf(new char[k_chunk]);
	uint64_t total = 0;
	for (;;)
	{
		la_ssize_t n = archive_read_data(a, buf.get(), k_chunk);
		if (n < 0)
			return read_failure(a);
		if (n == 0)
			break;
		err_code_t e = sink(buf.get(), (size_t)n);
		if (!e.ok())
			return e;
		total += (uint64_t)n;
	}
	if (archive_entry_size_is_set(entry) && total != (uint64_t)archive_entry_size(entry))
	{
		SET_ERR_LOC();
		return z7_err(k_7z_data);
	}
	return err_code_ok;
}

} // namespace

err_code_t p7z_to_file(const std::string& archive_path, const std::string& folder, std::string* path_out, int use_name)
{
	archive_reader r;
	err_code_t err = open_7z(r, archive_path);
	if (!err.ok())
		return err;
	const std::string full_folder = full_folder_of(folder);

	archive_entry* entry = nullptr;
	for (bool first = true; next_7z_entry(r.a, entry, err, first); first = false)
	{
		if (archive_entry_filetype(entry) != AE_IFREG)
			continue;
		const char* p = archive_entry_pathname(entry);
		std::string name = p ? p : "";
		std::string rel = (use_name && path_out) ? *path_out : name;
		std::string target = full_folder + rel;
		if (path_out)
			*path_out = target;
		if (!entry_name_is_safe(rel) || !no_link_below(full_folder, target, false))
		{
			SET_ERR_LOC();
			err = z7_err(k_7z_archive);
			break;
		}
		replacing_file out;
		err = out.open(target, false);
		if (!err.ok())
			break;
		err = read_7z_data(r.a, entry, [&](const char* d, size_t n) {
			return out.write(d, n) ? err_code_ok : own_err(k_own_short_write);
		});
		if (err.ok())
			err = out.commit(target);
		if (!err.ok())
			break;
	}
	return err;
}

err_code_t p7z_to_mem(const std::string& archive_path, char*& begin, char*& end)
{
	begin = end = nullptr;
	archive_reader r;
	if (!open_7z(r, archive_path).ok())
		return own_err(k_own_open);

	std::vector<char> bytes;
	int files = 0;
	err_code_t err;
	archive_entry* entry = nullptr;
	for (bool first = true; next_7z_entry(r.a, entry, err, first); first = false)
	{
		if (archive_entry_filetype(entry) != AE_IFREG)
			continue;
		if (++files > 1)
			break;
		err = read_7z_data(r.a, entry, [&](const char* d, size_t n) {
			if (bytes.size() + n > k_max_7z_in_memory)
				return z7_err(k_7z_memory);
			bytes.insert(bytes.end(), d, d + n);
			return err_code_ok;
		});
		if (!err.ok())
			return err;
	}
	if (!err.ok())
		return err;
	if (files != 1)
		return own_err(k_own_open);
	char* buf = (char*)malloc_retry(bytes.empty() ? 1 : bytes.size());
	if (!buf)
		return z7_err(k_7z_memory);
	if (!bytes.empty())
		std::memcpy(buf, bytes.data(), bytes.size());
	begin = buf;
	end = buf + bytes.size();
	return err_code_ok;
}
