/*
 * Puts the files of one package after another on disk from a single worker thread. `process`
 * resolves the install folder once per package, and `write_one` checks the path, resolves the
 * parent folder, clears leftovers, places the file or link, and then sets mode and time. Whether
 * something lies inside the install folder is judged on resolved paths, not on the names in the
 * manifest. A file that fails keeps its error in its own result while the rest of the package goes
 * on.
 */
#include "core/installer/ins_hd_writer.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "core/installer/ins_paths.h"
#include "core/files/FILE_compress.h"
#include "core/files/FILE_ops.h"
#include "core/files/FILE_paths.h"
#include "core/files/safe_fd.h"
#include "core/installer/sim_info.h"
#include "core/types/hl_string.h"
#include "core/types/log.h"

namespace {

// Bounds the recursion in `walk_target`: two links that point at each other would otherwise be
// followed without end.
constexpr int k_max_link_depth = 40;

// The real path, or "" with errno set.
std::string real_path(const std::string& path)
{
	// Given null, `realpath` allocates the result itself, hence the `free` below.
	char* r = ::realpath(path.c_str(), nullptr);
	if (!r)
		return std::string();
	std::string out(r);
	free(r);
	return out;
}

bool is_inside(const std::string& root, const std::string& path)
{
	if (root == "/")
		return true;
	// The slash after the root matters: with root "/a/sim", "/a/sim/x" is inside but
	// "/a/simulator" is not. Root "/" is handled above because it already ends in that slash.
	return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

// "/a/b" gives "/a"; "/a", or a path without a slash, gives "/".
std::string parent_of(const std::string& path)
{
	const size_t slash = path.rfind('/');
	return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// Follows `target` one component at a time and moves `at` along. With root "/s" and `at` "/s/a",
// "../b" leads to "/s" and then "/s/b", while "../../b" fails at the second "..", where `at` is
// already the root.
bool walk_target(const std::string& root, std::string& at, const std::string& target, int depth)
{
	if (depth > k_max_link_depth || target.empty() || target[0] == '/' || target.find('\0') != std::string::npos)
		return false;
	size_t pos = 0;
	while (pos <= target.size())
	{
		size_t end = target.find('/', pos);
		if (end == std::string::npos)
			end = target.size();
		const std::string comp = target.substr(pos, end - pos);
		pos = end + 1;
		if (comp.empty() || comp == ".")
			continue;
		if (comp == "..")
		{
			if (at == root)
				return false;
			at = parent_of(at);
			continue;
		}
		const std::string next = at == "/" ? "/" + comp : at + "/" + comp;
		struct stat st;
		if (lstat(next.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
		{
			at = next; // a folder, a file, or nothing yet: taken as written
			continue;
		}
		// A link already on disk: where it leads counts, not its name.
		std::string resolved = real_path(next);
		if (!resolved.empty())
		{
			if (!is_inside(root, resolved))
				return false;
			at = resolved;
			continue;
		}
		// `realpath` could not follow the link to its end, for example because its target does not
		// exist yet. The link's own text is walked instead, starting from `at`, which is still the
		// folder holding the link.
		char buf[PATH_MAX];
		const ssize_t n = readlink(next.c_str(), buf, sizeof(buf) - 1);
		if (n <= 0)
			return false;
		if (!walk_target(root, at, std::string(buf, (size_t)n), depth + 1))
			return false;
	}
	return is_inside(root, at);
}

std::string temp_name_in(const std::string& folder, const std::string& leaf)
{
	thread_local std::mt19937_64 rng{std::random_device{}()};
	// The leaf is cut to 200 bytes, so the name has at most 1 + 200 + 1 + 12 + 4 = 218, within the
	// usual limit of 255. It lies in the target's own folder because `rename` does not work across
	// file systems.
	return folder + "/." + leaf.substr(0, 200) + stl_printf(".%012llx.tmp", (unsigned long long)(rng() & 0xFFFFFFFFFFFFull));
}

// Creates the link under a temporary name and renames it over whatever is at `path`.
int place_link(const std::string& folder, const std::string& leaf, const std::string& path, const std::string& target)
{
	for (int tries = 0; tries < 32; ++tries)
	{
		const std::string tmp = temp_name_in(folder, leaf);
		if (symlink(target.c_str(), tmp.c_str()) != 0)
		{
			// The temporary name is taken, so another is drawn, up to 32 times; any other error
			// ends the attempt.
			if (errno == EEXIST)
				continue;
			return errno;
		}
		if (rename(tmp.c_str(), path.c_str()) != 0)
		{
			// A folder in the link's place: the link cannot be made there, as `symlink` would say.
			const int err = errno == EISDIR || errno == ENOTEMPTY ? EEXIST : errno;
			// The error was saved first because `unlink` may overwrite `errno`.
			unlink(tmp.c_str());
			return err;
		}
		return 0;
	}
	return EEXIST;
}

// Never follows a link: its target may lie outside the install folder. A link keeps the
// mode it was created with and gets only its own time.
void set_mode_and_time(const std::string& path, const one_decoded_file& f)
{
	// Mode 0 means none was given, so the permissions stay as created. The mask keeps the nine
	// permission bits: 0104755 sets 0755, without setuid.
	struct stat st;
	if (f.mode != 0 && lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode))
		if (chmod(path.c_str(), f.mode & 0777) != 0) {}

	// Starting from the present local time gives `mktime` a value even in a field that
	// `dosdate_to_tm` may leave alone. If the date cannot be converted, the present time is used.
	const time_t now = time(nullptr);
	tm t{};
	localtime_r(&now, &t);
	time_t when = now;
	if (dosdate_to_tm(f.dos_date, &t) == 0)
		when = mktime(&t);
	timespec ts[2];
	ts[0].tv_sec = ts[1].tv_sec = when;
	ts[0].tv_nsec = ts[1].tv_nsec = 0;
	if (utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW) != 0) {}
}

// Removes the temporary files that an interrupted write of `leaf` left in `folder` (a real
// path; `rel_folder` the same folder as the manifest names it, "" for the install folder).
void remove_leftovers(ins_hd_writer::leftovers& state, const std::string& folder, const std::string& rel_folder,
	const std::string& leaf)
{
	// Each folder is listed once and the list kept for later files. A folder that cannot be opened
	// is remembered as having no leftovers.
	auto at = state.by_folder.find(folder);
	if (at == state.by_folder.end())
	{
		std::vector<std::string> names;
		if (DIR* d = opendir(folder.c_str()))
		{
			while (const dirent* e = readdir(d))
				if (FILE_is_replace_temp_name(e->d_name))
					names.emplace_back(e->d_name);
			closedir(d);
		}
		at = state.by_folder.emplace(folder, std::move(names)).first;
	}
	std::vector<std::string>& names = at->second;
	const auto mine = [&](const std::string& n) { return FILE_is_replace_temp_name(n, &leaf); };
	if (std::none_of(names.begin(), names.end(), mine))
		return;
	// The whole manifest is scanned only now that a leftover for some file has turned up, and only
	// once.
	if (!state.lookalikes_known)
	{
		for (int i = 0; i < (int)sim_info.file_list.size(); ++i)
		{
			// For a path without a slash, `rfind` gives npos and adding 1 wraps to 0, so the whole
			// path is taken as the name.
			const std::string& p = sim_info.nth_file_selected(i).path;
			if (FILE_is_replace_temp_name(p.substr(p.rfind('/') + 1)))
				state.lookalikes.insert(p);
		}
		state.lookalikes_known = true;
	}
	// Holding the folder open makes `fstatat` and `unlinkat` work on the same folder even if its
	// name changes meanwhile.
	safe_fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
	for (const std::string& n : names)
	{
		if (!mine(n) || state.lookalikes.count(rel_folder.empty() ? n : rel_folder + "/" + n))
			continue;
		struct stat st;
		if (dir.valid() && fstatat(dir.get(), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode) &&
			unlinkat(dir.get(), n.c_str(), 0) == 0)
			skyvane_log_write(LOG_INFO, "DSK", "Removed a temporary file left by an interrupted write: %s/%s",
				folder.c_str(), n.c_str());
	}
	// Dropped from the list whether or not they could be removed, so they are not tried again.
	std::erase_if(names, mine);
}

void log_disk_error(const ins_err& e)
{
	skyvane_log_write(LOG_ERROR, "DSK", "-------------------------------------------------------------");
	skyvane_log_write(LOG_ERROR, "DSK", "Error writing to disk (%d - %d): %s", (int)e.code.domain(), e.code.number(),
		error_str(e.code).c_str());
	skyvane_log_write(LOG_ERROR, "DSK", "Writing file: %s", e.subject.c_str());
	skyvane_log_write(LOG_ERROR, "DSK", "At: %s:%d", e.src_file.c_str(), e.src_line);
	skyvane_log_write(LOG_ERROR, "DSK", "-------------------------------------------------------------");
}

// Writes one entry; its error on failure.
// `root` is the install folder's real path; `root_err` why it is empty.
void write_one(const std::string& root, int root_err, ins_hd_writer::leftovers& leftovers, const one_decoded_file& f,
	one_file_result& r)
{
	// A reference, so the marks set at the end land in the manifest itself.
	file_version_struct& v = sim_info.nth_file_selected(f.index);
	const bool link = ins_mode_is_link(f.mode);
	std::string full = dest_dir_path + v.path;
	const std::string& subject = link ? full : v.path;
	// Takes the line as an argument so that the record names the check that failed, not this
	// lambda. Link failures go into the result without the block in the "DSK" log.
	auto fail = [&](int err, const char* why, int line) {
		__ins_make_error(r.err, err_code_t(err_domain_errno, err, why ? why : ""), subject, ins_subsys_disk, __FILE__,
			line);
		if (!link)
			log_disk_error(r.err);
	};

	if (!UTL_manifest_path_ok(v.path))
		return fail(EINVAL, "not a path inside the install folder", __LINE__);
	// ENOENT stands in when no reason was recorded, so the error never carries the number 0.
	if (root.empty())
		return fail(root_err ? root_err : ENOENT, nullptr, __LINE__);
	set_path_to_full(full); // the letter case the folders on disk have
	std::string leaf;
	get_file_with_path(leaf, full);
	errno = 0;
	// Only the parent is resolved. The last component may be a link, and that link is to be
	// replaced, not followed.
	const std::string folder = real_path(parent_of(full));
	if (folder.empty())
		return fail(errno ? errno : ENOENT, nullptr, __LINE__);
	// Catches a folder that is a link to somewhere else, which the check of the path's text cannot
	// see. It must come before `remove_leftovers`, which deletes files in this folder.
	if (!is_inside(root, folder))
		return fail(EPERM, "a folder on the way leads out of the install folder", __LINE__);
	const std::string path = folder + "/" + leaf;
	const size_t rel_slash = v.path.rfind('/');
	remove_leftovers(leftovers, folder, rel_slash == std::string::npos ? std::string() : v.path.substr(0, rel_slash), leaf);

	if (link)
	{
		const std::string target(f.data.begin(), f.data.end());
		if (!ins_link_target_inside(root, folder, target))
			return fail(EPERM, "the link leads out of the install folder", __LINE__);
		if (const int err = place_link(folder, leaf, path, target))
			return fail(err, nullptr, __LINE__);
	}
	else
	{
		// Written under a temporary name and renamed over the target, which may be a link:
		// the link is replaced, never written through.
		std::string src_file;
		int src_line = -1;
		const err_code_t e = FILE_buffer_to_disk_uncached(path, f.data, &src_file, &src_line);
		if (!e.ok())
		{
			__ins_make_error(r.err, e, v.path, ins_subsys_disk, src_file, src_line);
			log_disk_error(r.err);
			return;
		}
	}

	set_mode_and_time(path, f);
	// Reached only when the entry is in place, since each failure above returns. The wanted digest
	// is taken over without reading the file back, as the decompressor has already compared it.
	v.sig_have = v.sig_want;
	v.sig_match = 1;
}

} // namespace

bool ins_link_target_inside(const std::string& root, const std::string& folder, const std::string& target)
{
	// A copy, because `walk_target` moves its position along.
	std::string at = folder;
	return is_inside(root, folder) && walk_target(root, at, target, 0);
}

ins_hd_writer::ins_hd_writer(ins_decoded_fifo* in, ins_result_fifo* out)
	: UTL_fifo_processor(0, in, out, nullptr, "HDD Writer")
{
	// One worker, because `m_leftovers` and the marks in the manifest are changed without a lock.
	add_threads(1);
}

// Stops the worker before `m_leftovers`, which it uses, is destroyed.
ins_hd_writer::~ins_hd_writer() { stop_workers(); }

float ins_hd_writer::process(ins_decoded_file* const& item, ins_file_result*& result_out)
{
	auto* result = new ins_file_result;
	result_out = result;
	result->files.reserve(item->files.size());
	result->err = item->err;
	ins_copy_retry_fields(*result, *item);
	result->slots = item->slots;

	if (item->err.ok())
	{
		errno = 0;
		const std::string root = real_path(dest_dir_path);
		// Saved at once, because later calls change `errno` and `write_one` needs the reason for
		// each file.
		const int root_errno = errno;
		for (const one_decoded_file& f : item->files)
		{
			one_file_result r;
			r.index = f.index;
			// An error from unpacking or the checksum is carried over, and that file is not
			// written.
			r.err = f.err;
			if (r.err.ok())
				write_one(root, root_errno, m_leftovers, f, r);
			result->files.push_back(std::move(r));
		}
	}
	delete item;
	return 0.0f;
}
