#pragma once
// MD5 (RFC 1321) with a caller-owned context. The symbols are unmangled so that
// every part of the program, C or C++, links against the same functions.
#include <cstdint>
#include <string>

struct MD5Context
{
	uint32_t bits[2];         // message length in bits modulo 2^64, low word first
	uint32_t state[4];        // A, B, C, D
	unsigned char in[64];     // pending bytes: (bits[0] / 8) % 64 of them
	unsigned char digest[16]; // written by MD5Final
};

extern "C" {
void MD5Init(MD5Context* ctx);
// At most 65535 bytes per call; larger inputs go through MD5UpdateWide.
void MD5Update(MD5Context* ctx, const unsigned char* data, unsigned short length);
void MD5UpdateWide(MD5Context* ctx, const unsigned char* data, unsigned int length);
void MD5Final(MD5Context* ctx);
}

// The digest of every byte of the text as 32 lower-case hex digits.
// Any length: fed to MD5UpdateWide in pieces.
void MD5UpdateLarge(MD5Context* ctx, const unsigned char* data, size_t length);
// The final digest as 32 lowercase hexadecimal digits.
std::string MD5HexDigest(const MD5Context& ctx);

std::string md5_it(const std::string& text);
