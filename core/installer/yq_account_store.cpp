#include "core/installer/yq_account_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

uid_t store_owner()
{
	std::lock_guard<std::mutex> g(s_owner_lock);
	return s_owner.value_or(::geteuid());
}

// Why a folder may not hold the account's files; empty when it may. lstat: a link is no folder.
std::string refusal_of(const struct stat& st, uid_t owner)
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

// Every operation of a session meets the same refusal: it is logged once while it stays.
void note_refusal(const std::string& dir, const std::string& why)
{
	const std::string text = dir + ": " + why;
	{
		std::lock_guard<std::mutex> g(s_owner_lock);
		if (s_last_refusal == text)
			return;
		s_last_refusal = text;
	}
	skyvane_log_write(LOG_ERROR, "IDENT",
		"Refusing the account store %s: %s. Nobody is signed in from it and nothing is read from or written into it.",
		dir.c_str(), why.c_str());
}

// dir without its trailing "/"; made 0700 when missing and asked to.
err_code_t check_private_folder(const std::string& dir, bool create)
{
	struct stat st;
	if (::lstat(dir.c_str(), &st) != 0)
	{
		if (errno != ENOENT || !create)
			return make_errno(dir);
		if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
			return make_errno(dir);
		if (::lstat(dir.c_str(), &st) != 0)
			return make_errno(dir);
	}
	const std::string why = refusal_of(st, store_owner());
	if (why.empty())
		return err_code_ok;
	note_refusal(dir, why);
	return err_code_t(err_domain_errno, EPERM, dir + ": " + why);
}

// The full path of store/<name> once every folder on the way is usable; <name> may start with
// one folder of the store's own.
bool resolve(const std::string& session_folder, const std::string& name, bool create, std::string& path)
{
	if (!store_check_folder(session_folder, create).ok())
		return false;
	path = store_path(session_folder);
	const size_t slash = name.find('/');
	if (slash == std::string::npos)
	{
		path += name;
		return !name.empty();
	}
	const std::string sub = name.substr(0, slash);
	const std::string file = name.substr(slash + 1);
	if (sub.empty() || sub == "." || sub == ".." || file.empty() || file.find('/') != std::string::npos)
		return false;
	if (!check_private_folder(path + sub, create).ok())
		return false;
	path += name;
	return true;
}

} // namespace

void store_set_owner_for_tests(std::optional<uid_t> uid)
{
	std::lock_guard<std::mutex> g(s_owner_lock);
	s_owner = uid;
	s_last_refusal.clear();
}

err_code_t store_check_folder(const std::string& session_folder, bool create)
{
	std::string dir = store_path(session_folder);
	dir.pop_back();
	return check_private_folder(dir, create);
}

store_write_result store_write_file(const std::string& session_folder, const std::string& name, const std::string& bytes)
{
	std::string path;
	if (!resolve(session_folder, name, true, path))
		return store_open_failed;
	struct stat st;
	if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
		return store_open_failed; // a link or anything else planted there stays as it is
	std::string temp = path + ".XXXXXX";
	const int fd = ::mkstemp(temp.data()); // 0600, never an existing file or link
	if (fd < 0)
		return store_open_failed;
	const bool good = write_all(fd, bytes) && ::fsync(fd) == 0;
	const bool closed = ::close(fd) == 0;
	if (!good || !closed || ::rename(temp.c_str(), path.c_str()) != 0)
	{
		::unlink(temp.c_str());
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
	std::string path;
	if (!resolve(session_folder, name, false, path))
		return tl::unexpected(err_code_t(err_domain_errno, EPERM, store_path(session_folder) + name));
	const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
	if (fd < 0)
		return tl::unexpected(make_errno(path));
	struct stat st;
	if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != store_owner())
	{
		::close(fd);
		return tl::unexpected(err_code_t(err_domain_errno, EPERM, path));
	}
	std::string text;
	char buf[4096];
	for (;;)
	{
		const ssize_t n = ::read(fd, buf, sizeof buf);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
		{
			const err_code_t e = make_errno(path);
			::close(fd);
			return tl::unexpected(e);
		}
		if (n == 0)
			break;
		text.append(buf, (size_t)n);
	}
	::close(fd);
	return text;
}

bool store_has_file(const std::string& session_folder, const std::string& name)
{
	std::string path;
	struct stat st;
	return resolve(session_folder, name, false, path) && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
		   st.st_uid == store_owner();
}

err_code_t store_delete_file(const std::string& session_folder, const char* name)
{
	std::string path;
	if (!resolve(session_folder, name, false, path))
		return err_code_ok; // nothing of ours is there
	struct stat st;
	if (::lstat(path.c_str(), &st) != 0)
		return err_code_ok;
	if (!S_ISREG(st.st_mode))
		return err_code_t(err_domain_errno, EPERM, path); // never ours: left as it is
	if (::unlink(path.c_str()) != 0)
		return make_errno(path);
	return err_code_ok;
}
