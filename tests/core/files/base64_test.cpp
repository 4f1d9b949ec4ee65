/*
 * Checks base64 encoding and decoding against fixed vectors, against OpenSSL's encoder on random
 * bytes, and in the URL-safe alphabet. Encoded text goes back through a wrapper that hands the
 * decoder an empty vector, so the result holds only the new bytes. The last test fixes what is
 * kept when decoding meets a foreign character or an incomplete group.
 */
#include "core/files/base64.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>

namespace {
std::string decoded(std::string_view text)
{
	std::vector<char> out;
	base64_decode(text, out);
	return std::string(out.begin(), out.end());
}
}

TEST(Base64, Rfc4648Vectors)
{
	struct Case { const char* plain; const char* text; } cases[] = {
		{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
		{"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
	};
	for (const Case& c : cases)
	{
		EXPECT_EQ(base64_encode(std::string(c.plain)), c.text);
		EXPECT_EQ(decoded(c.text), c.plain) << c.text;
		std::string unpadded = c.text;
		// For the empty case find_last_not_of gives npos, and adding 1 wraps it to 0.
		unpadded.erase(unpadded.find_last_not_of('=') + 1);
		EXPECT_EQ(decoded(unpadded), c.plain) << unpadded;
	}
}

TEST(Base64, MatchesOpenSslOnRandomBytes)
{
	std::mt19937 gen(3);
	for (unsigned n = 0; n < 200; ++n)
	{
		std::vector<unsigned char> data(n);
		for (auto& b : data)
			b = static_cast<unsigned char>(gen());
		// EVP_EncodeBlock also writes a closing NUL that its return value leaves out, hence the
		// extra byte: for n = 4 the buffer has 9 and the resize leaves 8.
		std::string ref(4 * ((n + 2) / 3) + 1, '\0');
		int len = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(ref.data()), data.data(), static_cast<int>(n));
		ref.resize(static_cast<size_t>(len));
		std::string text = base64_encode(data.data(), n);
		ASSERT_EQ(text, ref) << n;
		EXPECT_EQ(decoded(text), std::string(data.begin(), data.end())) << n;
	}
}

TEST(Base64, UrlSafeForm)
{
	std::vector<unsigned char> bytes(32);
	// The first byte, 0xF8, begins with six bits of value 62, a '+' in the standard alphabet, so
	// the URL form has something to replace.
	for (size_t i = 0; i < bytes.size(); ++i)
		bytes[i] = static_cast<unsigned char>(0xF8 + i * 37);
	std::string std_text = base64_encode(bytes.data(), 32);
	EXPECT_EQ(std_text.size(), 44u);
	EXPECT_EQ(std_text.back(), '=');
	std::string url = base64_url_encode(bytes);
	EXPECT_EQ(url.size(), 43u);
	EXPECT_EQ(url.find_first_of("+/="), std::string::npos);
	std::string back = std_text.substr(0, 43);
	for (char& c : back)
		c = c == '+' ? '-' : c == '/' ? '_' : c;
	EXPECT_EQ(url, back);
	// RFC 7636 example: the PKCE challenge of its verifier.
	EXPECT_EQ(base64_url_encode({0xfb, 0xff}), "-_8");
}

TEST(Base64, DecodingStopsQuietly)
{
	struct Case { const char* text; const char* plain; } cases[] = {
		{"Zm9vYmFy Zm9v", "foobar"},
		{"Zm9vYmFy\nZm9v", "foobar"},
		{"Zm9v-Zm9v", "foo"},
		{"Zm9vYm_Fy", "foob"},
		{"Zm9vY", "foo"},    // one character of a group gives nothing
		{"Zm9vYm", "foob"},  // two give one byte
		{"Zm9vYmE", "fooba"},  // three give two
		{"Zg==Zm8=", "f"},
	};
	for (const Case& c : cases)
		EXPECT_EQ(decoded(c.text), c.plain) << c.text;

	// Decoding appends, so what the vector already held stays in front.
	std::vector<char> out{'x', 'y'};
	base64_decode("Zm8=", out);
	EXPECT_EQ(std::string(out.begin(), out.end()), "xyfo");
}
