#include "core/installer/yq_account_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/installer/yq_jwt.h"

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

err_code_t store_check_folder(const std::string& session_folder, bool create)
{
	std::string dir = store_path(session_folder);
	dir.pop_back();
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
	if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
		return err_code_t(err_domain_errno, EPERM, dir);
	return err_code_ok;
}

store_write_result store_write_lines(const std::string& session_folder, const char* name, const std::vector<std::string>& lines)
{
	if (!store_check_folder(session_folder, true).ok())
		return store_open_failed;
	const std::string path = store_path(session_folder) + name;
	struct stat st;
	if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
		return store_open_failed; // a link or anything else planted there stays as it is
	std::string temp = path + ".XXXXXX";
	const int fd = ::mkstemp(temp.data()); // 0600, never an existing file or link
	if (fd < 0)
		return store_open_failed;
	std::string text = "I\n12 Version\n";
	for (const std::string& l : lines)
		text += l + "\n";
	const bool good = write_all(fd, text) && ::fsync(fd) == 0;
	const bool closed = ::close(fd) == 0;
	if (!good || !closed || ::rename(temp.c_str(), path.c_str()) != 0)
	{
		::unlink(temp.c_str());
		return store_write_failed;
	}
	return store_written;
}

err_expected<std::string> store_read_file(const std::string& session_folder, const char* name)
{
	err_code_t e = store_check_folder(session_folder, false);
	if (!e.ok())
		return tl::unexpected(e);
	const std::string path = store_path(session_folder) + name;
	const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
	if (fd < 0)
		return tl::unexpected(make_errno(path));
	struct stat st;
	if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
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
			e = make_errno(path);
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

err_code_t store_delete_file(const std::string& session_folder, const char* name)
{
	if (!store_check_folder(session_folder, false).ok())
		return err_code_ok; // nothing of ours is there
	const std::string path = store_path(session_folder) + name;
	struct stat st;
	if (::lstat(path.c_str(), &st) != 0)
		return err_code_ok;
	if (!S_ISREG(st.st_mode))
		return err_code_t(err_domain_errno, EPERM, path); // never ours: left as it is
	if (::unlink(path.c_str()) != 0)
		return make_errno(path);
	return err_code_ok;
}
