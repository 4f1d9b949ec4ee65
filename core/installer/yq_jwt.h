#pragma once
// JSON web tokens of the identity service: decoding without verification, RS256 verification
// against a key set or a PEM public key, and key-set checks. None of these throw: every failure
// becomes one log line under "JWT" and one of the program's own error codes.
#include <chrono>
#include <cstdint>
#include <string>

#include <json/json.h>

#include "core/files/err_code.h"

// The own-domain codes these helpers and the account session give.
enum : int
{
	k_jwt_err_signature = 20019,
	k_jwt_err_verification = 20020,
	k_jwt_err_unhandled = 20021,
	k_jwt_err_not_found = 20022,
	k_jwt_err_expired = 20023,
	k_jwt_err_claim_missing = 20024,
	k_jwt_err_claim_type = 20025,
	k_jwks_err_invalid = 20026,
	k_jwks_err_not_found = 20027,
	k_auth_err_no_user = 20030,
	k_auth_err_store_corrupted = 20031,
};
inline err_code_t jwt_error(int number) { return err_code_t(err_domain_own, number); }

using yq_jwt_time = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

// Leeways of every check: "iat" and "nbf" may lie this far in the future, "exp" this far in the past.
constexpr int k_jwt_leeway_iat_nbf_sec = 7200;
constexpr int k_jwt_leeway_exp_sec = 2;

// The time the checks compare with; tests pin it to a second boundary (0: the system clock).
void UTL_jwt_pin_clock_for_tests(int64_t unix_ms);

// RS256 against the key of the set whose "kid" is the token's. The token must come from the
// configured identity service ("iss" exactly SKYVANE_IDENTITY_URL as given) and be meant for this
// program ("aud" holds SKYVANE_CLIENT_ID); either failing is 20020: a token signed by a key of the
// set but issued elsewhere or for another client is no sign-in of ours. A key with a certificate
// and RSA components must pass with both.
// A time claim out of its leeway ("exp" passed, "iat" or "nbf" ahead) is 20023, "JWT has expired".
err_code_t UTL_jwt_check_validity_with_jwks(const std::string& token, const std::string& jwks);
// The same checks with one public key in PEM form, without the issuer.
err_code_t UTL_jwt_check_validity(const std::string& token, const std::string& public_key_pem);
// Whether the text is a JSON object with a "keys" array of key objects.
err_code_t UTL_jwks_check_validity(const std::string& jwks);

// Decoded without verification.
err_expected<Json::Value> UTL_jwt_get_claims(const std::string& token);
err_expected<Json::Value> UTL_jwt_get_value_for_claim(const std::string& token, const std::string& claim);
err_expected<Json::Value> UTL_jwt_get_value_for_header_claim(const std::string& token, const std::string& claim);
err_expected<yq_jwt_time> UTL_jwt_get_expires_at(const std::string& token);

// Seconds from now until when, truncated toward zero; negative once it has passed.
float UTL_jwt_expires_in_secs(const yq_jwt_time& when);
// Logs "Claims are: ..." and gives the claims back.
Json::Value UTL_jwt_print_claims(const Json::Value& claims);

// Strict base64 (standard or URL alphabet, padding optional); false on any other character.
bool UTL_jwt_base64_decode(const std::string& text, std::string& out);
std::string UTL_jwt_base64url_encode(const std::string& bytes);
