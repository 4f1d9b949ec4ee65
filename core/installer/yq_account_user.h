#pragma once
// The signed-in account as the rest of the program sees it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

// An account id: 16 bytes, written as lower-case 8-4-4-4-12.
struct yq_uuid
{
	std::array<uint8_t, 16> bytes{};

	// Dashes anywhere, optional surrounding braces, 32 hexadecimal digits of either case.
	static std::optional<yq_uuid> parse(const std::string& text);
	std::string to_string() const;
	bool operator==(const yq_uuid&) const = default;
};

// The signed-in user as callers and the delegate see it. A missing claim gives an empty text.
struct yq_account_mgr_user
{
	std::string name;
	std::string email;
	std::string nickname;
	yq_uuid user_id;
	std::string avatar_path; // empty until a picture was stored or found
};
