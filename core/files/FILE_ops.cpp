/*
 * Carries out file and folder work on POSIX calls: tests, deletion, copying, whole-file reads and
 * writes, program launching and lists of things not found. Whole-file writes and file copies go
 * through replacement_file in the order open, write, commit, so a failure before the final rename
 * leaves the target alone. Tree copying and tree deletion both take their entries from list_tree,
 * which does not follow links, and recurse until the first failure. The copy and delete helpers
 * expect full paths, which the public functions prepare. The launch services and the lists of
 * missing things are static state without a lock.
 */
#include "core/files/FILE_ops.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>

#include "core/files/FILE_paths.h"
#include "core/types/log.h"

namespace {

err_code_t errno_code(int err, const std::string& detail = std::string())
{
	return err_code_t(err_domain_errno, err, detail);
}

// The last errno as a failure; never success, even when a call failed without setting errno.
err_code_t last_errno(const std::string& detail = std::string())
{
	// EIO stands in for an errno of 0, so a failure cannot turn into a code with number 0.
	return errno_code(errno ? errno : EIO, detail);
}

std::string full_path(std::string path)
{
	set_path_to_full(path);
	return path;
}

// Drops one slash only and keeps a lone "/", so the root does not become an empty path.
void drop_final_slash(std::string& path)
{
	if (path.size() > 1 && path.back() == '/')
		path.pop_back();
}

// Bounds the whole temporary name: 1 dot + 200 + 1 dot + 12 digits + 4 for ".tmp" is 218 bytes,
// below the 255 that Linux file systems commonly allow for one name.
constexpr size_t k_temp_leaf_max = 200;
constexpr size_t k_temp_hex_digits = 12;
const char k_temp_ending[] = ".tmp";

// The name stays in the target's own folder because rename() cannot move a file to another file
// system. FILE_is_replace_temp_name parses this exact form, so the two must change together.
std::string temp_name_for(const std::string& target)
{
	// One generator per thread, so concurrent writers need no lock here.
	thread_local std::mt19937_64 rng{std::random_device{}()};
	std::string folder, file;
	get_path_with_path(folder, target);
	get_file_with_path(file, target);
	if (file.size() > k_temp_leaf_max)
		file.resize(k_temp_leaf_max);
	char suffix[24];
	// The mask keeps 48 bits, which is exactly 12 hex digits, and %012 pads smaller values with
	// zeros. The suffix is always 17 characters and fits the buffer with its terminator.
	std::snprintf(suffix, sizeof(suffix), ".%012llx.tmp", (unsigned long long)(rng() & 0xFFFFFFFFFFFFull));
	return folder + "." + file + suffix;
}

// Returns 0 or an errno value. write() may take fewer bytes than asked, so the loop advances by
// what was taken: of 10 bytes with 4 accepted, the next call offers the remaining 6.
int write_all(int fd, const void* data, size_t size)
{
	const char* p = static_cast<const char*>(data);
	while (size > 0)
	{
		const ssize_t n = ::write(fd, p, size);
		if (n < 0)
		{
			if (errno == EINTR)
				continue;
			return errno;
		}
		// Without this, a write that accepts nothing would loop forever.
		if (n == 0)
			return EIO;
		p += n;
		size -= (size_t)n;
	}
	return 0;
}

// A new file written next to its target under a temporary name; commit() renames
// it over the target, anything else leaves the target as it was.
class replacement_file
{
public:
	explicit replacement_file(std::string target) : m_target(std::move(target)) {}
	// Every early return in the callers relies on this to close and remove the temporary file;
	// after a successful commit() there is nothing left to remove.
	~replacement_file() { abandon(); }
	replacement_file(const replacement_file&) = delete;
	replacement_file& operator=(const replacement_file&) = delete;

	// Returns 0 or an errno value.
	int open()
	{
		// A target without a file name has nothing to be renamed to.
		if (m_target.empty() || m_target.back() == '/')
			return EISDIR;
		for (int tries = 0; tries < 32; ++tries)
		{
			std::string tmp = temp_name_for(m_target);
			// O_EXCL with O_CREAT never follows a link someone placed under that name.
			const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
			if (fd >= 0)
			{
				m_fd.reset(fd);
				m_tmp = std::move(tmp);
				keep_owner_and_mode();
				return 0;
			}
			// Only a name collision is worth another try with a fresh random name; any other error
			// would come back each time.
			if (errno != EEXIST)
				return errno;
		}
		return EEXIST;
	}

	int fd() const { return m_fd.get(); }
	int write(const void* data, size_t size) { return write_all(m_fd.get(), data, size); }
	int set_mode(mode_t mode) { return fchmod(m_fd.get(), mode) == 0 ? 0 : errno; }

	// Returns 0 or an errno value. On a real failure m_tmp stays set, so the destructor still
	// removes the temporary file.
	int commit(bool sync)
	{
		// The data must reach the disc before the rename, or a power loss could leave the new name
		// on a file with missing content.
		if (sync && fsync(m_fd.get()) != 0)
			return errno;
		// Closed before the rename because some file systems report a failed write only at close;
		// the old target is then still in place.
		if (m_fd.reset() != 0)
			return errno;
		if (FILE_replace_test_stop && FILE_replace_test_stop(m_target))
		{
			// Forgetting the name keeps abandon() from removing the file, which is the state a
			// killed process leaves.
			m_tmp.clear();
			return EINTR;
		}
		if (::rename(m_tmp.c_str(), m_target.c_str()) != 0)
			return errno;
		// The temporary name no longer exists after the rename; clearing it keeps abandon() from
		// unlinking a later file of that name.
		m_tmp.clear();
		return 0;
	}

	void abandon()
	{
		m_fd.reset();
		if (!m_tmp.empty())
		{
			::unlink(m_tmp.c_str());
			m_tmp.clear();
		}
	}

private:
	// An existing file keeps its permission bits (and, for root, its owner), as it
	// would when rewritten in place.
	void keep_owner_and_mode()
	{
		struct stat st;
		// lstat, so a link at the target is not taken for a regular file and the mode of what it
		// points to is not copied. With no regular file there, the mode stays 0666 less the umask.
		if (lstat(m_target.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
			return;
		// Owner and mode are best effort: a refusal here does not stop the write.
		if (geteuid() == 0 && fchown(m_fd.get(), st.st_uid, st.st_gid) != 0) {}
		if (fchmod(m_fd.get(), st.st_mode & 0777) != 0) {}
	}

	std::string m_target;
	std::string m_tmp;
	safe_fd m_fd;
};

// Entries of one folder, examined without following links, sorted by name
// without regard to case.
struct tree_entry
{
	std::string name;
	bool is_dir = false; // a real folder, not a link to one
	bool is_link = false;
};

// Sort key of one byte. 'B' (66) becomes 98, the same as 'b'. Bytes above 127 become negative and
// sort before ASCII: 0xC3 gives -61. The signed cast gives that order whether or not plain char is
// signed, and keeps negative values away from tolower().
int case_key(char c)
{
	const int v = (signed char)c;
	return v >= 0 ? std::tolower(v) : v;
}

// `folder` must end in '/', since names are appended to it directly. Returns 0 or an errno value.
// The whole folder is read and closed before the caller acts, so recursion holds no folder open
// and deletion does not disturb the reading.
int list_tree(const std::string& folder, std::vector<tree_entry>& out)
{
	out.clear();
	DIR* d = opendir(folder.c_str());
	if (!d)
		return errno;
	while (dirent* e = readdir(d))
	{
		const char* n = e->d_name;
		if (!std::strcmp(n, ".") || !std::strcmp(n, ".."))
			continue;
		struct stat st;
		if (lstat((folder + n).c_str(), &st) != 0)
			continue; // gone meanwhile
		out.push_back({n, S_ISDIR(st.st_mode), S_ISLNK(st.st_mode)});
	}
	closedir(d);
	// Names that differ only in case compare equal and keep the order in which the folder gave
	// them.
	std::stable_sort(out.begin(), out.end(), [](const tree_entry& a, const tree_entry& b) {
		return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
			[](char x, char y) { return case_key(x) < case_key(y); });
	});
	return 0;
}

// Declared ahead because delete_contents and delete_tree call each other, one level of folders at
// a time.
err_code_t delete_tree(const std::string& folder);

// `folder` is full and ends in '/'.
err_code_t delete_contents(const std::string& folder, bool missing_is_ok)
{
	std::vector<tree_entry> entries;
	if (const int err = list_tree(folder, entries))
		return (missing_is_ok && err == ENOENT) ? err_code_ok : errno_code(err);
	// The first failure ends the work; what was removed before it stays removed. A link has is_dir
	// false and so goes to unlink, which leaves its target alone.
	for (const tree_entry& e : entries)
	{
		if (e.is_dir)
		{
			err_code_t r = delete_tree(folder + e.name + "/");
			if (!r.ok())
				return r;
		}
		else if (::unlink((folder + e.name).c_str()) != 0)
			return last_errno();
	}
	return err_code_ok;
}

err_code_t delete_tree(const std::string& folder)
{
	err_code_t r = delete_contents(folder, false);
	if (!r.ok())
		return r;
	std::string dir = folder;
	drop_final_slash(dir);
	if (::rmdir(dir.c_str()) != 0)
		return last_errno();
	return err_code_ok;
}

// Both paths full and exact. A source or destination that cannot be opened is "no such file",
// whatever the cause. The copy goes to a temporary file renamed over the destination: a failed
// copy, a copy onto itself or a link planted at the destination never cost the old file.
err_code_t copy_one_file(const std::string& from, const std::string& to)
{
	safe_fd src(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
	if (!src.valid())
		return errno_code(ENOENT);
	struct stat st;
	if (fstat(src.get(), &st) != 0)
		return last_errno();
	// Opening a folder read-only succeeds, so folders have to be turned away here.
	if (S_ISDIR(st.st_mode))
		return errno_code(EISDIR);

	replacement_file dst(to);
	if (dst.open() != 0)
		return errno_code(ENOENT);

	std::vector<char> buf;
	try
	{
		// One MiB, kept on the heap because it is large for a thread's stack.
		buf.resize(1 << 20);
	}
	catch (const std::bad_alloc&)
	{
		return errno_code(ENOMEM);
	}
	for (;;)
	{
		const ssize_t n = ::read(src.get(), buf.data(), buf.size());
		if (n < 0)
		{
			if (errno == EINTR)
				continue;
			return last_errno();
		}
		if (n == 0)
			break;
		if (const int err = dst.write(buf.data(), (size_t)n))
			return errno_code(err);
	}
	// open() may have given the file the old destination's mode; this puts the source's bits in
	// its place. fchmod ignores the umask.
	if (const int err = dst.set_mode(st.st_mode & 0777))
		return errno_code(err);
	if (const int err = dst.commit(false))
		return errno_code(err);
	return err_code_ok;
}

// Recreates the link `from` at `to`, replacing what is there.
err_code_t copy_link(const std::string& from, const std::string& to)
{
	std::vector<char> buf(PATH_MAX + 1);
	const ssize_t n = ::readlink(from.c_str(), buf.data(), buf.size());
	if (n < 0)
		return last_errno();
	// readlink cuts silently, so a completely filled buffer may hold only part of the text and is
	// refused.
	if ((size_t)n >= buf.size())
		return errno_code(ENAMETOOLONG);
	const std::string target(buf.data(), (size_t)n);
	// symlink() cannot replace an existing name, so the link is made under a temporary name and
	// renamed over `to`. The text is copied unchanged, so a relative link is then resolved from
	// its new folder.
	for (int tries = 0; tries < 32; ++tries)
	{
		const std::string tmp = temp_name_for(to);
		if (::symlink(target.c_str(), tmp.c_str()) != 0)
		{
			if (errno == EEXIST)
				continue;
			return last_errno();
		}
		if (::rename(tmp.c_str(), to.c_str()) != 0)
		{
			// Saved first because unlink may change errno.
			const int err = errno;
			::unlink(tmp.c_str());
			return errno_code(err);
		}
		return err_code_ok;
	}
	return errno_code(EEXIST);
}

// Both folders full, existing, and ending in '/'.
err_code_t copy_contents(const std::string& from, const std::string& to)
{
	std::vector<tree_entry> entries;
	if (const int err = list_tree(from, entries))
		return errno_code(err);
	for (const tree_entry& e : entries)
	{
		const std::string f = from + e.name;
		const std::string t = to + e.name;
		err_code_t r;
		if (e.is_link)
			r = copy_link(f, t);
		else if (e.is_dir)
		{
			// Never write through a link that stands where a folder of the copy goes.
			struct stat st;
			if (::mkdir(t.c_str(), 0755) != 0 && errno != EEXIST)
				return last_errno();
			if (lstat(t.c_str(), &st) != 0)
				return last_errno();
			if (!S_ISDIR(st.st_mode))
				return errno_code(ENOTDIR);
			r = copy_contents(f + "/", t + "/");
		}
		else
			r = copy_one_file(f, t);
		if (!r.ok())
			return r;
	}
	return err_code_ok;
}

// A macro and not a function, so that __LINE__ is the line of the failing step. The using function
// must have `here`, `err_file` and `err_line` in scope. Copy errno before using it, since the
// string assignment may change it.
#define RECORD_FAILURE()      \
	do                        \
	{                         \
		if (err_file)         \
			*err_file = here; \
		if (err_line)         \
			*err_line = __LINE__; \
	} while (0)

} // namespace

bool file_exists(const std::string& path)
{
	struct stat st;
	return stat(full_path(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool dir_exists(const std::string& path)
{
	std::string p = path;
	drop_final_slash(p);
	set_path_to_full(p);
	struct stat st;
	return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// `target` is left untouched when the answer is false.
bool is_sim_link(const std::string& path, std::string* target)
{
	char buf[500];
	const ssize_t n = ::readlink(full_path(path).c_str(), buf, 499);
	if (n < 0)
		return false;
	if (target)
		target->assign(buf, (size_t)n);
	return true;
}

// An empty file also gives 0, so the result alone does not tell whether the file exists.
uint64_t file_size(const std::string& path)
{
	struct stat st;
	return stat(full_path(path).c_str(), &st) == 0 ? (uint64_t)st.st_size : 0;
}

double get_file_modified_timestamp_seconds(const std::string& path)
{
	struct stat st;
	return stat(full_path(path).c_str(), &st) == 0 ? (double)st.st_mtime : 0.0;
}

bool truncate_file(const std::string& path, unsigned long length) { return ::truncate(path.c_str(), (off_t)length) == 0; }

err_code_t delete_file(const std::string& path)
{
	if (path.empty())
		return errno_code(ENOENT);
	std::string p = full_path(path);
	if (!p.empty() && p.back() == '/')
	{
		p.pop_back();
		// Without the final slash, rmdir on a link to a folder fails with ENOTDIR and the code
		// goes on to unlink. A folder with entries fails here with another error and is kept.
		if (::rmdir(p.c_str()) == 0)
			return err_code_ok;
		if (errno != ENOTDIR)
			return last_errno();
		// A link to a folder: remove the link, not what it points to.
	}
	if (::unlink(p.c_str()) != 0)
		return last_errno();
	return err_code_ok;
}

err_code_t recursive_delete_folder_contents(const std::string& folder)
{
	std::string f = full_path(folder);
	if (f.empty() || f.back() != '/')
		f += '/';
	// A folder that does not exist counts as already empty.
	return delete_contents(f, true);
}

err_code_t recursive_delete_folder(const std::string& folder)
{
	std::string f = full_path(folder);
	std::string bare = f;
	drop_final_slash(bare);
	struct stat st;
	// The slash has to go before this call: with a final '/' lstat would follow a link and
	// describe the folder behind it, and the link would no longer be recognised.
	if (lstat(bare.c_str(), &st) != 0)
		return last_errno();
	if (!S_ISDIR(st.st_mode)) // a link to a folder goes alone
		return ::unlink(bare.c_str()) == 0 ? err_code_ok : last_errno();
	if (f.back() != '/')
		f += '/';
	return delete_tree(f);
}

err_code_t copy_file(const std::string& from, const std::string& to)
{
	return copy_one_file(full_path(from), full_path(to));
}

err_code_t copy_file_recursive(const std::string& from, const std::string& to)
{
	if (!dir_exists(from))
		return copy_file(from, to);
	std::string f = from, t = to;
	drop_final_slash(f);
	drop_final_slash(t);
	f = full_path(f + "/");
	t += "/";
	// The result is ignored because the folder may already exist; the dir_exists test below
	// decides whether copying can go on.
	make_folder(t);
	t = full_path(t);
	// No folder to copy into: its entries cannot be opened there ("no such file", as copy_file
	// says), and an empty folder must not count as copied either.
	if (!dir_exists(t))
		return errno_code(ENOENT);
	return copy_contents(f, t);
}

// The names are joined without a separator, so `folder` must end in '/'. An existing file under
// the new name is replaced, as rename() does.
err_code_t rename_file(const std::string& folder, const std::string& old_name, const std::string& new_name)
{
	if (::rename(full_path(folder + old_name).c_str(), full_path(folder + new_name).c_str()) != 0)
		return last_errno();
	return err_code_ok;
}

err_code_t make_folder(const std::string& path)
{
	std::string p = path;
	drop_final_slash(p);
	set_path_to_full(p);
	if (::mkdir(p.c_str(), 0755) != 0)
		return last_errno();
	return err_code_ok;
}

// Makes each prefix in turn: "/a/b" gives mkdir "/a", then "/a/b". Starting at 1 skips the leading
// slash. EEXIST is passed over, so existing levels do not stop the walk; an empty path does
// nothing and succeeds.
err_code_t make_folder_recursive(const std::string& path)
{
	errno = 0;
	if (path.size() >= 4096)
		return errno_code(ENAMETOOLONG);
	for (size_t i = 1; i <= path.size(); ++i)
	{
		if (i < path.size() && path[i] != '/')
			continue;
		const std::string part = path.substr(0, i);
		if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
			return last_errno();
	}
	return err_code_ok;
}

err_code_t make_file_executable(const std::string& path)
{
	// Sets the mode to exactly 0755 and does not merely add the execute bits.
	if (::chmod(full_path(path).c_str(), 0755) != 0)
		return last_errno();
	return err_code_ok;
}

// Edits the file in place: follows the offset in the DOS header to the PE header, sets one bit and
// writes those 24 bytes back.
err_code_t make_file_large_address_aware(const std::string& path)
{
	FILE* f = std::fopen(full_path(path).c_str(), "r+b");
	if (!f)
		return last_errno();
	// The error is built as the argument, before fclose runs, so closing cannot overwrite the
	// errno it reports.
	auto fail = [&](err_code_t e) {
		std::fclose(f);
		return e;
	};
	unsigned char dos[64];
	if (std::fread(dos, 1, sizeof(dos), f) != sizeof(dos))
		return fail(errno_code(EIO));
	if (dos[0] != 'M' || dos[1] != 'Z')
		return fail(err_code_t(err_domain_own, 20013));
	// Offset of the PE header, stored low byte first: bytes 80 00 00 00 in hex give 128.
	const long pe = (long)((uint32_t)dos[0x3C] | (uint32_t)dos[0x3D] << 8 | (uint32_t)dos[0x3E] << 16 |
		(uint32_t)dos[0x3F] << 24);
	if (std::fseek(f, pe, SEEK_SET) != 0)
		return fail(last_errno());
	unsigned char hdr[24]; // signature and COFF file header
	if (std::fread(hdr, 1, sizeof(hdr), f) != sizeof(hdr))
		return fail(errno_code(EIO));
	if (hdr[0] != 'P' || hdr[1] != 'E' || hdr[2] != 0 || hdr[3] != 0)
		return fail(err_code_t(err_domain_own, 20014));
	// The signature takes 4 bytes and Characteristics sits 18 bytes into the COFF header, hence
	// 22; the flag 0x20 lies in its low byte.
	hdr[22] |= 0x20; // Characteristics: large address aware
	// Goes back to the start of the header; C also requires a reposition between reading and
	// writing on one stream.
	if (std::fseek(f, pe, SEEK_SET) != 0)
		return fail(last_errno());
	if (std::fwrite(hdr, 1, sizeof(hdr), f) != sizeof(hdr))
		return fail(errno_code(EIO));
	// Buffered bytes may only be written now, so a failed close means the change may not be in the
	// file.
	if (std::fclose(f) != 0)
		return last_errno();
	return err_code_ok;
}

err_code_t eject_dvd(const std::string&) { return err_code_ok; }

// The first nonzero `err` skips the remaining steps, and the destructor of `out` then removes the
// temporary file. With `size` 0 `data` is not read and the target becomes an empty file.
err_code_t FILE_write_file_atomic(const std::string& path, const void* data, size_t size, bool sync)
{
	replacement_file out(full_path(path));
	int err = out.open();
	if (!err)
		err = out.write(data, size);
	if (!err)
		err = out.commit(sync);
	return err ? errno_code(err, path) : err_code_ok;
}

err_code_t FILE_buffer_to_disk_uncached(const std::string& path, const std::vector<unsigned char>& bytes,
	std::string* err_file, int* err_line)
{
	const std::string here = short_path(__FILE__);
	if (err_file)
		err_file->clear();
	if (err_line)
		*err_line = -1;

	replacement_file out(full_path(path));
	if (const int err = out.open())
	{
		RECORD_FAILURE();
		return errno_code(err, path);
	}
	if (const int err = out.write(bytes.data(), bytes.size()))
	{
		RECORD_FAILURE();
		return errno_code(err, path);
	}
	if (const int err = out.commit(false))
	{
		RECORD_FAILURE();
		return errno_code(err, path);
	}
	return err_code_ok;
}

// Reads the size found at opening; bytes added to the file later are not picked up. An empty file
// succeeds with an empty buffer. On failure `bytes` is empty.
err_code_t FILE_disk_to_buffer_uncached(const std::string& path, std::vector<unsigned char>& bytes,
	std::string* err_file, int* err_line)
{
	const std::string here = short_path(__FILE__);
	if (err_file)
		err_file->clear();
	if (err_line)
		*err_line = -1;
	auto fail = [&](int err) {
		// The swap gives the memory back, which clear() would not do.
		std::vector<unsigned char>().swap(bytes);
		return errno_code(err ? err : EIO, path);
	};

	bytes.clear();
	safe_fd fd(::open(full_path(path).c_str(), O_RDONLY | O_CLOEXEC));
	if (!fd.valid())
	{
		const int err = errno;
		RECORD_FAILURE();
		return fail(err);
	}
	struct stat st;
	if (fstat(fd.get(), &st) != 0)
	{
		const int err = errno;
		RECORD_FAILURE();
		return fail(err);
	}
	if (S_ISDIR(st.st_mode))
	{
		RECORD_FAILURE();
		return fail(EISDIR);
	}
	const off_t size = lseek(fd.get(), 0, SEEK_END);
	if (size < 0 || lseek(fd.get(), 0, SEEK_SET) != 0)
	{
		const int err = errno;
		RECORD_FAILURE();
		return fail(err);
	}
	try
	{
		bytes.resize((size_t)size);
	}
	catch (const std::exception&)
	{
		RECORD_FAILURE();
		return fail(ENOMEM);
	}
	size_t done = 0;
	while (done < bytes.size())
	{
		const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0) // a file that ends early is an error, not a shorter buffer
		{
			const int err = n < 0 ? errno : EIO;
			RECORD_FAILURE();
			return fail(err);
		}
		done += (size_t)n;
	}
	if (fd.reset() != 0)
	{
		const int err = errno;
		RECORD_FAILURE();
		return fail(err);
	}
	return err_code_ok;
}

// Measures the parent folder, so the last component need not exist: "/a/b/" becomes "/a/b" and
// then "/a/". Either output may be null.
err_code_t get_free_space(const std::string& path, unsigned long long* total, unsigned long long* available)
{
	std::string p = path;
	if (!p.empty() && p.back() == '/')
		p.pop_back();
	const size_t slash = p.rfind('/');
	std::string folder = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
	set_path_to_full(folder);
	struct statfs fs;
	if (statfs(folder.c_str(), &fs) != 0)
		return last_errno();
	// Both factors are widened before multiplying, so a large disc does not overflow a narrower
	// type.
	if (total)
		*total = (unsigned long long)fs.f_blocks * (unsigned long long)fs.f_bsize;
	// f_bavail leaves out the blocks reserved for root, so this can be less than all the free
	// space.
	if (available)
		*available = (unsigned long long)fs.f_bavail * (unsigned long long)fs.f_bsize;
	return err_code_ok;
}

bool show_make_dir_err(err_code_t e)
{
	return !(e.ok() || (e.domain() == err_domain_errno && e.number() == EEXIST));
}

bool show_del_err(err_code_t) { return false; }

namespace {
FILE_launch_services s_launch;
}  // namespace

// Handing back the previous services lets a caller restore them later.
FILE_launch_services FILE_set_launch_services(FILE_launch_services services)
{
	return std::exchange(s_launch, services);
}

// Does not return once the program has started. When the launch fails it returns before finishup
// runs, so the caller can carry on.
int launch_app(const std::string& app, const std::string& arg, int full_shutdown)
{
	std::string p = app;
	drop_final_slash(p);
	set_path_to_full(p);
	xer_locked() << "Launching: " << p << " with " << arg << '\n';
	const char* args[] = {"-path", arg.c_str(), nullptr};
	if (!s_launch.launch || !s_launch.launch(p.c_str(), arg.empty() ? nullptr : args))
		return -1;
	if (s_launch.finishup)
		s_launch.finishup(full_shutdown ? 1 : 0);
	// _exit runs no exit handlers or static destructors and flushes no stdio buffers, so whatever
	// must be saved has to be done in finishup.
	_exit(0);
}

// Only a failed fork returns, with its errno. A failed execv ends just the child, with errno as
// its exit status; the parent does not wait for it and ends all the same.
int launch_app_lowlevel(const char* path, char* const* argv, int full_shutdown)
{
	const pid_t pid = fork();
	if (pid < 0)
		return errno;
	if (pid == 0)
	{
		execv(path, argv);
		// _exit: exit() would flush the parent's copied stdio buffers and run its exit handlers
		// a second time in the child.
		_exit(errno);
	}
	if (!full_shutdown)
		_exit(1);
	if (s_launch.finishup)
		s_launch.finishup(1);
	_exit(0);
}

// Recording and forgetting return false; only the tests can return true. Paths are compared
// exactly as passed, so record and test must spell them alike. An empty path always counts as
// gone. Only the wpn list can be cleared.
bool file_gone(const std::string& path, file_gone_check_type check)
{
	static std::vector<std::string> acf_not_found;
	static std::vector<std::string> wpn_not_found;
	switch (check)
	{
	case file_gone_forget_wpn:
		wpn_not_found.clear();
		return false;
	case file_gone_record_acf:
		acf_not_found.push_back(path);
		return false;
	case file_gone_record_wpn:
		wpn_not_found.push_back(path);
		return false;
	case file_gone_test_acf:
		return path.empty() || std::find(acf_not_found.begin(), acf_not_found.end(), path) != acf_not_found.end();
	case file_gone_test_wpn:
		return path.empty() || std::find(wpn_not_found.begin(), wpn_not_found.end(), path) != wpn_not_found.end();
	}
	return false;
}

// Forgetting goes by `first` alone and ignores `second`: with (3,1), (3,2) and (4,1) recorded,
// forgetting 3 leaves (4,1). A test needs both numbers to match.
bool livery_gone(int first, int second, livery_gone_check_type check)
{
	static std::vector<std::pair<int32_t, int32_t>> livery_not_found;
	switch (check)
	{
	case livery_gone_forget:
		std::erase_if(livery_not_found, [&](const auto& p) { return p.first == first; });
		return false;
	case livery_gone_record:
		livery_not_found.emplace_back(first, second);
		return false;
	case livery_gone_test:
		return std::find(livery_not_found.begin(), livery_not_found.end(), std::make_pair(first, second)) !=
			livery_not_found.end();
	}
	return false;
}

bool (*FILE_replace_test_stop)(const std::string& target) = nullptr;

bool FILE_is_replace_temp_name(const std::string& name, const std::string* target_leaf)
{
	// "." leaf "." hex ".tmp"
	const size_t tail = 1 + k_temp_hex_digits + sizeof(k_temp_ending) - 1;
	// The fixed tail is 17 characters, so ".a.txt.0123456789ab.tmp" (23) has its second separator
	// at index 6 and a leaf of 23 - 17 - 1 = 5, "a.txt". The length test comes first because the
	// later indexing relies on it.
	if (name.size() < 1 + 1 + tail || name[0] != '.' || name.compare(name.size() - 4, 4, k_temp_ending) != 0 ||
		name[name.size() - tail] != '.')
		return false;
	for (size_t i = name.size() - tail + 1; i < name.size() - 4; ++i)
		if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f')))
			return false;
	const size_t leaf_size = name.size() - tail - 1;
	if (leaf_size > k_temp_leaf_max || name.find('/') != std::string::npos)
		return false;
	if (!target_leaf)
		return true;
	// Names are cut to 200 bytes when written, so the target's name is cut alike here; two targets
	// that share their first 200 bytes cannot be told apart.
	return name.compare(1, leaf_size, *target_leaf, 0, k_temp_leaf_max) == 0 &&
		std::min(target_leaf->size(), k_temp_leaf_max) == leaf_size;
}

// A write in progress has a temporary file of the same form, so call this only when no such write
// is running in the folder.
int FILE_remove_replace_temps(int dir_fd, const std::string* target_leaf)
{
	// closedir() closes the descriptor it was given; working on a copy leaves the caller's open.
	const int fd = ::dup(dir_fd);
	if (fd < 0)
		return 0;
	DIR* d = fdopendir(fd);
	if (!d)
	{
		::close(fd);
		return 0;
	}
	rewinddir(d); // the copy shares its position with the caller's descriptor
	// Names are gathered first and removed after the reading is done, so the folder does not
	// change under readdir.
	std::vector<std::string> found;
	while (const dirent* e = readdir(d))
		if (FILE_is_replace_temp_name(e->d_name, target_leaf))
			found.emplace_back(e->d_name);
	closedir(d);

	int removed = 0;
	for (const std::string& name : found)
	{
		struct stat st;
		if (fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode))
			continue;
		if (unlinkat(dir_fd, name.c_str(), 0) == 0)
		{
			++removed;
			skyvane_log_write(LOG_INFO, "DSK", "Removed a temporary file left by an interrupted write: %s", name.c_str());
		}
	}
	return removed;
}
