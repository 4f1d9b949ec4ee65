// Token verification against the identity service's key set, with the key set cached in the
// account store and fetched again when it no longer verifies.
#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "core/installer/yq_account_mgr.h"
#include "core/installer/yq_account_store.h"
#include "http_test_util.h"
#include "kit/fake_identity.h"

using skv_test::account_env;
using skv_test::fake_identity_service;
using skv_test::jwks_mode;

namespace {

using acct_user = yq_account_mgr::user;

// Drives the session's token check end to end and judges it by three traces: the returned error
// code, the log text and how many times the fake identity service was asked for its key set. The
// fake mints the tokens and serves the sets, while the account environment supplies the folder
// whose store holds the cached set. A test usually writes a cached set first, picks what the
// service will serve, then runs the check, so the download count tells whether the cache was
// enough. Later tests skip the account folder and call the token helpers directly with a key set
// or a PEM key.
class AccountVerify : public ::testing::Test
{
protected:
	fake_identity_service idp;
	account_env env;

	// Passes the check through the environment's runner and hands back its result, so a test can
	// compare codes directly. The folder is the same one that write_jwks fills and that the load,
	// update and kill calls use, which is why a set cached by a test is seen here.
	err_code_t check(const std::string& token)
	{
		return env.run(acct_user::check_auth_jwt_validity(env.folder(), UTL_cancel_request::make_handle(), token,
			yq_account_mgr::q_releaser()));
	}
	std::string jwks_file() const { return env.folder() + "store/" + k_store_jwks_file; }
	// ClaimsAndTimes pins the token clock through a free function, so the pin would outlive the
	// fixture. Resetting it here keeps a pinned time from reaching later tests, even when a row
	// fails.
	void TearDown() override { UTL_jwt_pin_clock_for_tests(0); }
};

// Lines of the text that contain one of the needles, in order.
std::vector<std::string> verify_lines_with(const std::string& text, const std::vector<std::string>& needles)
{
	// The result holds the needles found, not the lines. A line with two needles adds both, in
	// needle order, and a repeated line adds its needle again, so the outcome can be compared with
	// an expected sequence of steps.
	std::vector<std::string> out;
	size_t pos = 0;
	while (pos < text.size())
	{
		size_t end = text.find('\n', pos);
		// The last line may lack a newline; it then runs to the end of the text.
		if (end == std::string::npos)
			end = text.size();
		const std::string line = text.substr(pos, end - pos);
		for (const std::string& n : needles)
			if (line.find(n) != std::string::npos)
				out.push_back(n);
		// Steps over the newline. After an unterminated last line this is one past the size, which
		// still ends the loop.
		pos = end + 1;
	}
	return out;
}

TEST_F(AccountVerify, WithoutACachedKeySetItIsFetchedAndStored)
{
	http_test::log_capture log;
	EXPECT_EQ(check(idp.mint()), err_code_ok);
	// The fourth text is a sentinel: it is searched for but left out of the expected sequence, so
	// a failed first verification would show up as an extra entry.
	const std::vector<std::string> steps = {"Getting keystore from disk...", "Keystore not found on disk!",
		"Updating keystore cache from network...", "Couldn't verify"};
	// The first step comes back at the end because the downloaded set is not used directly: it is
	// written to the store and then read from disk like any cached one.
	EXPECT_EQ(verify_lines_with(log.text(), steps),
		(std::vector<std::string>{steps[0], steps[1], steps[2], steps[0]}));
	EXPECT_EQ(idp.jwks_hits(), 1);
	// Loads the file independently of the check, proving that the download was really stored and
	// not just held in memory.
	EXPECT_TRUE(env.run(acct_user::load_jwks_from_disk_ON_RUNLOOP(env.folder(), yq_account_mgr::q_releaser())).has_value());
}

// A signature that does not verify with the cached set is checked once more against a fresh set,
// and only the fresh set's answer stands; a cached set without the token's key id is an answer of
// its own (20021), with no download.
TEST_F(AccountVerify, ARotatedKeyFetchesTheKeySetOnceAMissingOneNever)
{
	struct
	{
		const char* what;
		// The set on disk before the check; the next field is what the service answers if it is
		// asked. The rotated row passes only because the two differ.
		jwks_mode cached;
		jwks_mode served;
		int expect; // 0: passes
		int downloads;
	} cases[] = {
		{"rotated", jwks_mode::rotated, jwks_mode::full, 0, 1},
		{"missing", jwks_mode::missing_kid, jwks_mode::full, k_jwt_err_unhandled, 0},
	};
	// The service counts downloads over the whole test, so the expected value is a running total:
	// 0 + 1 = 1 after the rotated row, then 1 + 0 = 1 after the missing one.
	int hits = 0;
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		// Written anew for each row, since the rotated row's download has replaced the cached file
		// by the time the next row starts.
		env.write_jwks(idp.jwks(c.cached));
		idp.serve_jwks(c.served);
		http_test::log_capture log;
		EXPECT_EQ(check(idp.mint()).code, c.expect ? jwt_error(c.expect).code : 0);
		// The retry message has to appear as often as a download happens, which ties each fetch to
		// a failed signature and not to some other cause.
		EXPECT_EQ(verify_lines_with(log.text(), {"Couldn't verify JWT signature. Trying new keystore."}).size(),
			(size_t)c.downloads)
			<< log.text();
		EXPECT_EQ(idp.jwks_hits(), hits += c.downloads);
		if (c.expect)
		{
			EXPECT_NE(log.text().find("JWT Check Validity Unhandled Exception: no key with the token's key id"), std::string::npos);
		}
	}
}

TEST_F(AccountVerify, ClaimsAndTimes)
{
	// A complete cached set lets every row be decided without the network; the zero download count
	// at the end relies on it. The HS256 row keeps to this too, as it fails as a verification
	// error and not as a bad signature.
	env.write_jwks(idp.jwks(jwks_mode::full));
	struct
	{
		const char* what;
		// Edits the claims before signing, so the signature stays valid and only the claim is at
		// fault. The offsets bracket the tolerances: 5400 s ahead passes and 10800 s does not, for
		// both iat and nbf. For exp, iat - 2 passes and iat - 3 fails. The nbf of
		// 18000000000000000000 fits an unsigned 64-bit integer but exceeds the signed maximum of
		// about 9.22e18.
		std::function<void(Json::Value&)> change;
		std::string alg;
		int expect; // 0: passes
		// Text that must appear in the log, or null where the code alone is checked.
		const char* logged;
	} cases[] = {
		{"issued 90 min ahead", [](Json::Value& c) { c["iat"] = (Json::Int64)(c["iat"].asInt64() + 5400); }, "RS256", 0, nullptr},
		{"issued 3 h ahead", [](Json::Value& c) { c["iat"] = (Json::Int64)(c["iat"].asInt64() + 10800); }, "RS256",
			k_jwt_err_expired, "JWT Token Expired: 3 token not valid yet (iat)"},
		{"valid from 3 h ahead", [](Json::Value& c) { c["nbf"] = (Json::Int64)(c["iat"].asInt64() + 10800); }, "RS256",
			k_jwt_err_expired, "JWT Token Expired: 3 token not valid yet (nbf)"},
		{"valid from 90 min ahead", [](Json::Value& c) { c["nbf"] = (Json::Int64)(c["iat"].asInt64() + 5400); }, "RS256", 0, nullptr},
		{"expired 3 s ago", [](Json::Value& c) { c["exp"] = (Json::Int64)(c["iat"].asInt64() - 3); }, "RS256", k_jwt_err_expired, nullptr},
		{"expired 1 s ago", [](Json::Value& c) { c["exp"] = (Json::Int64)(c["iat"].asInt64() - 1); }, "RS256", 0, nullptr},
		// Whole seconds: half a second more than the leeway is still within it.
		{"expired 2.5 s ago", [](Json::Value& c) { c["exp"] = (Json::Int64)(c["iat"].asInt64() - 2); }, "RS256", 0, nullptr},
		{"expired at a fraction", [](Json::Value& c) { c["exp"] = (double)c["iat"].asInt64() - 2.5; }, "RS256",
			k_jwt_err_expired, nullptr},
		// Dates no clock holds (milliseconds where seconds belong, say) cannot be read.
		{"exp in milliseconds", [](Json::Value& c) { c["exp"] = (Json::Int64)(c["exp"].asInt64() * 1000); }, "RS256",
			k_jwt_err_unhandled, "claim exp is out of range"},
		{"iat far behind", [](Json::Value& c) { c["iat"] = (Json::Int64)(-c["iat"].asInt64() * 1000); }, "RS256",
			k_jwt_err_unhandled, "claim iat is out of range"},
		{"nbf past 64 bits", [](Json::Value& c) { c["nbf"] = (Json::UInt64)18000000000000000000u; }, "RS256",
			k_jwt_err_unhandled, "claim nbf is out of range"},
		{"exp huge", [](Json::Value& c) { c["exp"] = 1e300; }, "RS256", k_jwt_err_unhandled, "claim exp is out of range"},
		{"exp a text", [](Json::Value& c) { c["exp"] = "soon"; }, "RS256", k_jwt_err_unhandled, "claim exp is not a number"},
		{"iss a number", [](Json::Value& c) { c["iss"] = 5; }, "RS256", k_jwt_err_unhandled, "claim iss is not a string"},
		{"HS256", [](Json::Value&) {}, "HS256", k_jwt_err_verification, "JWT Token Exception: "},
		{"account claim a string", [](Json::Value& c) { c["orrinth"] = "Test User"; }, "RS256", k_jwt_err_claim_type, nullptr},
		{"no email", [](Json::Value& c) { c["orrinth"].removeMember("email"); }, "RS256", k_jwt_err_claim_missing, nullptr},
		{"no sub", [](Json::Value& c) { c.removeMember("sub"); }, "RS256", k_jwt_err_claim_missing,
			"JWT Claim Not Found: sub"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		// Fresh claims for each row, so one row's edit cannot leak into the next.
		Json::Value claims = idp.claims();
		// Half a second after minting, however long the check takes to run.
		UTL_jwt_pin_clock_for_tests(claims["iat"].asInt64() * 1000 + 500);
		// Must follow the pinning of the clock, which reads the unedited iat. Done the other way
		// round, a token issued 3 h ahead would move the clock along with it and count as current.
		c.change(claims);
		http_test::log_capture log;
		// The algorithm comes from the row, so the HS256 case goes through the same minting call
		// as the RS256 ones.
		const err_code_t e = check(idp.mint(claims, c.alg));
		EXPECT_EQ(e.code, c.expect ? jwt_error(c.expect).code : 0) << error_str(e);
		if (c.logged)
		{
			EXPECT_NE(log.text().find(c.logged), std::string::npos);
		}
	}
	// Bad claims are final: none of these rows may cause a new key set to be fetched.
	EXPECT_EQ(idp.jwks_hits(), 0);
}

// A token counts only when the configured identity service signed it for this program: the key
// set alone, by the pure helper and by the session's check (which fetches the set once more
// after a signature failure), never the token itself in the log.
TEST_F(AccountVerify, ATokenMustComeFromTheServiceForThisClient)
{
	env.write_jwks(idp.jwks(jwks_mode::full));
	const std::string client = skv_test::k_fake_client_id;
	struct
	{
		const char* what;
		std::function<void(Json::Value&)> change;
		// Signs with a different key while the token still names the usual key id. The lookup
		// therefore succeeds and the signature is what fails.
		bool other_key;
		// In the last row the token is both expired by a minute and from a foreign issuer; the
		// verification code is expected, so the issuer's fault is reported ahead of the expiry.
		int expect; // 0: accepted
	} cases[] = {
		{"the service's token", [](Json::Value&) {}, false, 0},
		{"audience list holding the client", [&](Json::Value& c) { c["aud"] = Json::arrayValue; c["aud"].append("x"); c["aud"].append(client); },
			false, 0},
		{"another key with the same kid", [](Json::Value&) {}, true, k_jwt_err_signature},
		{"another issuer", [](Json::Value& c) { c["iss"] = "https://identity.elsewhere.example"; }, false, k_jwt_err_verification},
		{"the issuer with a slash more", [](Json::Value& c) { c["iss"] = c["iss"].asString() + "/"; }, false, k_jwt_err_verification},
		{"another client", [](Json::Value& c) { c["aud"] = "another-client"; }, false, k_jwt_err_verification},
		{"audience list without the client", [](Json::Value& c) { c["aud"] = Json::arrayValue; c["aud"].append("x"); }, false,
			k_jwt_err_verification},
		{"no audience", [](Json::Value& c) { c.removeMember("aud"); }, false, k_jwt_err_verification},
		{"expired and foreign", [](Json::Value& c) { c["iss"] = "https://x.example"; c["exp"] = (Json::Int64)(c["iat"].asInt64() - 60); },
			false, k_jwt_err_verification},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		Json::Value claims = idp.claims();
		c.change(claims);
		const std::string token = idp.mint(claims, "RS256", skv_test::k_fake_kid, c.other_key);
		http_test::log_capture log;
		const int want = c.expect ? jwt_error(c.expect).code : 0;
		// The helper gets the set as an argument and the session's check reads it from the store;
		// the same code is wanted from both, so the two routes cannot drift apart.
		EXPECT_EQ(UTL_jwt_check_validity_with_jwks(token, idp.jwks()).code, want);
		EXPECT_EQ(check(token).code, want);
		const std::string text = log.text();
		// Searches for the part after the last dot, the signature, which would be present wherever
		// the whole token had been written.
		EXPECT_EQ(text.find(token.substr(token.rfind('.') + 1)), std::string::npos) << "the token reached the log";
		if (c.expect == k_jwt_err_verification)
		{
			EXPECT_NE(text.find("JWT Token Exception: "), std::string::npos);
		}
	}
	EXPECT_EQ(idp.jwks_hits(), 1) << "only the signature failure fetches the key set again";
}

TEST_F(AccountVerify, AKeySetReplyThatIsNotJsonKeepsTheCachedFile)
{
	env.write_jwks(idp.jwks(jwks_mode::full));
	// Keeps the stored text as the reference. Calling value() also requires that a cached set
	// exists before any update is tried.
	const std::string before = env.run(acct_user::load_jwks_from_disk_ON_RUNLOOP(env.folder(), {})).value();
	for (jwks_mode mode : {jwks_mode::invalid, jwks_mode::fail_500})
	{
		idp.serve_jwks(mode);
		const err_code_t e =
			env.run(acct_user::net_update_jwks_cache(env.folder(), UTL_cancel_request::make_handle(), {}));
		// A reply that is not JSON has a code of its own, while for the HTTP 500 any failure will
		// do.
		if (mode == jwks_mode::invalid)
			EXPECT_EQ(e.code, jwt_error(k_jwks_err_invalid).code);
		else
			EXPECT_FALSE(e.ok());
		// Compared after each failed update, so a bad reply may neither truncate, replace nor
		// delete the stored set.
		EXPECT_EQ(env.run(acct_user::load_jwks_from_disk_ON_RUNLOOP(env.folder(), {})).value(), before);
	}
	// During a check, a set that cannot be fetched is "JWKS not found".
	env.run(acct_user::kill_jwks_cache_ON_RUNLOOP(env.folder(), {}));
	// The service still answers 500 from the loop's last round and the cache has just been
	// removed, so the check has no set from either source.
	EXPECT_EQ(check(idp.mint()).code, jwt_error(k_jwks_err_not_found).code);
}

// A public key in PEM form: the service's, from the certificate of its key set, or a new EC key.
std::string public_key_pem(const fake_identity_service* idp)
{
	// Stays null when decoding or generation fails; the function then returns an empty string,
	// which the caller has to check for.
	EVP_PKEY* key = nullptr;
	if (idp)
	{
		Json::Value set;
		Json::Reader().parse(idp->jwks(), set);
		std::string der;
		EXPECT_TRUE(UTL_jwt_base64_decode(set["keys"][0]["x5c"][0].asString(), der));
		// d2i_X509 moves the pointer it is given past the bytes it read, so it gets a separate one
		// and der keeps owning the buffer.
		const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
		X509* cert = d2i_X509(nullptr, &p, (long)der.size());
		// X509_get_pubkey returns a reference of its own, so the certificate can be freed right
		// after while the key is still needed.
		key = cert ? X509_get_pubkey(cert) : nullptr;
		X509_free(cert);
	}
	else
		key = EVP_EC_gen("P-256");
	BIO* bio = BIO_new(BIO_s_mem());
	std::string pem;
	if (key && bio && PEM_write_bio_PUBKEY(bio, key))
	{
		char* data = nullptr;
		// The pointer leads into the BIO's own memory, so the text is copied into the string
		// before the BIO is freed.
		const long n = BIO_get_mem_data(bio, &data);
		pem.assign(data, (size_t)n);
	}
	// Both free calls accept null, so the failure paths need no separate cleanup.
	BIO_free(bio);
	EVP_PKEY_free(key);
	return pem;
}

// The check with a given public key: the same checks as with a key set, without the issuer's.
TEST(AccountJwt, CheckWithAPublicKey)
{
	fake_identity_service idp;
	const std::string pem = public_key_pem(&idp);
	// Stops here if the helper returned an empty string; otherwise the rows would fail for want of
	// a key and not for the reason they name.
	ASSERT_NE(pem.find("BEGIN PUBLIC KEY"), std::string::npos);
	// Without iss and aud this token would be refused against a key set; with a bare public key it
	// has to pass.
	Json::Value no_issuer = idp.claims();
	no_issuer.removeMember("iss");
	no_issuer.removeMember("aud");
	struct
	{
		const char* what;
		// Token and key vary separately: a good token meets text that is no key and an EC key,
		// while a good key meets bad tokens. The token "a.b" has two parts where a signed one has
		// three.
		std::string token, pem;
		int expect; // 0: passes
		const char* logged;
	} cases[] = {
		{"the service's token", idp.mint(), pem, 0, nullptr},
		{"no issuer or audience", idp.mint(no_issuer), pem, 0, nullptr},
		{"another key", idp.mint(idp.claims(), "RS256", skv_test::k_fake_kid, true), pem, k_jwt_err_signature,
			"JWT Signature Exception: "},
		{"expired", idp.mint_expiring_in(-60), pem, k_jwt_err_expired, "JWT Token Expired: "},
		{"HS256", idp.mint(idp.claims(), "HS256"), pem, k_jwt_err_verification, "JWT Token Exception: "},
		{"no key", idp.mint(), "not a key", k_jwt_err_unhandled, "the public key cannot be read"},
		{"an EC key", idp.mint(), public_key_pem(nullptr), k_jwt_err_unhandled, "the key is not an RSA key"},
		{"no token", "a.b", pem, k_jwt_err_unhandled, "JWT Check Validity Unhandled Exception: "},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		http_test::log_capture log;
		EXPECT_EQ(UTL_jwt_check_validity(c.token, c.pem).code, c.expect ? jwt_error(c.expect).code : 0);
		if (c.logged)
		{
			EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
		}
	}
}

// Keys of a set that cannot be used make the token unverifiable (20021), never more.
TEST(AccountJwt, KeysThatCannotBeUsed)
{
	fake_identity_service idp;
	// One valid token serves all rows, as only the key set is damaged.
	const std::string token = idp.mint();
	struct
	{
		const char* what;
		// Damages one field and leaves the others usable. The rows for n and e therefore show that
		// an intact certificate does not make up for broken RSA components.
		std::function<void(Json::Value& key)> change;
		const char* logged;
	} cases[] = {
		{"certificate not a text", [](Json::Value& k) { k["x5c"][0] = 5; }, "the certificate is not a string"},
		{"certificate not base64", [](Json::Value& k) { k["x5c"][0] = "!!!!"; }, "the certificate is not base64"},
		{"certificate not DER", [](Json::Value& k) { k["x5c"][0] = "AAAA"; }, "the certificate cannot be read"},
		{"modulus not base64url", [](Json::Value& k) { k["n"] = "!!!!"; }, "the RSA components are not base64url"},
		{"modulus not a text", [](Json::Value& k) { k["n"] = 5; }, "claim n is not a string"},
		{"no exponent", [](Json::Value& k) { k.removeMember("e"); }, "missing e"},
		{"a key that is no object", [](Json::Value& k) { k = 5; }, "a key is not an object"},
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		Json::Value set;
		// Parsed again for each row, so the damage does not add up.
		ASSERT_TRUE(Json::Reader().parse(idp.jwks(jwks_mode::full), set));
		c.change(set["keys"][0]);
		http_test::log_capture log;
		// Every row ends in the same code, so the log text checked next is what tells the causes
		// apart.
		EXPECT_EQ(UTL_jwt_check_validity_with_jwks(token, Json::FastWriter().write(set)).code,
			jwt_error(k_jwt_err_unhandled).code);
		EXPECT_NE(log.text().find(std::string("JWT Check Validity Unhandled Exception: ") + c.logged), std::string::npos)
			<< log.text();
	}
}

TEST(AccountJwt, HelpersDecodeWithoutVerifying)
{
	const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
	// Fractions are cut towards zero: 1.5 s gives 1, and -1.5 s gives -1 where rounding down would
	// give -2. The half second also absorbs the time that passes before the helper reads the
	// clock, which is later than now.
	EXPECT_EQ(UTL_jwt_expires_in_secs(now + std::chrono::milliseconds(1500)), 1.0f);
	EXPECT_EQ(UTL_jwt_expires_in_secs(now - std::chrono::milliseconds(1500)), -1.0f);

	fake_identity_service idp;
	Json::Value claims = idp.claims();
	claims.removeMember("exp");
	const std::string no_exp = idp.mint(claims);
	http_test::log_capture log;
	// An absent exp and an unreadable one have different codes: missing here, unhandled for the
	// millisecond value below.
	EXPECT_EQ(UTL_jwt_get_expires_at(no_exp).error().code, jwt_error(k_jwt_err_claim_missing).code);
	claims["exp"] = (Json::Int64)(idp.claims()["exp"].asInt64() * 1000);
	EXPECT_EQ(UTL_jwt_get_expires_at(idp.mint(claims)).error().code, jwt_error(k_jwt_err_unhandled).code);
	claims["exp"] = 1700000000.75;
	// The fraction is dropped, not rounded: 1700000000.75 becomes 1700000000.
	EXPECT_EQ(UTL_jwt_get_expires_at(idp.mint(claims)).value().time_since_epoch(), std::chrono::seconds(1700000000));
	// The token without exp still yields its header, since reading a header claim does not depend
	// on the payload being complete.
	EXPECT_EQ(UTL_jwt_get_value_for_header_claim(no_exp, "kid").value().asString(), skv_test::k_fake_kid);
	EXPECT_EQ(UTL_jwt_get_value_for_claim("not.a.token", "sub").error().code, jwt_error(k_jwt_err_unhandled).code);
	// Well-formed JSON is not enough for a key set; without a keys member it is invalid.
	EXPECT_EQ(UTL_jwks_check_validity("{\"nokeys\": 1}").code, jwt_error(k_jwks_err_invalid).code);
	EXPECT_NE(log.text().find("JWT Exp Claim Not Found"), std::string::npos);
	// The claims are returned as well as logged, so both results are checked.
	EXPECT_EQ(UTL_jwt_print_claims(idp.claims())["sub"].asString(), skv_test::k_fake_user_sub);
	EXPECT_NE(log.text().find("E/JWT: Claims are: {\n"), std::string::npos) << log.text();
}

} // namespace
