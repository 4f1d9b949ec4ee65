#include "core/files/FILE_paths.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/files/FILE_ops.h"
#include "core/files/app_path.h"
#include "core/types/program_info.h"
#include "core/types/log.h"
#include "core/types/sysinfo.h"

namespace {

// A folder of the user's own that others may look into is closed to them, on the handle that was
// checked. A link, or a folder of another user, is left as it is.
void make_folder_private(const std::string& folder)
{
	const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	if (fd < 0)
		return;
	struct stat st;
	if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) != 0)
	{
		if (fchmod(fd, 0700) == 0)
			skyvane_log_write(LOG_WARN, "SYS", "The preferences folder %s was open to other users (mode %03o): made private (mode 700)",
				folder.c_str(), (unsigned)(st.st_mode & 0777));
		else
			skyvane_log_write(LOG_ERROR, "SYS", "Could not make the preferences folder %s private: %s", folder.c_str(),
				std::strerror(errno));
	}
	close(fd);
}

bool home_folder(std::string& out)
{
	const char* home = std::getenv("HOME");
	if (!home)
		return false;
	out = std::string(home) + "/";
	return true;
}

// The desktop as xdg-user-dir names it, when it is a folder we may use.
bool xdg_desktop(std::string& out)
{
	FILE* p = popen("xdg-user-dir DESKTOP", "r");
	if (!p)
		return false;
	char buf[4097];
	const size_t n = std::fread(buf, 1, 4096, p);
	pclose(p);
	if (n < 2)
		return false;
	std::string dir(buf, n);
	if (dir.back() == '\n')
		dir.pop_back();
	if (access(dir.c_str(), R_OK | W_OK | X_OK) != 0)
		return false;
	out = dir + "/";
	set_path_to_right_dirchars(out);
	return true;
}

} // namespace

namespace {

const std::string* s_disc_folder = nullptr;

}  // namespace

void FILE_set_disc_folder(const std::string* folder) { s_disc_folder = folder; }

namespace {

constexpr const char* k_shared_temp = "/tmp/";

// Why a folder of this stat result may be neither TMPDIR nor a folder above it; nullptr when it
// may be either.
const char* unsafe_temp_folder(const struct stat& st, unsigned me)
{
	if (!S_ISDIR(st.st_mode))
		return "is not a folder";
	if (st.st_uid != me && st.st_uid != 0)
		return "belongs to another user";
	// Others may write it only where the sticky bit keeps them from renaming what is ours.
	if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
		return "may be written by others and has no sticky bit";
	return nullptr;
}

// Whether every folder from "/" down to the real path `real` is one that only `me` or root can
// rearrange; when not, `why` says which folder and why. Not following links: there are none in a
// real path, and one there now means the path was changed since.
bool temp_path_is_safe(const std::string& real, unsigned me, std::string& why)
{
	for (size_t from = 0;;)
	{
		const size_t slash = real.find('/', from);
		const std::string folder = slash == std::string::npos ? real : real.substr(0, std::max<size_t>(slash, 1));
		struct stat st;
		if (lstat(folder.c_str(), &st) != 0)
		{
			why = folder + ": " + std::strerror(errno);
			return false;
		}
		if (const char* reason = unsafe_temp_folder(st, me))
		{
			why = folder + " " + reason;
			return false;
		}
		if (slash == std::string::npos || slash + 1 >= real.size())
			return true;
		from = slash + 1;
	}
}

// The shared "/tmp/" is open to every user's files: a folder of the user's own given in TMPDIR is
// used instead, so that nothing of ours need go where others can plant files. The run's files are
// opened by their paths under it, so only where nobody else can rearrange it or any folder above
// it: another user could swap our folder for theirs. Taken as its real path, since a link on the
// way could be pointed elsewhere later. `why` says why a TMPDIR that was given is set aside.
std::string temp_folder(std::string& why)
{
	const char* tmpdir = std::getenv("TMPDIR");
	if (!tmpdir || !*tmpdir)
		return k_shared_temp;
	if (tmpdir[0] != '/')
	{
		why = "not a full path";
		return k_shared_temp;
	}
	char* real = realpath(tmpdir, nullptr);
	if (!real)
	{
		why = std::strerror(errno);
		return k_shared_temp;
	}
	std::string out = real;
	std::free(real);
	if (!temp_path_is_safe(out, geteuid(), why))
		return k_shared_temp;
	if (out.back() != '/')
		out += '/';
	return out;
}

}  // namespace

void get_OS_abs_path(os_dir_type dir, std::string& out)
{
	switch (dir)
	{
	case os_dir_this_app:
		MACIBM_set_app_path(&out, app_path_folder);
		break;
	case os_dir_this_exe:
		MACIBM_set_app_path(&out, app_path_exe);
		break;
	case os_dir_desktop:
		if (!xdg_desktop(out))
			home_folder(out);
		break;
	case os_dir_temp:
	{
		std::string why;
		out = temp_folder(why);
		break;
	}
	case os_dir_prefs:
	{
		std::string home;
		if (!home_folder(home))
			break;
		out = home + ".sky-vane/";
		// Preferences and sign-in data live here: keep the folder private.
		const std::string folder = home + ".sky-vane";
		if (mkdir(folder.c_str(), 0700) != 0)
		{
			const int err = errno;
			struct stat st;
			if (err != EEXIST || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
				skyvane_log_write(LOG_ERROR, "SYS", "Could not create the preferences folder %s: %s",
					out.c_str(), std::strerror(err));
			else
				make_folder_private(folder);
		}
		break;
	}
	case os_dir_definstall:
		home_folder(out);
		break;
	}
}

bool FILE_temp_folder_is_safe(const struct stat& st, unsigned me) { return !unsafe_temp_folder(st, me); }

namespace {

std::string s_run_temp_folder; // ends in '/'; empty while none is made
// The folder itself, held from the moment it is made: its path may come to name another one.
int s_run_temp_fd = -1;
dev_t s_run_temp_dev = 0;
ino_t s_run_temp_ino = 0;

// Empties the folder `dir` names. Links are removed, never followed, and a sub-folder is entered
// only through a descriptor opened without following links, so nothing outside is touched
// whatever is renamed meanwhile. Returns 0 or the first errno.
int empty_folder_at(int dir)
{
	const int list_fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (list_fd < 0)
		return errno;
	DIR* d = fdopendir(list_fd);
	if (!d)
	{
		const int err = errno;
		close(list_fd);
		return err;
	}
	int first = 0;
	while (const dirent* e = readdir(d))
	{
		const char* name = e->d_name;
		if (!std::strcmp(name, ".") || !std::strcmp(name, ".."))
			continue;
		if (unlinkat(dir, name, 0) == 0 || errno == ENOENT)
			continue;
		int err = errno;
		if (err == EISDIR || err == EPERM)
		{
			const int sub = openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
			if (sub >= 0)
			{
				err = empty_folder_at(sub);
				close(sub);
				if (err == 0)
					err = unlinkat(dir, name, AT_REMOVEDIR) == 0 ? 0 : errno;
			}
			else
				err = errno;
		}
		if (err != 0 && err != ENOENT && first == 0)
			first = err;
	}
	closedir(d);
	return first;
}

// Outcome of removing the emptied folder's name: 0, an errno, or k_name_replaced.
constexpr int k_name_replaced = -1;

// Removes the emptied folder from its parent, only while its name there still names it.
int remove_run_folder_name(const std::string& folder)
{
	std::string path = folder;
	path.pop_back();
	const size_t slash = path.rfind('/');
	const int parent_fd = open(path.substr(0, slash + 1).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (parent_fd < 0)
		return errno;
	const char* name = path.c_str() + slash + 1;
	struct stat st;
	int err = 0;
	if (fstatat(parent_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
		err = errno == ENOENT ? 0 : errno;
	else if (!S_ISDIR(st.st_mode) || st.st_dev != s_run_temp_dev || st.st_ino != s_run_temp_ino)
		err = k_name_replaced;
	else if (unlinkat(parent_fd, name, AT_REMOVEDIR) != 0)
		err = errno;
	close(parent_fd);
	return err;
}

}  // namespace

namespace {

bool make_with_mkdtemp(std::string& pattern) { return mkdtemp(pattern.data()) != nullptr; }

FILE_temp_folder_maker s_temp_folder_maker = make_with_mkdtemp;

// A new private folder in `parent`, held open: `made` gets its path ending in '/', `fd` and `st`
// the descriptor and what it is. On failure the error names `parent`.
err_code_t make_private_folder(const std::string& parent, std::string& made, int& fd, struct stat& st)
{
	std::string pattern = parent + "skyvane-run-XXXXXX";
	if (!s_temp_folder_maker(pattern))
		return make_errno(parent);
	fd = open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	if (fd < 0)
	{
		const err_code_t e = make_errno(parent);
		rmdir(pattern.c_str()); // empty, and only the name we were just given
		return e;
	}
	// A file system that keeps no owners or modes (a FAT stick, say) gives a folder others can
	// use, whatever was asked for; so does a folder put in the place of ours.
	if (fstat(fd, &st) != 0)
	{
		const err_code_t e = make_errno(parent);
		close(fd);
		return e;
	}
	if (st.st_uid != geteuid() || (st.st_mode & 077) != 0)
	{
		skyvane_log_write(LOG_WARN, "SYS", "The new temporary folder %s is not private (owner %u, mode %03o): not used",
			pattern.c_str(), (unsigned)st.st_uid, (unsigned)(st.st_mode & 0777));
		close(fd);
		return err_code_t(err_domain_errno, EPERM, parent);
	}
	made = pattern + "/";
	return err_code_ok;
}

}  // namespace

void FILE_set_temp_folder_maker(FILE_temp_folder_maker maker) { s_temp_folder_maker = maker ? maker : make_with_mkdtemp; }

err_code_t FILE_make_run_temp_folder(std::string& out)
{
	if (s_run_temp_folder.empty())
	{
		// Fixed names in the shared temporary folder are unsafe: a file another user made there
		// first stops our write, or, written over by root, keeps its owner, who then changes
		// what we read back. Our files go into a folder of our own instead.
		std::string why;
		const std::string parent = temp_folder(why);
		if (!why.empty())
			skyvane_log_write(LOG_WARN, "SYS", "TMPDIR %s is set aside (%s): the temporary folder is %s",
				std::getenv("TMPDIR"), why.c_str(), k_shared_temp);
		std::string made;
		int fd = -1;
		struct stat st;
		err_code_t e = make_private_folder(parent, made, fd, st);
		if (!e.ok() && parent != k_shared_temp)
		{
			skyvane_log_write(LOG_WARN, "SYS", "Could not make a temporary folder in %s (%s): making it in %s instead",
				parent.c_str(), error_str_(e).c_str(), k_shared_temp);
			e = make_private_folder(k_shared_temp, made, fd, st);
		}
		if (!e.ok())
			return e;
		s_run_temp_fd = fd;
		s_run_temp_dev = st.st_dev;
		s_run_temp_ino = st.st_ino;
		s_run_temp_folder = made;
	}
	out = s_run_temp_folder;
	return err_code_ok;
}

void FILE_remove_run_temp_folder()
{
	if (s_run_temp_folder.empty())
		return;
	// Through the descriptor, not the path: a path swapped for a link must not lead the removal
	// into another folder. A download still finishing on its thread may add a file while the
	// folder is emptied.
	int err = 0;
	for (int tries = 0; tries < 3; ++tries)
	{
		err = empty_folder_at(s_run_temp_fd);
		if (err == 0)
			err = remove_run_folder_name(s_run_temp_folder);
		if (err == 0 || err == k_name_replaced)
			break;
	}
	if (err == k_name_replaced)
		skyvane_log_write(LOG_WARN, "SYS", "The temporary folder %s no longer stands under its name: emptied, the name left alone",
			s_run_temp_folder.c_str());
	else if (err != 0)
		skyvane_log_write(LOG_WARN, "SYS", "Could not remove the temporary folder %s: %s", s_run_temp_folder.c_str(),
			error_str(err_code_t(err_domain_errno, err)).c_str());
	close(s_run_temp_fd);
	s_run_temp_fd = -1;
	s_run_temp_folder.clear();
}

void set_path_to_right_dirchars(std::string& path)
{
	for (char& c : path)
		if (c == '\\' || c == ':')
			c = '/';
}

void set_path_to_os_native_dirchars(std::string& path) { set_path_to_right_dirchars(path); }

bool is_path_full(const std::string& path) { return !path.empty() && path[0] == '/'; }

bool is_path_on_ssd(const std::string&) { return true; }

int ResolveShortcut(std::string&) { return 0; }

void set_path_to_full(std::string& path)
{
	// The installer leaves the system folder empty, so a relative path stays relative
	// and resolves against the application's folder, where main() changes to.
	if (!is_path_full(path))
		path.insert(0, UTL_program_info::system_folder);

	// On a case-sensitive file system a wrongly cased path would not be found: correct it.
	if (system_info->case_sensitive && !path.empty())
	{
		std::vector<char> buf(path.begin(), path.end());
		buf.push_back('\0');
		findPath(buf.data(), 0);
		path.assign(buf.data(), path.size());
	}

	static const std::string no_disc;
	const std::string& disc = s_disc_folder ? *s_disc_folder : no_disc;
	struct stat st;
	if (!disc.empty() && path.size() >= disc.size() && path.compare(0, disc.size(), disc) == 0 &&
		stat(path.c_str(), &st) != 0)
	{
		std::string rest = path.substr(disc.size());
		fix_partial_path_for_iso(rest);
		path = disc + rest;
	}
}

std::string path_to_full_helper(std::string path)
{
	set_path_to_full(path);
	return path;
}

void findPath(char* path, int start)
{
	struct stat st;
	if (stat(path, &st) == 0)
		return;
	const size_t len = std::strlen(path);
	size_t i = start < 0 ? 0 : (size_t)start;
	while (i < len)
	{
		while (i < len && path[i] == '/')
			++i;
		if (i >= len)
			break;
		size_t end = i;
		while (end < len && path[end] != '/')
			++end;

		std::string folder;
		if (i == 0)
			folder = ".";
		else
		{
			folder.assign(path, i);
			while (folder.size() > 1 && folder.back() == '/')
				folder.pop_back();
		}
		const std::string component(path + i, end - i);

		// A component spelled exactly right stays as it is, even when another entry differs
		// from it only in letter case: otherwise a new file under "data/" could be written
		// into a sibling "Data/" that the folder listing happened to give first.
		const std::string exact = (i == 0 ? std::string() : folder + "/") + component;
		if (lstat(exact.c_str(), &st) != 0)
		{
			DIR* d = opendir(folder.c_str());
			if (!d)
				return;
			bool found = false;
			while (dirent* e = readdir(d))
			{
				if (std::strlen(e->d_name) == component.size() && strcasecmp(e->d_name, component.c_str()) == 0)
				{
					std::memcpy(path + i, e->d_name, component.size());
					found = true;
					break;
				}
			}
			closedir(d);
			if (!found)
				return;
		}
		i = end;
	}
}

void fix_partial_path_for_iso(std::string& path)
{
	size_t b = 0;
	size_t i = 0;
	while (i < path.size())
	{
		const char c = path[i];
		if (c == '/')
		{
			while (i - b > 30)
			{
				path.erase(i - 1, 1);
				--i;
			}
			++i;
			b = i;
		}
		else if (c == '.')
		{
			size_t comp_end = path.find('/', i + 1);
			if (comp_end == std::string::npos)
				comp_end = path.size();
			const size_t next_dot = path.find('.', i + 1);
			if (next_dot < comp_end)
			{
				path.erase(i, 1);
				continue;
			}
			const size_t h = comp_end - i;
			if (h > 28)
				return;
			while (i - b > 30 - h)
			{
				path.erase(i - 1, 1);
				--i;
			}
			++i;
		}
		else
		{
			path[i] = (char)std::tolower((unsigned char)c);
			++i;
		}
	}
}

void make_component_list(const std::string& path, std::list<std::string>& out)
{
	if (path.empty())
	{
		out.emplace_back();
		return;
	}
	size_t i = 0;
	while (i < path.size())
	{
		size_t end = path.find('/', i);
		if (end == std::string::npos)
			end = path.size();
		if (end > i)
			out.emplace_back(path, i, end - i);
		i = end + 1;
	}
}

std::string join_component_list(const std::list<std::string>& components)
{
	std::string out;
	for (const std::string& c : components)
	{
		if (!out.empty() || &c != &components.front())
			out += '/';
		out += c;
	}
	return out;
}

std::string compute_relative_path(const std::string& base, const std::string& target)
{
	if (base.empty())
		return target;
	std::list<std::string> b, t;
	make_component_list(base, b);
	make_component_list(target, t);
	while (!b.empty() && !t.empty() && b.front() == t.front())
	{
		b.pop_front();
		t.pop_front();
	}
	for (size_t n = b.size(); n > 0; --n)
		t.emplace_front("..");
	return join_component_list(t);
}

std::string compute_full_path(const std::string& base, const std::string& relative) { return base + relative; }

std::string attempt_make_path_relative(std::string path)
{
	set_path_to_right_dirchars(path);
	const std::string system = UTL_program_info::system_folder;
	if (is_path_full(path) && path.compare(0, system.size(), system) == 0)
		path.erase(0, system.size());
	return path;
}

bool does_relative_path_go_out(const char* path)
{
	int depth = 0;
	const char* p = path;
	while (*p)
	{
		const char* q = p;
		while (*q && *q != '/')
			++q;
		const size_t n = (size_t)(q - p);
		if (n == 1 && p[0] == '.')
		{
			if (*q != '/')
				return false;
		}
		else if (n == 2 && p[0] == '.' && p[1] == '.')
		{
			if (*q != '/')
				return depth == 0;
			if (depth == 0)
				return true;
			--depth;
		}
		else
		{
			++depth;
			if (*q != '/')
				return false;
		}
		p = q + 1;
	}
	return false;
}

std::string sanitize_file_name(std::string name)
{
	std::string out;
	out.reserve(name.size());
	for (char c : name)
		if (!std::strchr("/\\<>:\"|?*~", c)) // strchr also matches the NUL
			out += c;
	return out;
}

std::string short_path(const char* path)
{
	const std::filesystem::path p(path ? path : "");
	if (p.has_parent_path())
		return p.parent_path().filename().string() + "/" + p.filename().string();
	return p.filename().string();
}

void get_file_with_path(std::string& out, std::string_view path)
{
	if (path.empty() || path == "/")
	{
		out.clear();
		return;
	}
	const size_t slash = path.substr(0, path.size() - 1).rfind('/');
	out = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

void get_path_with_path(std::string& out, std::string_view path)
{
	std::string file;
	get_file_with_path(file, path);
	out = std::string(path.substr(0, path.size() - file.size()));
}

void test_file_paths() {}
