#pragma once
// Owner of one POSIX file descriptor; closes it when destroyed.
#include <cstdint>
#include <unistd.h>
#include <utility>

struct safe_fd
{
	int32_t fd = -1;

	safe_fd() = default;
	explicit safe_fd(int f) : fd(f) {}
	safe_fd(const safe_fd&) = delete;
	safe_fd& operator=(const safe_fd&) = delete;
	safe_fd(safe_fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
	safe_fd& operator=(safe_fd&& o) noexcept
	{
		if (this != &o)
		{
			reset();
			fd = std::exchange(o.fd, -1);
		}
		return *this;
	}
	~safe_fd() { reset(); }

	int get() const { return fd; }
	bool valid() const { return fd != -1; }
	int release() { return std::exchange(fd, -1); }
	// Closes the descriptor; returns close()'s result (0 when there was none).
	int reset(int f = -1)
	{
		int r = 0;
		if (fd != -1)
			r = ::close(fd);
		fd = f;
		return r;
	}
};
