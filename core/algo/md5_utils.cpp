/*
 * Hashes a buffer with MD5 and returns the digest as raw bytes or lowercase hex. Both forms go
 * through digest_of and read the digest from the context once MD5Final has run.
 */
#include "core/algo/md5_utils.h"

#include <cstdio>

#include "core/types/md5.h"

namespace {
void digest_of(const unsigned char* data, unsigned long length, MD5Context& ctx)
{
	MD5Init(&ctx);
	// The wide update takes 32-bit lengths; larger buffers go in pieces.
	while (length)
	{
		unsigned int n = length > 0x40000000ul ? 0x40000000u : static_cast<unsigned int>(length);
		MD5UpdateWide(&ctx, data, n);
		data += n;
		length -= n;
	}
	MD5Final(&ctx);
}
} // namespace

md5_digest md5sum(const unsigned char* data, unsigned long length)
{
	MD5Context ctx;
	digest_of(data, length, ctx);
	md5_digest out;
	for (size_t i = 0; i < out.size(); ++i)
		out[i] = ctx.digest[i];
	return out;
}

std::string md5_it(const unsigned char* data, unsigned long size)
{
	MD5Context ctx;
	digest_of(data, size, ctx);
	char hex[33];
	// Each call writes two digits and a NUL that the next call overwrites; the last NUL lands in
	// hex[32].
	for (int i = 0; i < 16; ++i)
		std::snprintf(hex + 2 * i, 3, "%02x", ctx.digest[i]);
	return std::string(hex, 32);
}
