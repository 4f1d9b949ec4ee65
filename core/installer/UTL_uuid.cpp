#include "core/installer/UTL_uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

std::string UTL_uuid_text(std::array<uint8_t, 16> b)
{
	b[6] = (uint8_t)((b[6] & 0x0F) | 0x40);
	b[8] = (uint8_t)((b[8] & 0x3F) | 0x80);
	static const char digits[] = "0123456789abcdef";
	std::string out;
	out.reserve(36);
	for (size_t i = 0; i < b.size(); ++i)
	{
		if (i == 4 || i == 6 || i == 8 || i == 10)
			out += '-';
		out += digits[b[i] >> 4];
		out += digits[b[i] & 15];
	}
	return out;
}

// Straight from the kernel's random source rather than a freshly seeded Mersenne Twister: the
// sign-in's anti-forgery state is such a UUID and must not be predictable from earlier ones.
std::string UTL_generate_uuid()
{
	std::array<uint8_t, 16> b{};
	size_t got = 0;
	while (got < b.size())
	{
		const ssize_t n = getrandom(b.data() + got, b.size() - got, 0);
		if (n < 0)
		{
			if (errno == EINTR)
				continue;
			throw std::runtime_error("getrandom failed");
		}
		got += (size_t)n;
	}
	return UTL_uuid_text(b);
}
