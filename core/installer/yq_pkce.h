#pragma once
// Proof key for code exchange (S256): the verifier the token exchange sends and the challenge the
// authorize request carries.
#include <string>

// 43 to 128 characters of the unreserved alphabet, from the system's random source.
std::string generate_code_verifier();
// base64url without padding of the verifier's SHA-256 digest: always 43 characters.
std::string generate_code_challenge(const std::string& code_verifier);
