#pragma once
// Random identifiers.
#include <array>
#include <cstdint>
#include <string>

#include "core/files/err_code.h"

// Values drawn from the kernel's random source to seed the generator of one UUID.
constexpr size_t k_uuid_seed_values = 624;

// A new random version-4 UUID (RFC 4122 variant): 36 characters of lower-case hex, 8-4-4-4-12.
// Every call seeds a fresh Mersenne Twister from the kernel's random source (getrandom, the
// source of /dev/urandom). A seed that cannot be drawn gives its error, for the caller to report.
err_expected<std::string> UTL_generate_uuid();
// Fills `count` words with random values, or gives the error that kept it from doing so.
using UTL_uuid_seed_source = err_code_t (*)(uint32_t* words, size_t count);
// Tests: where the seeds come from; nullptr gives back the kernel's source.
void UTL_uuid_set_seed_source(UTL_uuid_seed_source source);
// The UUID of the four values a Mersenne Twister seeded through a seed sequence of these
// values draws first, their bytes in memory order.
std::string UTL_uuid_from_seed(const std::array<uint32_t, k_uuid_seed_values>& seed);
// The text of 16 bytes with the version and variant bits set as for a random UUID.
std::string UTL_uuid_text(std::array<uint8_t, 16> bytes);
