/*
 * Creates a uniquely named file beside the target and later renames it into place or unlinks it.
 */
#include "core/TEX/TEX_temp_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>

FILE* TEX_open_temporary(const std::string& target, std::string& temp)
{
	static std::atomic<unsigned> s_counter{0};
	for (int attempt = 0; attempt < 100; ++attempt)
	{
		// The process id and a shared counter make the name; O_EXCL refuses an existing file, and
		// the loop then tries the next number.
		temp = target + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(s_counter++);
		const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
		if (fd >= 0)
		{
			FILE* f = fdopen(fd, "wb");
			if (!f)
			{
				::close(fd);
				::unlink(temp.c_str());
			}
			return f;
		}
		if (errno != EEXIST)
			return nullptr;
	}
	return nullptr;
}

bool TEX_finish_temporary(FILE* file, bool written, const std::string& temp, const std::string& target)
{
	if (written && (std::fflush(file) != 0 || std::ferror(file)))
		written = false;
	// Closes even after a failed write, and before the rename, since closing can still report an
	// error.
	if (std::fclose(file) != 0)
		written = false;
	if (written && std::rename(temp.c_str(), target.c_str()) != 0)
		written = false;
	if (!written)
		::unlink(temp.c_str());
	return written;
}
