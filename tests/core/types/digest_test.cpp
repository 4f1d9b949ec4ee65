/*
 * Compares the project's MD5 and SHA-256 with published vectors and with OpenSSL. Random data of
 * many lengths is hashed whole and again in pieces, since the buffering between updates and the
 * final padding depend on where the pieces end. The last test moves the length counters forward
 * without hashing gigabytes. The define has to stand before the OpenSSL headers, because it
 * silences their deprecation marks on the low-level MD5 and SHA256 calls used here.
 */
#define OPENSSL_SUPPRESS_DEPRECATED
#include "core/types/md5.h"
#include "core/types/sha256.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/md5.h>
#include <openssl/sha.h>

#include <random>

namespace {

// Writes the high four bits of each byte first, in lower case, as the digest strings under test
// do.
std::string hex(const unsigned char* p, size_t n)
{
	static const char d[] = "0123456789abcdef";
	std::string s;
	for (size_t i = 0; i < n; ++i)
	{
		s += d[p[i] >> 4];
		s += d[p[i] & 15];
	}
	return s;
}

std::string openssl_hex(const EVP_MD* md, const std::vector<unsigned char>& data)
{
	unsigned char out[EVP_MAX_MD_SIZE];
	unsigned int len = 0;
	EVP_Digest(data.data(), data.size(), out, &len, md, nullptr);
	return hex(out, len);
}

// A fixed seed gives the same bytes on every run, so a failing length can be repeated.
std::vector<unsigned char> random_bytes(size_t n, unsigned seed)
{
	std::mt19937 gen(seed);
	std::vector<unsigned char> v(n);
	for (auto& b : v)
		b = static_cast<unsigned char>(gen());
	return v;
}

// Feeds data in pieces whose sizes cycle through the given list.
std::string md5_pieces(const std::vector<unsigned char>& data, const std::vector<size_t>& sizes)
{
	MD5Context ctx;
	MD5Init(&ctx);
	size_t pos = 0, k = 0;
	while (pos < data.size())
	{
		// The last piece is cut to what is left: 300 bytes with sizes 7, 200, 3 go in as 7, 200,
		// 3, 7, 83. Empty data makes no update call at all.
		size_t n = std::min(sizes[k++ % sizes.size()], data.size() - pos);
		// MD5Update takes its length as an unsigned short, in which 65536 would become 0; longer
		// pieces need the wide call.
		if (n <= 65535)
			MD5Update(&ctx, data.data() + pos, static_cast<unsigned short>(n));
		else
			MD5UpdateWide(&ctx, data.data() + pos, static_cast<unsigned int>(n));
		pos += n;
	}
	MD5Final(&ctx);
	return hex(ctx.digest, 16);
}

std::string sha_pieces(const std::vector<unsigned char>& data, const std::vector<size_t>& sizes)
{
	class SHA256 ctx;  // "class": OpenSSL declares a function of the same name
	ctx.init();
	size_t pos = 0, k = 0;
	while (pos < data.size())
	{
		size_t n = std::min(sizes[k++ % sizes.size()], data.size() - pos);
		ctx.update(data.data() + pos, static_cast<unsigned int>(n));
		pos += n;
	}
	unsigned char d[32];
	ctx.final(d);
	return hex(d, 32);
}

// The sizes lie just below, at and above the 64-byte block, alone and mixed. The last is larger
// than any tested length, so it feeds the data in one piece and is the only one to reach
// MD5UpdateWide.
const std::vector<std::vector<size_t>> k_splits = {{1}, {63}, {64}, {65}, {1, 63, 64, 65}, {7, 200, 3}, {1u << 20}};

} // namespace

TEST(Digest, KnownVectors)
{
	EXPECT_EQ(md5_it(""), "d41d8cd98f00b204e9800998ecf8427e");
	EXPECT_EQ(md5_it("abc"), "900150983cd24fb0d6963f7d28e17f72");
	// 80 bytes, so the message runs into a second block.
	EXPECT_EQ(md5_it("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
		"57edf4a22be3c955ac49da2e2107b67a");
	EXPECT_EQ(sha256(std::string()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
	EXPECT_EQ(sha256(std::string("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
	// 56 bytes: with the marker byte and the 8-byte length that makes 65, so the padding needs a
	// block of its own.
	EXPECT_EQ(sha256(std::string("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
		"248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
	std::vector<unsigned char> abc{'a', 'b', 'c'};
	EXPECT_EQ(sha256_array(abc).size(), 32u);
	EXPECT_EQ(sha256(abc), sha256(std::string("abc")));
	EXPECT_EQ(sha256(abc.data(), 3u), sha256(std::string("abc")));
}

// Every length around the padding boundaries, fed whole and in pieces, against OpenSSL.
TEST(Digest, MatchesOpenSslForAllLengthsAndSplits)
{
	std::vector<size_t> lengths;
	for (size_t n = 0; n <= 260; ++n)
		lengths.push_back(n);
	// 65535 to 65537 surround the largest length that the narrow MD5 update can take.
	for (size_t n : {1000u, 4095u, 65535u, 65536u, 65537u, 70000u, 300001u})
		lengths.push_back(n);
	for (size_t n : lengths)
	{
		std::vector<unsigned char> data = random_bytes(n, static_cast<unsigned>(n));
		std::string md5_ref = openssl_hex(EVP_md5(), data);
		std::string sha_ref = openssl_hex(EVP_sha256(), data);
		ASSERT_EQ(md5_it(std::string(data.begin(), data.end())), md5_ref) << n;
		ASSERT_EQ(sha256(data), sha_ref) << n;
		// Splits run for the long inputs, every 13th length, and the lengths near 56, 64, 120 and
		// 128, where the padding or the data starts another block.
		if (n > 300 || n % 13 == 0 || (n >= 50 && n <= 70) || (n >= 115 && n <= 135))
			for (const auto& split : k_splits)
			{
				ASSERT_EQ(md5_pieces(data, split), md5_ref) << n << " split " << split[0];
				ASSERT_EQ(sha_pieces(data, split), sha_ref) << n << " split " << split[0];
			}
	}
}

TEST(Digest, WideUpdateEqualsNarrowSplit)
{
	std::vector<unsigned char> data = random_bytes(65536, 7);
	MD5Context a, b;
	MD5Init(&a);
	MD5UpdateWide(&a, data.data(), 65536);
	MD5Final(&a);
	MD5Init(&b);
	MD5Update(&b, data.data(), 65535);
	MD5Update(&b, data.data() + 65535, 1);
	// An update with a null pointer and length 0 must leave the digest as it was.
	MD5Update(&b, nullptr, 0);
	MD5Final(&b);
	EXPECT_EQ(hex(a.digest, 16), hex(b.digest, 16));
}

namespace {
// Reaches the byte counter of SHA256 and moves it on, while the hash state and any buffered input
// stay as they are.
struct sha_probe : SHA256
{
	void skip_bytes(uint64_t n) { m_tot_len += n; }
};
}

// Files over 4 GiB: the message length written by the final padding must not wrap
// at 32 bits. Both sides pretend 4 GiB (or 8 GiB) passed through the counter.
TEST(Digest, LengthCountersBeyondFourGiB)
{
	std::vector<unsigned char> head = random_bytes(128, 1), tail = random_bytes(77, 2);
	// Both amounts are multiples of 64, so the position inside a block does not change. The second
	// is 8 GiB less 64 bytes; with the 128 bytes of head the count passes 8 GiB.
	for (uint64_t skipped : {uint64_t(1) << 32, uint64_t(0x1FFFFFFC0)})
	{
		MD5Context ours;
		MD5Init(&ours);
		MD5UpdateWide(&ours, head.data(), 128);
		// The count is in bits, in two 32-bit words with the low one first. For 4 GiB it becomes
		// 2^35 + 1024, so the high word is 8 and the low word 1024.
		uint64_t bits = (uint64_t(ours.bits[1]) << 32 | ours.bits[0]) + skipped * 8;
		ours.bits[0] = uint32_t(bits);
		ours.bits[1] = uint32_t(bits >> 32);
		MD5UpdateWide(&ours, tail.data(), 77);
		MD5Final(&ours);

		MD5_CTX ref;
		MD5_Init(&ref);
		MD5_Update(&ref, head.data(), 128);
		// OpenSSL gets the same jump in its own low and high words, so the two digests can agree
		// only if both lengths are written in full.
		uint64_t rbits = (uint64_t(ref.Nh) << 32 | ref.Nl) + skipped * 8;
		ref.Nl = uint32_t(rbits);
		ref.Nh = uint32_t(rbits >> 32);
		MD5_Update(&ref, tail.data(), 77);
		unsigned char rd[16];
		MD5_Final(rd, &ref);
		EXPECT_EQ(hex(ours.digest, 16), hex(rd, 16)) << skipped;

		sha_probe s;
		s.init();
		s.update(head.data(), 128);
		// This counter holds bytes, so the amount is not multiplied by 8 as it is for OpenSSL
		// below.
		s.skip_bytes(skipped);
		s.update(tail.data(), 77);
		unsigned char sd[32];
		s.final(sd);

		SHA256_CTX sref;
		SHA256_Init(&sref);
		SHA256_Update(&sref, head.data(), 128);
		uint64_t sbits = (uint64_t(sref.Nh) << 32 | sref.Nl) + skipped * 8;
		sref.Nl = uint32_t(sbits);
		sref.Nh = uint32_t(sbits >> 32);
		SHA256_Update(&sref, tail.data(), 77);
		unsigned char srd[32];
		SHA256_Final(srd, &sref);
		EXPECT_EQ(hex(sd, 32), hex(srd, 32)) << skipped;
	}
}
