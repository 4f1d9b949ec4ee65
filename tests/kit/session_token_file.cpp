/*
 * Writes the encoded access and refresh tokens to one file and the encoded key set of the same
 * identity service to another. A failed write fails the test but does not stop it, and the plain
 * token is returned, not its encoded form.
 */
#include "kit/session_token_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/installer/yq_account_store.h"
#include "kit/fake_identity.h"

namespace skv_test {

std::string mint_session_token_file(const fake_identity_service& idp, const std::string& folder)
{
	std::filesystem::create_directories(folder);
	const std::string token = idp.mint();
	std::string access, refresh, jwks;
	store_encode_string(token, access);
	store_encode_string("stored-refresh", refresh);
	store_encode_string(idp.jwks(), jwks);
	EXPECT_EQ(store_write_lines(folder, k_store_token_file, {access, refresh}), store_written);
	EXPECT_EQ(store_write_lines(folder, k_store_jwks_file, {jwks}), store_written);
	return token;
}

} // namespace skv_test
