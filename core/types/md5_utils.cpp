/*
 * Both public calls run one complete MD5 over the buffer in a context on the stack, so calls share
 * no state; they differ in returning raw bytes or hex text.
 */
#include "core/types/md5_utils.h"

#include <cstdio>

#include "core/types/md5.h"

namespace {
void digest_of(const unsigned char* data, unsigned long length, MD5Context& ctx)
{
	MD5Init(&ctx);
	MD5UpdateLarge(&ctx, data, length);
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
	return MD5HexDigest(ctx);
}
