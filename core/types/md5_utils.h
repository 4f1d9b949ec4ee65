#pragma once
// One-call MD5 digests of a memory buffer.
#include <array>
#include <string>

typedef std::array<unsigned char, 16> md5_digest;

md5_digest md5sum(const unsigned char* data, unsigned long length);
// 32 lower-case hex digits; a length of 0 gives the digest of no bytes.
std::string md5_it(const unsigned char* data, unsigned long size);
