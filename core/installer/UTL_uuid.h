#pragma once
// Random identifiers.
#include <array>
#include <cstdint>
#include <string>

// Values read from the random device to seed the generator of one UUID.
constexpr size_t k_uuid_seed_values = 624;

// A new random version-4 UUID (RFC 4122 variant): 36 characters of lower-case hex, 8-4-4-4-12.
// Every call seeds a fresh Mersenne Twister from /dev/urandom.
std::string UTL_generate_uuid();
// The UUID of the four values a Mersenne Twister seeded through a seed sequence of these
// values draws first, their bytes in memory order.
std::string UTL_uuid_from_seed(const std::array<uint32_t, k_uuid_seed_values>& seed);
// The text of 16 bytes with the version and variant bits set as for a random UUID.
std::string UTL_uuid_text(std::array<uint8_t, 16> bytes);
