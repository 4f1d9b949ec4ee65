#pragma once
// SHA-256 (FIPS 180-4) with a caller-owned context and one-shot helpers.
#include <cstdint>
#include <string>
#include <vector>

class SHA256
{
public:
	void init();
	void update(const unsigned char* message, unsigned int length);
	void final(unsigned char* digest);  // 32 bytes

	static const uint32_t sha256_k[64];
	static constexpr unsigned int DIGEST_SIZE = 32;
	static constexpr unsigned int BLOCK_SIZE = 64;

protected:
	// Compresses `blocks` consecutive 64-byte blocks.
	void transform(const unsigned char* message, unsigned int blocks);

	// Bytes already compressed; 64 bits so inputs over 4 GiB fed in pieces hash right.
	uint64_t m_tot_len = 0;
	unsigned int m_len = 0;
	unsigned char m_block[2 * BLOCK_SIZE];
	uint32_t m_h[8];
};

// 64 lower-case hex digits.
std::string sha256(const unsigned char* data, unsigned int length);
std::string sha256(std::string input);
std::string sha256(const std::vector<unsigned char>& input);
// The 32 digest bytes.
std::vector<unsigned char> sha256_array(const std::vector<unsigned char>& input);
