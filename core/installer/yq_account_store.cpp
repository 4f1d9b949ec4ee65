#include "core/installer/yq_account_store.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/installer/yq_jwt.h"
#include "core/types/log.h"

namespace {
// Marks this program's encoding; a line without it is not ours.
constexpr char k_encoding_prefix[] = "S1.";

bool write_all(int fd, const std::string& s)
{
	size_t done = 0;
	while (done < s.size())
	{
		const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return false;
		done += (size_t)n;
	}
	return true;
}
} // namespace

bool store_encode_string(const std::string& value, std::string& out)
{
	out = k_encoding_prefix + UTL_jwt_base64url_encode(value);
	return true;
}

bool store_decode_string(const std::string& line, std::string& out)
{
	const size_t n = sizeof(k_encoding_prefix) - 1;
	if (line.compare(0, n, k_encoding_prefix) != 0)
		return false;
	const std::string body = line.substr(n);
	if (body.find('=') != std::string::npos)
		return false;
	return UTL_jwt_base64_decode(body, out) && UTL_jwt_base64url_encode(out) == body;
}

std::string store_path(const std::string& session_folder) { return session_folder + k_store_folder; }

namespace {

std::mutex s_owner_lock;
std::optional<uid_t> s_owner;	  // guarded by s_owner_lock
std::string s_last_refusal; // the refusal logged last; guarded by s_owner_lock
std::function<void(const std::string&)> s_after_check; // guarded by s_owner_lock

uid_t store_owner()
{
	std::lock_guard<std::mutex> g(s_owner_lock);
	return s_owner.value_or(::geteuid());
}

// An open folder or file, closed when it goes.
class unique_fd
{
public:
	unique_fd() = default;
	explicit unique_fd(int fd) : m_fd(fd) {}
	~unique_fd() { reset(); }
	unique_fd(const unique_fd&) = delete;
	unique_fd& operator=(const unique_fd&) = delete;
	unique_fd& operator=(unique_fd&& o) noexcept
	{
		if (this != &o)
		{
			reset();
			m_fd = o.m_fd;
			o.m_fd = -1;
		}
		return *this;
	}
	int get() const { return m_fd; }
	void reset()
	{
		if (m_fd >= 0)
			::close(m_fd);
		m_fd = -1;
	}

private:
	int m_fd = -1;
};

// Why a folder may not hold the account's files; empty when it may. Read from the open folder,
// so what is checked is what is used.
std::string folder_refusal(const struct stat& st, uid_t owner)
{
	char text[96];
	if (!S_ISDIR(st.st_mode))
		return "it is not a folder";
	if (st.st_uid != owner)
	{
		std::snprintf(text, sizeof text, "it belongs to another user (uid %u)", (unsigned)st.st_uid);
		return text;
	}
	if (st.st_mode & (S_IWGRP | S_IWOTH))
	{
		std::snprintf(text, sizeof text, "other users may write into it (mode %03o)", (unsigned)(st.st_mode & 0777));
		return text;
	}
	return std::string();
}

// Why a stored file may not be read; empty when it may. Tokens that others could read or change
// are not trusted, nor is anything that is no plain file.
std::string file_refusal(const struct stat& st, uid_t owner)
{
	char text[96];
	if (!S_ISREG(st.st_mode))
		return "it is not a regular file";
	if (st.st_uid != owner)
	{
		std::snprintf(text, sizeof text, "it belongs to another user (uid %u)", (unsigned)st.st_uid);
		return text;
	}
	if (st.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH))
	{
		std::snprintf(text, sizeof text, "other users may read or write it (mode %03o)", (unsigned)(st.st_mode & 0777));
		return text;
	}
	return std::string();
}

// Every operation of a session meets the same refusal: it is logged once while it stays.
bool first_time(const std::string& text)
{
	std::lock_guard<std::mutex> g(s_owner_lock);
	if (s_last_refusal == text)
		return false;
	s_last_refusal = text;
	return true;
}

err_code_t refuse_folder(const std::string& dir, const std::string& why)
{
	if (first_time(dir + ": " + why))
		skyvane_log_write(LOG_ERROR, "IDENT",
			"Refusing the account store %s: %s. Nobody is signed in from it and nothing is read from or written into it.",
			dir.c_str(), why.c_str());
	return err_code_t(err_domain_errno, EPERM, dir + ": " + why);
}

err_code_t refuse_file(const std::string& path, const std::string& why, const char* after = "")
{
	if (first_time(path + ": " + why))
		skyvane_log_write(LOG_ERROR, "IDENT", "Refusing the account file %s: %s. Nothing is read from it.%s", path.c_str(),
			why.c_str(), after);
	return err_code_t(err_domain_errno, EPERM, path + ": " + why);
}

// The token file holds the refresh token: once others could read it, it may have been copied,
// and making the file private would not take the copy back.
bool holds_tokens(const std::string& name) { return name == k_store_token_file; }

// A file of ours that others may reach by its mode is spent: removed from the folder that was
// checked, if it still is the file that was opened. Answers as for no file (ENOENT), so what it
// held is asked for again. Should it stay, its mode is left as it is, so that no later start
// takes it for a private one.
err_code_t spend_file(int dir, const std::string& file, const struct stat& st, const std::string& path, const std::string& why,
	const char* spent, const char* stays)
{
	struct stat now;
	if (::fstatat(dir, file.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino)
		return refuse_file(path, why, " Another file has taken its name since, and is left alone.");
	if (::unlinkat(dir, file.c_str(), 0) != 0)
		return refuse_file(path, why, stays);
	skyvane_log_write(LOG_ERROR, "IDENT", "Refusing the account file %s: %s. %s", path.c_str(), why.c_str(), spent);
	return err_code_t(err_domain_errno, ENOENT, path + ": " + why);
}

// A file of ours that others may reach by its mode is refused. The token file is spent, and so is
// a key set that others could have replaced; a key set they could only read is closed to them on
// the handle that was checked (a path could name another file by now) and still used.
err_code_t refuse_open_file(int fd, int dir, const std::string& file, const struct stat& st, const std::string& path,
	const std::string& why, bool tokens)
{
	const bool ours = S_ISREG(st.st_mode) && st.st_uid == store_owner();
	if (!ours || !(st.st_mode & (S_IRWXG | S_IRWXO)))
		return refuse_file(path, why);
	if (tokens)
		return spend_file(dir, file, st, path, why,
			"Its tokens may have been copied: they are not used, the file was removed and the user has to sign in again.",
			" Its tokens may have been copied and it could not be removed.");
	if (st.st_mode & (S_IWGRP | S_IWOTH))
		return spend_file(dir, file, st, path, why,
			"Others could have changed its keys: they are not used, the file was removed and the keys are fetched again.",
			" Others could have changed its keys and it could not be removed.");
	if (::fchmod(fd, 0600) != 0)
		return refuse_file(path, why, " It could not be made private.");
	return refuse_file(path, why, " It was made private (mode 600).");
}

// Opens the folder name under at (a folder handle, or AT_FDCWD with a path) without following a
// link, made 0700 when missing and asked to, and checks it on the handle.
err_code_t open_private_folder(int at, const std::string& name, const std::string& shown, bool create, unique_fd& out)
{
	const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
	int fd = ::openat(at, name.c_str(), flags);
	if (fd < 0 && errno == ENOENT && create)
	{
		if (::mkdirat(at, name.c_str(), 0700) != 0 && errno != EEXIST)
			return make_errno(shown);
		fd = ::openat(at, name.c_str(), flags);
	}
	if (fd < 0)
	{
		if (errno == ELOOP || errno == ENOTDIR)
			return refuse_folder(shown, "it is not a folder");
		return make_errno(shown);
	}
	unique_fd folder(fd);
	struct stat st;
	if (::fstat(folder.get(), &st) != 0)
		return make_errno(shown);
	const std::string why = folder_refusal(st, store_owner());
	if (!why.empty())
		return refuse_folder(shown, why);
	// Others may look into it but not change it: what it holds is still ours, and is hidden from
	// them from now on.
	if (st.st_mode & (S_IRWXG | S_IRWXO))
	{
		if (::fchmod(folder.get(), 0700) != 0)
			return refuse_folder(shown, std::string("others may read it and it could not be made private: ") +
											 std::strerror(errno));
		skyvane_log_write(LOG_WARN, "IDENT", "The account store %s was open to other users (mode %03o): made private (mode 700).",
			shown.c_str(), (unsigned)(st.st_mode & 0777));
	}
	out = std::move(folder);
	return err_code_ok;
}

// The folder that holds store/<name> once every folder on the way was opened and checked; file
// is the name within it. <name> may start with one folder of the store's own.
err_code_t open_for(const std::string& session_folder, const std::string& name, bool create, unique_fd& store,
	unique_fd& sub, std::string& file)
{
	std::string dir = store_path(session_folder);
	dir.pop_back();
	const size_t slash = name.find('/');
	const std::string sub_name = slash == std::string::npos ? std::string() : name.substr(0, slash);
	file = slash == std::string::npos ? name : name.substr(slash + 1);
	if (file.empty() || file.find('/') != std::string::npos || file == "." || file == ".." ||
		(slash != std::string::npos && (sub_name.empty() || sub_name == "." || sub_name == "..")))
		return err_code_t(err_domain_errno, EINVAL, dir + "/" + name);
	err_code_t e = open_private_folder(AT_FDCWD, dir, dir, create, store);
	if (!e.ok())
		return e;
	if (!sub_name.empty())
	{
		e = open_private_folder(store.get(), sub_name, dir + "/" + sub_name, create, sub);
		if (!e.ok())
			return e;
	}
	std::function<void(const std::string&)> hook;
	{
		std::lock_guard<std::mutex> g(s_owner_lock);
		hook = s_after_check;
	}
	if (hook)
		hook(name);
	return err_code_ok;
}

int folder_of(const unique_fd& store, const unique_fd& sub) { return sub.get() >= 0 ? sub.get() : store.get(); }

// A temporary name next to file that nothing holds yet: file + "." and six random characters.
int create_temporary(int dir, const std::string& file, std::string& temp)
{
	static const char k_chars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
	for (int attempt = 0; attempt < 100; ++attempt)
	{
		unsigned char random[6];
		if (::getrandom(random, sizeof random, 0) != (ssize_t)sizeof random)
			return -1;
		temp = file + ".";
		for (unsigned char r : random)
			temp += k_chars[r % (sizeof k_chars - 1)];
		const int fd = ::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
		if (fd >= 0 || errno != EEXIST)
			return fd;
	}
	return -1;
}

} // namespace

void store_set_owner_for_tests(std::optional<uid_t> uid)
{
	std::lock_guard<std::mutex> g(s_owner_lock);
	s_owner = uid;
	s_last_refusal.clear();
}

void store_set_after_check_for_tests(std::function<void(const std::string& name)> hook)
{
	std::lock_guard<std::mutex> g(s_owner_lock);
	s_after_check = std::move(hook);
}

bool store_is_refusal(const err_code_t& e) { return e.domain() == err_domain_errno && e.number() == EPERM; }

bool store_is_read_failure(const err_code_t& e)
{
	return e.domain() == err_domain_errno && e.number() != EPERM && e.number() != ENOENT;
}

store_write_result store_write_file(const std::string& session_folder, const std::string& name, const std::string& bytes)
{
	unique_fd store, sub;
	std::string file;
	if (!open_for(session_folder, name, true, store, sub, file).ok())
		return store_open_failed;
	const int dir = folder_of(store, sub);
	struct stat st;
	if (::fstatat(dir, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
		return store_open_failed; // a link or anything else planted there stays as it is
	std::string temp;
	const int fd = create_temporary(dir, file, temp); // 0600, never an existing file or link
	if (fd < 0)
		return store_open_failed;
	const bool good = write_all(fd, bytes) && ::fsync(fd) == 0;
	const bool closed = ::close(fd) == 0;
	if (!good || !closed || ::renameat(dir, temp.c_str(), dir, file.c_str()) != 0)
	{
		::unlinkat(dir, temp.c_str(), 0);
		return store_write_failed;
	}
	return store_written;
}

store_write_result store_write_lines(const std::string& session_folder, const char* name, const std::vector<std::string>& lines)
{
	std::string text = "I\n12 Version\n";
	for (const std::string& l : lines)
		text += l + "\n";
	return store_write_file(session_folder, name, text);
}

err_expected<std::string> store_read_file(const std::string& session_folder, const std::string& name)
{
	unique_fd store, sub;
	std::string file;
	const err_code_t opened = open_for(session_folder, name, false, store, sub, file);
	if (!opened.ok())
		return tl::unexpected(opened);
	const std::string shown = store_path(session_folder) + name;
	// Non-blocking: a planted pipe never holds the caller.
	unique_fd fd(::openat(folder_of(store, sub), file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
	if (fd.get() < 0)
	{
		if (errno == ELOOP)
			return tl::unexpected(refuse_file(shown, "it is a link"));
		return tl::unexpected(make_errno(shown));
	}
	struct stat st;
	if (::fstat(fd.get(), &st) != 0)
		return tl::unexpected(make_errno(shown));
	const std::string why = file_refusal(st, store_owner());
	if (!why.empty())
		return tl::unexpected(refuse_open_file(fd.get(), folder_of(store, sub), file, st, shown, why, holds_tokens(name)));
	std::string text;
	char buf[4096];
	for (;;)
	{
		const ssize_t n = ::read(fd.get(), buf, sizeof buf);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			return tl::unexpected(make_errno(shown));
		if (n == 0)
			break;
		text.append(buf, (size_t)n);
	}
	return text;
}

bool store_has_file(const std::string& session_folder, const std::string& name)
{
	unique_fd store, sub;
	std::string file;
	if (!open_for(session_folder, name, false, store, sub, file).ok())
		return false;
	struct stat st;
	return ::fstatat(folder_of(store, sub), file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
		   st.st_uid == store_owner();
}

err_code_t store_delete_file(const std::string& session_folder, const char* name)
{
	unique_fd store, sub;
	std::string file;
	const err_code_t opened = open_for(session_folder, name, false, store, sub, file);
	if (!opened.ok())
	{
		// No store at all holds nothing; a refused one may hold the file, which stays.
		if (opened.domain() == err_domain_errno && opened.number() == ENOENT)
			return err_code_ok;
		return opened;
	}
	const int dir = folder_of(store, sub);
	const std::string shown = store_path(session_folder) + name;
	struct stat st;
	if (::fstatat(dir, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
		return errno == ENOENT ? err_code_ok : make_errno(shown);
	if (!S_ISREG(st.st_mode))
		return err_code_t(err_domain_errno, EPERM, shown); // never ours: left as it is
	if (::unlinkat(dir, file.c_str(), 0) != 0)
		return make_errno(shown);
	return err_code_ok;
}
