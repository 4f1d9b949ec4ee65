#include "core/installer/yq_pkce.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "core/files/base64.h"
#include "core/types/sha256.h"

namespace {

const char k_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
constexpr unsigned k_alphabet_size = sizeof(k_alphabet) - 1;
constexpr unsigned k_min_length = 43;
constexpr unsigned k_max_length = 128;

// Bytes from the kernel's CSPRNG, drawn a buffer at a time: a verifier must not be guessable,
// and a Mersenne Twister's output can be predicted from what it gave before.
class random_bytes
{
public:
	uint8_t next()
	{
		if (m_at == m_buf.size())
			refill();
		return m_buf[m_at++];
	}
	// Uniform in [0, n) by rejection: bytes at or above the largest multiple of n are dropped.
	unsigned uniform(unsigned n)
	{
		const unsigned limit = 256 - 256 % n;
		for (;;)
		{
			const unsigned b = next();
			if (b < limit)
				return b % n;
		}
	}

private:
	void refill()
	{
		size_t got = 0;
		while (got < m_buf.size())
		{
			const ssize_t n = getrandom(m_buf.data() + got, m_buf.size() - got, 0);
			if (n < 0)
			{
				if (errno == EINTR)
					continue;
				throw std::runtime_error("getrandom failed");
			}
			got += size_t(n);
		}
		m_at = 0;
	}

	std::vector<uint8_t> m_buf = std::vector<uint8_t>(192);
	size_t m_at = 192;
};

} // namespace

std::string generate_code_verifier()
{
	random_bytes rng;
	const unsigned length = k_min_length + rng.uniform(k_max_length - k_min_length + 1);
	std::string verifier;
	verifier.reserve(length);
	for (unsigned i = 0; i < length; ++i)
		verifier += k_alphabet[rng.uniform(k_alphabet_size)];
	return verifier;
}

std::string generate_code_challenge(const std::string& code_verifier)
{
	return base64_url_encode(sha256_array(std::vector<unsigned char>(code_verifier.begin(), code_verifier.end())));
}
