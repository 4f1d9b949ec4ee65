#include "core/installer/UTL_uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace {

// getrandom rather than reading /dev/urandom: it needs no descriptor, so a process that has run
// out of them still gets its seed, and the generator stays the seeded Mersenne Twister. Where the
// seed cannot be drawn even so, the caller gets an error to show, never an exception that would
// end the program.
err_code_t kernel_seed(uint32_t* words, size_t count)
{
	char* at = reinterpret_cast<char*>(words);
	size_t left = count * sizeof(uint32_t);
	while (left > 0)
	{
		const ssize_t n = getrandom(at, left, 0);
		if (n < 0)
		{
			if (errno == EINTR)
				continue;
			return make_errno("getrandom");
		}
		at += n;
		left -= size_t(n);
	}
	return err_code_ok;
}

UTL_uuid_seed_source s_seed_source = kernel_seed;

} // namespace

void UTL_uuid_set_seed_source(UTL_uuid_seed_source source) { s_seed_source = source ? source : kernel_seed; }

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

std::string UTL_uuid_from_seed(const std::array<uint32_t, k_uuid_seed_values>& seed)
{
	std::seed_seq seq(seed.begin(), seed.end());
	std::mt19937 gen(seq);
	std::uniform_int_distribution<uint32_t> draw;
	uint32_t words[4];
	for (uint32_t& w : words)
		w = draw(gen);
	std::array<uint8_t, 16> b;
	std::memcpy(b.data(), words, sizeof words);
	return UTL_uuid_text(b);
}

err_expected<std::string> UTL_generate_uuid()
{
	std::array<uint32_t, k_uuid_seed_values> seed;
	const err_code_t drawn = s_seed_source(seed.data(), seed.size());
	if (!drawn.ok())
		return tl::unexpected(drawn);
	return UTL_uuid_from_seed(seed);
}
