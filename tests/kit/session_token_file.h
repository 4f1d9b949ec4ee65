#pragma once
// A signed-in user waiting in a session folder: the token file with a fresh token of the fake
// identity service and its key set, written the way the account session writes them, so a flow's
// sign-in step finds the user without a browser.
#include <string>

namespace skv_test {

class fake_identity_service;

// Writes the files into `folder` (ending in "/", made when missing); the access token written.
std::string mint_session_token_file(const fake_identity_service& idp, const std::string& folder);

} // namespace skv_test
