/*
 * Converts bytes to base64 text and back, with a URL form for encoding only. base64_chars serves
 * both directions: the encoder indexes it with 6-bit values, and the decoder searches it for each
 * character's position. base64_url_encode rewrites the plain encoder's result, and base64_decode
 * does not know its '-' and '_', so it would stop at them.
 */
#include "core/files/base64.h"

#include <cctype>

const std::string base64_chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64_encode(const unsigned char* data, unsigned int length)
{
	std::string out;
	out.reserve((static_cast<size_t>(length) + 2) / 3 * 4);
	unsigned int i = 0;
	for (; i + 3 <= length; i += 3)
	{
		// Three bytes become four 6-bit indexes: 77, 97, 110 ("Man") give 19, 22, 5, 46, which is
		// "TWFu".
		unsigned b0 = data[i], b1 = data[i + 1], b2 = data[i + 2];
		out += base64_chars[b0 >> 2];
		out += base64_chars[((b0 & 3) << 4) | (b1 >> 4)];
		out += base64_chars[((b1 & 15) << 2) | (b2 >> 6)];
		out += base64_chars[b2 & 63];
	}
	unsigned int rest = length - i;
	if (rest)
	{
		// One or two bytes are left, padded with zero bits: 77 alone gives indexes 19 and 16, then
		// two '=' signs, "TQ==".
		unsigned b0 = data[i], b1 = rest > 1 ? data[i + 1] : 0;
		out += base64_chars[b0 >> 2];
		out += base64_chars[((b0 & 3) << 4) | (b1 >> 4)];
		if (rest > 1)
			out += base64_chars[(b1 & 15) << 2];
		out.append(3 - rest, '=');
	}
	return out;
}

std::string base64_encode(const std::string& data)
{
	return base64_encode(reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned int>(data.size()));
}

std::string base64_url_encode(const std::vector<unsigned char>& data)
{
	std::string text = base64_encode(data.data(), static_cast<unsigned int>(data.size()));
	std::string out;
	out.reserve(text.size());
	for (char c : text)
	{
		if (c == '=')
			continue;
		out += c == '+' ? '-' : c == '/' ? '_' : c;
	}
	return out;
}

// Appends to out without clearing it, and ends quietly at the first character outside the
// alphabet, a line break included.
void base64_decode(const std::string_view& text, std::vector<char>& out)
{
	unsigned pos[4];
	int k = 0;
	for (char c : text)
	{
		if (c == '=' || !(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/'))
			break;
		size_t p = base64_chars.find(c);
		if (p == std::string::npos)  // a letter of the locale outside ASCII
			break;
		pos[k++] = static_cast<unsigned>(p);
		if (k == 4)
		{
			out.push_back(static_cast<char>((pos[0] << 2) | (pos[1] >> 4)));
			out.push_back(static_cast<char>(((pos[1] & 15) << 4) | (pos[2] >> 2)));
			out.push_back(static_cast<char>(((pos[2] & 3) << 6) | pos[3]));
			k = 0;
		}
	}
	// A partial group of k characters holds k - 1 whole bytes: "TQ" gives one byte, 77. A single
	// leftover character has only 6 bits and is dropped.
	if (k > 1)
	{
		for (int j = k; j < 4; ++j)
			pos[j] = 0;
		unsigned char bytes[3] = {
			static_cast<unsigned char>((pos[0] << 2) | (pos[1] >> 4)),
			static_cast<unsigned char>(((pos[1] & 15) << 4) | (pos[2] >> 2)),
			static_cast<unsigned char>(((pos[2] & 3) << 6) | pos[3]),
		};
		for (int j = 0; j < k - 1; ++j)
			out.push_back(static_cast<char>(bytes[j]));
	}
}
