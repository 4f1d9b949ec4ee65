/*
 * Computes SHA-256 digests, either piecewise through a context or in one call. The one-shot
 * functions all go through digest_of(), which runs init(), update() and final() on a local
 * context. Between calls m_block holds the bytes that do not yet fill a block, m_len counts them,
 * and m_h carries the chained state. Since final() pads and compresses in place, the context needs
 * init() again before the next message.
 */
#include "core/types/sha256.h"

#include <cstdio>
#include <cstring>

const uint32_t SHA256::sha256_k[64] = {
	0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
	0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
	0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
	0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
	0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
	0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
	0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
	0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

namespace {

inline uint32_t rotr(uint32_t x, int n)
{
	// n must stay within 1..31, since a shift by 32 is undefined; the callers pass constants from
	// 2 to 25.
	return (x >> n) | (x << (32 - n));
}

inline uint32_t load_be32(const unsigned char* p)
{
	// Widened before shifting: a byte promotes to signed int, where 0x80 << 24 does not fit.
	return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

inline void store_be32(unsigned char* p, uint32_t v)
{
	p[0] = static_cast<unsigned char>(v >> 24);
	p[1] = static_cast<unsigned char>(v >> 16);
	p[2] = static_cast<unsigned char>(v >> 8);
	p[3] = static_cast<unsigned char>(v);
}

std::string to_hex(const unsigned char* bytes, size_t n)
{
	std::string out(2 * n, '0');
	static const char digits[] = "0123456789abcdef";
	for (size_t i = 0; i < n; ++i)
	{
		out[2 * i] = digits[bytes[i] >> 4];
		out[2 * i + 1] = digits[bytes[i] & 15];
	}
	return out;
}

} // namespace

void SHA256::init()
{
	static const uint32_t h0[8] = {
		0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
	};
	// m_block needs no clearing, because only its first m_len bytes are ever read as data.
	std::memcpy(m_h, h0, sizeof(m_h));
	m_tot_len = 0;
	m_len = 0;
}

void SHA256::transform(const unsigned char* message, unsigned int blocks)
{
	uint32_t w[64];
	for (unsigned int i = 0; i < blocks; ++i, message += BLOCK_SIZE)
	{
		for (int j = 0; j < 16; ++j)
			w[j] = load_be32(message + 4 * j);
		for (int j = 16; j < 64; ++j)
		{
			uint32_t s0 = rotr(w[j - 15], 7) ^ rotr(w[j - 15], 18) ^ (w[j - 15] >> 3);
			uint32_t s1 = rotr(w[j - 2], 17) ^ rotr(w[j - 2], 19) ^ (w[j - 2] >> 10);
			w[j] = w[j - 16] + s0 + w[j - 7] + s1;
		}
		uint32_t a = m_h[0], b = m_h[1], c = m_h[2], d = m_h[3], e = m_h[4], f = m_h[5], g = m_h[6], h = m_h[7];
		for (int j = 0; j < 64; ++j)
		{
			uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + sha256_k[j] + w[j];
			uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
			h = g;
			g = f;
			f = e;
			e = d + t1;
			d = c;
			c = b;
			b = a;
			a = t1 + t2;
		}
		// Adding the previous state chains the blocks, so their order matters; these sums wrap
		// modulo 2^32 as the algorithm requires.
		m_h[0] += a;
		m_h[1] += b;
		m_h[2] += c;
		m_h[3] += d;
		m_h[4] += e;
		m_h[5] += f;
		m_h[6] += g;
		m_h[7] += h;
	}
}

// Keeps m_len below 64 on return. With 10 bytes held, a 150-byte message gives 54 to fill the
// block, then one block straight from the message, and leaves 32 held; m_tot_len grows by 128.
void SHA256::update(const unsigned char* message, unsigned int length)
{
	unsigned int take = BLOCK_SIZE - m_len;
	if (take > length)
		take = length;
	// Skipped for an empty message, whose pointer may be null.
	if (take)
		std::memcpy(m_block + m_len, message, take);
	if (m_len + length < BLOCK_SIZE)
	{
		m_len += length;
		return;
	}
	unsigned int rest = length - take;
	unsigned int blocks = rest / BLOCK_SIZE;
	const unsigned char* tail = message + take;
	transform(m_block, 1);
	transform(tail, blocks);
	unsigned int left = rest % BLOCK_SIZE;
	// Must follow the transform of m_block, whose bytes this overwrites.
	std::memcpy(m_block, tail + blocks * BLOCK_SIZE, left);
	m_len = left;
	// The extra one is the block completed in m_block.
	m_tot_len += (static_cast<uint64_t>(blocks) + 1) * BLOCK_SIZE;
}

void SHA256::final(unsigned char* digest)
{
	// Padding takes at least 9 bytes, the 0x80 marker and a 64-bit length: 55 held bytes just fit
	// one block, 56 need a second, which is why m_block has room for two.
	unsigned int blocks = m_len < 56 ? 1 : 2;
	unsigned int used = blocks * BLOCK_SIZE;
	std::memset(m_block + m_len, 0, used - m_len);
	m_block[m_len] = 0x80;
	// Held bytes are not yet in m_tot_len, so both are summed; a 3-byte message gives 24 bits,
	// stored big-endian at the very end.
	uint64_t bits = (m_tot_len + m_len) * 8;
	for (int i = 0; i < 8; ++i)
		m_block[used - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
	transform(m_block, blocks);
	for (int i = 0; i < 8; ++i)
		store_be32(digest + 4 * i, m_h[i]);
}

namespace {
// Buffers beyond the 32-bit length of update() are fed in pieces.
void digest_of(const unsigned char* data, size_t length, unsigned char* digest)
{
	SHA256 ctx;
	ctx.init();
	do
	{
		// Full pieces are 1 GiB, a multiple of 64, so nothing stays held between them.
		unsigned int n = length > 0x40000000u ? 0x40000000u : static_cast<unsigned int>(length);
		ctx.update(data, n);
		data += n;
		length -= n;
	} while (length);
	ctx.final(digest);
}
} // namespace

std::string sha256(const unsigned char* data, unsigned int length)
{
	unsigned char digest[SHA256::DIGEST_SIZE];
	digest_of(data, length, digest);
	return to_hex(digest, sizeof(digest));
}

std::string sha256(std::string input)
{
	unsigned char digest[SHA256::DIGEST_SIZE];
	digest_of(reinterpret_cast<const unsigned char*>(input.data()), input.size(), digest);
	return to_hex(digest, sizeof(digest));
}

std::vector<unsigned char> sha256_array(const std::vector<unsigned char>& input)
{
	std::vector<unsigned char> digest(SHA256::DIGEST_SIZE);
	digest_of(input.data(), input.size(), digest.data());
	return digest;
}

std::string sha256(const std::vector<unsigned char>& input)
{
	std::vector<unsigned char> d = sha256_array(input);
	return to_hex(d.data(), d.size());
}
