#include "core/installer/UTL_uuid.h"

#include <cstring>
#include <random>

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

std::string UTL_generate_uuid()
{
	std::random_device device("/dev/urandom");
	std::array<uint32_t, k_uuid_seed_values> seed;
	for (uint32_t& v : seed)
		v = device();
	return UTL_uuid_from_seed(seed);
}
