// MD5 compression follows RFC 1321. Whole blocks are compressed straight from the
// caller's buffer; only a partial block is copied into the context.
#include "core/types/md5.h"

#include <cstdio>
#include <cstring>

namespace {

const unsigned char PADDING[64] = {0x80};

// s must lie between 1 and 31, since a shift by 32 is undefined in C++; the steps use 4 to 23.
inline uint32_t rotl(uint32_t x, int s)
{
	return (x << s) | (x >> (32 - s));
}

inline uint32_t load_le32(const unsigned char* p)
{
	// Copying through memcpy lets p have any alignment, which matters because md5_feed passes
	// positions inside the caller's buffer.
	uint32_t v;
	std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
	v = __builtin_bswap32(v);
#endif
	return v;
}

inline void store_le32(unsigned char* p, uint32_t v)
{
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
	v = __builtin_bswap32(v);
#endif
	std::memcpy(p, &v, 4);
}

// F and G in forms with shorter dependency chains; same values as the RFC's.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

// Each step replaces only its first argument; the calls in Transform rotate the argument order
// instead of moving values between variables.
#define STEP_F(a, b, c, d, x, t, s) a = b + rotl(a + MD5_F(b, c, d) + (x) + (t), s)
// The two halves of G never share a set bit, since d selects one and ~d the other, so adding them
// equals OR and each can join the sum on its own.
#define STEP_G(a, b, c, d, x, t, s) a = b + rotl(a + (x) + (t) + (d & b) + (~d & c), s)
#define STEP_H(a, b, c, d, x, t, s) a = b + rotl(a + MD5_H(b, c, d) + (x) + (t), s)
#define STEP_I(a, b, c, d, x, t, s) a = b + rotl(a + MD5_I(b, c, d) + (x) + (t), s)

// One 64-byte block given as sixteen little-endian words.
inline void Transform(uint32_t state[4], const uint32_t x[16])
{
	uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

	STEP_F(a, b, c, d, x[0], 0xd76aa478, 7);
	STEP_F(d, a, b, c, x[1], 0xe8c7b756, 12);
	STEP_F(c, d, a, b, x[2], 0x242070db, 17);
	STEP_F(b, c, d, a, x[3], 0xc1bdceee, 22);
	STEP_F(a, b, c, d, x[4], 0xf57c0faf, 7);
	STEP_F(d, a, b, c, x[5], 0x4787c62a, 12);
	STEP_F(c, d, a, b, x[6], 0xa8304613, 17);
	STEP_F(b, c, d, a, x[7], 0xfd469501, 22);
	STEP_F(a, b, c, d, x[8], 0x698098d8, 7);
	STEP_F(d, a, b, c, x[9], 0x8b44f7af, 12);
	STEP_F(c, d, a, b, x[10], 0xffff5bb1, 17);
	STEP_F(b, c, d, a, x[11], 0x895cd7be, 22);
	STEP_F(a, b, c, d, x[12], 0x6b901122, 7);
	STEP_F(d, a, b, c, x[13], 0xfd987193, 12);
	STEP_F(c, d, a, b, x[14], 0xa679438e, 17);
	STEP_F(b, c, d, a, x[15], 0x49b40821, 22);

	STEP_G(a, b, c, d, x[1], 0xf61e2562, 5);
	STEP_G(d, a, b, c, x[6], 0xc040b340, 9);
	STEP_G(c, d, a, b, x[11], 0x265e5a51, 14);
	STEP_G(b, c, d, a, x[0], 0xe9b6c7aa, 20);
	STEP_G(a, b, c, d, x[5], 0xd62f105d, 5);
	STEP_G(d, a, b, c, x[10], 0x02441453, 9);
	STEP_G(c, d, a, b, x[15], 0xd8a1e681, 14);
	STEP_G(b, c, d, a, x[4], 0xe7d3fbc8, 20);
	STEP_G(a, b, c, d, x[9], 0x21e1cde6, 5);
	STEP_G(d, a, b, c, x[14], 0xc33707d6, 9);
	STEP_G(c, d, a, b, x[3], 0xf4d50d87, 14);
	STEP_G(b, c, d, a, x[8], 0x455a14ed, 20);
	STEP_G(a, b, c, d, x[13], 0xa9e3e905, 5);
	STEP_G(d, a, b, c, x[2], 0xfcefa3f8, 9);
	STEP_G(c, d, a, b, x[7], 0x676f02d9, 14);
	STEP_G(b, c, d, a, x[12], 0x8d2a4c8a, 20);

	STEP_H(a, b, c, d, x[5], 0xfffa3942, 4);
	STEP_H(d, a, b, c, x[8], 0x8771f681, 11);
	STEP_H(c, d, a, b, x[11], 0x6d9d6122, 16);
	STEP_H(b, c, d, a, x[14], 0xfde5380c, 23);
	STEP_H(a, b, c, d, x[1], 0xa4beea44, 4);
	STEP_H(d, a, b, c, x[4], 0x4bdecfa9, 11);
	STEP_H(c, d, a, b, x[7], 0xf6bb4b60, 16);
	STEP_H(b, c, d, a, x[10], 0xbebfbc70, 23);
	STEP_H(a, b, c, d, x[13], 0x289b7ec6, 4);
	STEP_H(d, a, b, c, x[0], 0xeaa127fa, 11);
	STEP_H(c, d, a, b, x[3], 0xd4ef3085, 16);
	STEP_H(b, c, d, a, x[6], 0x04881d05, 23);
	STEP_H(a, b, c, d, x[9], 0xd9d4d039, 4);
	STEP_H(d, a, b, c, x[12], 0xe6db99e5, 11);
	STEP_H(c, d, a, b, x[15], 0x1fa27cf8, 16);
	STEP_H(b, c, d, a, x[2], 0xc4ac5665, 23);

	STEP_I(a, b, c, d, x[0], 0xf4292244, 6);
	STEP_I(d, a, b, c, x[7], 0x432aff97, 10);
	STEP_I(c, d, a, b, x[14], 0xab9423a7, 15);
	STEP_I(b, c, d, a, x[5], 0xfc93a039, 21);
	STEP_I(a, b, c, d, x[12], 0x655b59c3, 6);
	STEP_I(d, a, b, c, x[3], 0x8f0ccc92, 10);
	STEP_I(c, d, a, b, x[10], 0xffeff47d, 15);
	STEP_I(b, c, d, a, x[1], 0x85845dd1, 21);
	STEP_I(a, b, c, d, x[8], 0x6fa87e4f, 6);
	STEP_I(d, a, b, c, x[15], 0xfe2ce6e0, 10);
	STEP_I(c, d, a, b, x[6], 0xa3014314, 15);
	STEP_I(b, c, d, a, x[13], 0x4e0811a1, 21);
	STEP_I(a, b, c, d, x[4], 0xf7537e82, 6);
	STEP_I(d, a, b, c, x[11], 0xbd3af235, 10);
	STEP_I(c, d, a, b, x[2], 0x2ad7d2bb, 15);
	STEP_I(b, c, d, a, x[9], 0xeb86d391, 21);

	// Adding the incoming state chains this block to those before it; the sums wrap modulo 2^32.
	state[0] += a;
	state[1] += b;
	state[2] += c;
	state[3] += d;
}

void transform_blocks(uint32_t state[4], const unsigned char* p, size_t blocks)
{
	uint32_t x[16];
	for (; blocks; --blocks, p += 64)
	{
		for (int i = 0; i < 16; ++i)
			x[i] = load_le32(p + 4 * i);
		Transform(state, x);
	}
}

// Tops up a pending partial block first, then compresses whole blocks in place, then keeps the
// tail of under 64 bytes in ctx->in. With 10 bytes pending and n = 150, 54 bytes fill the block,
// 64 are compressed directly and 32 are kept.
void md5_feed(MD5Context* ctx, const unsigned char* data, size_t n)
{
	if (n == 0)
		return;
	// The pending count comes from the bit counter, so it must be read before the counter moves
	// on.
	size_t index = (ctx->bits[0] >> 3) & 63;
	// Joining both words in 64 bits lets a carry out of the low word reach the high one.
	uint64_t bits = (static_cast<uint64_t>(ctx->bits[1]) << 32 | ctx->bits[0]) + static_cast<uint64_t>(n) * 8;
	ctx->bits[0] = static_cast<uint32_t>(bits);
	ctx->bits[1] = static_cast<uint32_t>(bits >> 32);

	if (index)
	{
		size_t take = 64 - index;
		if (n < take)
		{
			std::memcpy(ctx->in + index, data, n);
			return;
		}
		std::memcpy(ctx->in + index, data, take);
		transform_blocks(ctx->state, ctx->in, 1);
		data += take;
		n -= take;
	}
	size_t blocks = n / 64;
	transform_blocks(ctx->state, data, blocks);
	data += blocks * 64;
	n -= blocks * 64;
	if (n)
		std::memcpy(ctx->in, data, n);
}

} // namespace

extern "C" void MD5Init(MD5Context* ctx)
{
	ctx->bits[0] = ctx->bits[1] = 0;
	ctx->state[0] = 0x67452301;
	ctx->state[1] = 0xefcdab89;
	ctx->state[2] = 0x98badcfe;
	ctx->state[3] = 0x10325476;
}

extern "C" void MD5Update(MD5Context* ctx, const unsigned char* data, unsigned short length)
{
	md5_feed(ctx, data, length);
}

extern "C" void MD5UpdateWide(MD5Context* ctx, const unsigned char* data, unsigned int length)
{
	md5_feed(ctx, data, length);
}

// The padding changes bits and in, so the context needs MD5Init before it is used for another
// message.
extern "C" void MD5Final(MD5Context* ctx)
{
	// md5_feed counts the padding as message, so the true length is saved beforehand.
	uint32_t saved[2] = {ctx->bits[0], ctx->bits[1]};
	size_t index = (ctx->bits[0] >> 3) & 63;
	// Padding must stop at byte 56 of a block, leaving 8 for the length. With index 10 that takes
	// 46 bytes; with index 60 it takes 60, four to finish this block and 56 in the next.
	md5_feed(ctx, PADDING, index < 56 ? 56 - index : 120 - index);
	uint32_t x[16];
	for (int i = 0; i < 14; ++i)
		x[i] = load_le32(ctx->in + 4 * i);
	// The length words go straight into x, low word first, so the last block is compressed without
	// being completed in ctx->in.
	x[14] = saved[0];
	x[15] = saved[1];
	Transform(ctx->state, x);
	for (int i = 0; i < 4; ++i)
		store_le32(ctx->digest + 4 * i, ctx->state[i]);
}

void MD5UpdateLarge(MD5Context* ctx, const unsigned char* data, size_t length)
{
	// The wide update takes 32-bit lengths.
	while (length)
	{
		// A full piece is 1 GiB, a multiple of 64, so the pending count is the same after it: 2.5
		// GiB goes in as 1, 1 and 0.5 GiB.
		unsigned int n = length > 0x40000000u ? 0x40000000u : static_cast<unsigned int>(length);
		MD5UpdateWide(ctx, data, n);
		data += n;
		length -= n;
	}
}

std::string MD5HexDigest(const MD5Context& ctx)
{
	// Each snprintf writes two digits and a terminator that the next one overwrites; the last
	// terminator needs the 33rd byte.
	char hex[33];
	for (int i = 0; i < 16; ++i)
		std::snprintf(hex + 2 * i, 3, "%02x", ctx.digest[i]);
	return std::string(hex, 32);
}

std::string md5_it(const std::string& text)
{
	MD5Context ctx;
	MD5Init(&ctx);
	MD5UpdateLarge(&ctx, reinterpret_cast<const unsigned char*>(text.data()), text.size());
	MD5Final(&ctx);
	return MD5HexDigest(ctx);
}
