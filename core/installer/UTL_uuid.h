#pragma once
// Random identifiers.
#include <array>
#include <cstdint>
#include <string>

// A new random version-4 UUID (RFC 4122 variant): 36 characters of lower-case hex, 8-4-4-4-12.
// The bytes come from the kernel's random source.
std::string UTL_generate_uuid();
// The text of 16 bytes with the version and variant bits set as for a random UUID.
std::string UTL_uuid_text(std::array<uint8_t, 16> bytes);
