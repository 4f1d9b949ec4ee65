// Debian packages no jwt-cpp: tokens and key sets are read with jsoncpp and checked with OpenSSL
// here, each failure sorted into the kinds (and log lines) that library's exceptions would give.
#include "core/installer/yq_jwt.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "core/algo/json_utils.h"
#include "core/files/base64.h"
#include "core/installer/service_config.h"
#include "core/types/log.h"

namespace {

// Splits a token into its three parts, verifies its RS256 signature and then its claims, and also
// offers claim readers that decode without verifying. The internal helpers report failure by
// throwing jwt_fail, and the public functions catch it and turn its kind into an error code. A
// check with a key set runs decode, picks a key by "kid", builds an OpenSSL key from the
// certificate or the RSA components, and passes it to verify. The state shared between calls is
// the pinned test time, which the time checks read through jwt_now.
std::atomic<int64_t> s_pinned_unix_ms{0};

std::chrono::system_clock::time_point jwt_now()
{
	// Loaded once, so the value tested is the value used even if another thread changes the pin in
	// between. Zero means not pinned, so the epoch itself cannot be pinned.
	const int64_t pinned = s_pinned_unix_ms.load();
	if (pinned)
		return std::chrono::system_clock::time_point(std::chrono::milliseconds(pinned));
	return std::chrono::system_clock::now();
}

// What a failed check is, inside this file; the public helpers map these to codes and lines.
// The numbers are the "%d" of the log lines.
enum jwt_fail_kind
{
	fail_signature = 1,      // the signature does not verify
	fail_token_check = 2,    // a token check other than signature and time (algorithm, issuer, audience)
	fail_expired = 3,        // "exp" has passed
	fail_unreadable = 4,     // anything that cannot be read or used
	// For this kind what() holds just the claim's name, and the check functions put "missing " in
	// front of it before logging.
	fail_claim_missing = 5,
	fail_invalid_json = 6,
};

// Derives from std::runtime_error, so callers that need no kind can catch std::exception alone.
// Where both are caught, the jwt_fail handler must come first or the kind is lost.
struct jwt_fail : std::runtime_error
{
	jwt_fail_kind kind;
	jwt_fail(jwt_fail_kind k, const std::string& what) : std::runtime_error(what), kind(k) {}
};

// Accepts both alphabets at once, because token parts use '-' and '_' while certificates in a key
// set use '+' and '/'. Gives -1 for other characters, '=' included, so padding must be cut off
// beforehand.
int b64_value(char c)
{
	if (c >= 'A' && c <= 'Z')
		return c - 'A';
	if (c >= 'a' && c <= 'z')
		return c - 'a' + 26;
	if (c >= '0' && c <= '9')
		return c - '0' + 52;
	if (c == '+' || c == '-')
		return 62;
	if (c == '/' || c == '_')
		return 63;
	return -1;
}

struct decoded_jwt
{
	Json::Value header;
	Json::Value payload;
	// The signature covers the encoded text exactly as received. Rebuilding it from the parsed
	// JSON could change spacing or member order and break verification.
	std::string signing_input; // header.payload as sent
	std::string signature;
};

// Checks form only; nothing decoded here is verified yet. Throws fail_unreadable unless there are
// exactly two dots, three base64 parts, and JSON objects in the first two.
decoded_jwt decode(const std::string& token)
{
	const size_t a = token.find('.');
	// With no first dot, b becomes npos too, so one test below covers both missing dots. For
	// "h.p.s", a is 1 and b is 3, which makes the payload "p" and the signing input "h.p".
	const size_t b = a == std::string::npos ? a : token.find('.', a + 1);
	if (b == std::string::npos || token.find('.', b + 1) != std::string::npos)
		throw jwt_fail(fail_unreadable, "the token is not three parts");
	decoded_jwt d;
	std::string header, payload;
	if (!UTL_jwt_base64_decode(token.substr(0, a), header) || !UTL_jwt_base64_decode(token.substr(a + 1, b - a - 1), payload) ||
		!UTL_jwt_base64_decode(token.substr(b + 1), d.signature))
		throw jwt_fail(fail_unreadable, "a token part is not base64url");
	if (!parse_json_text(header, d.header) || !d.header.isObject() || !parse_json_text(payload, d.payload) || !d.payload.isObject())
		throw jwt_fail(fail_unreadable, "a token part is not a JSON object");
	d.signing_input = token.substr(0, b);
	return d;
}

// The reference points into object, which must outlive it. A member that is present with a JSON
// null counts as found; only an absent one is fail_claim_missing.
const Json::Value& claim_of(const Json::Value& object, const std::string& name)
{
	const Json::Value* v = object.find(name.data(), name.data() + name.size());
	if (!v)
		throw jwt_fail(fail_claim_missing, name);
	return *v;
}

std::string string_claim(const Json::Value& object, const std::string& name)
{
	const Json::Value& v = claim_of(object, name);
	if (!v.isString())
		throw jwt_fail(fail_unreadable, "claim " + name + " is not a string");
	return v.asString();
}

struct pkey_deleter
{
	void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using pkey_ptr = std::unique_ptr<EVP_PKEY, pkey_deleter>;

pkey_ptr key_from_pem(const std::string& pem)
{
	// The BIO reads straight from pem's memory without copying, so pem must stay unchanged until
	// the key is read. BIO_free accepts null, so the failed case needs no branch of its own.
	BIO* bio = BIO_new_mem_buf(pem.data(), (int)pem.size());
	pkey_ptr k(bio ? PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr) : nullptr);
	BIO_free(bio);
	if (!k)
		throw jwt_fail(fail_unreadable, "the public key cannot be read");
	return k;
}

pkey_ptr key_from_certificate(const std::string& base64_der)
{
	std::string der;
	if (!UTL_jwt_base64_decode(base64_der, der))
		throw jwt_fail(fail_unreadable, "the certificate is not base64");
	// d2i_X509 moves the pointer it is given past the parsed bytes, so it gets a separate
	// variable.
	const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
	X509* cert = d2i_X509(nullptr, &p, (long)der.size());
	if (!cert)
		throw jwt_fail(fail_unreadable, "the certificate cannot be read");
	// X509_get_pubkey gives a reference of its own, so the key outlives the certificate freed on
	// the next line.
	pkey_ptr k(X509_get_pubkey(cert));
	X509_free(cert);
	if (!k)
		throw jwt_fail(fail_unreadable, "the certificate holds no usable key");
	return k;
}

// Builds a public key from the modulus and exponent, each a big-endian number in base64url. The
// usual exponent "AQAB" decodes to the bytes 01 00 01, which is 65537.
pkey_ptr key_from_components(const std::string& n64, const std::string& e64)
{
	std::string n, e;
	if (!UTL_jwt_base64_decode(n64, n) || !UTL_jwt_base64_decode(e64, e) || n.empty() || e.empty())
		throw jwt_fail(fail_unreadable, "the RSA components are not base64url");
	BIGNUM* bn = BN_bin2bn(reinterpret_cast<const unsigned char*>(n.data()), (int)n.size(), nullptr);
	BIGNUM* be = BN_bin2bn(reinterpret_cast<const unsigned char*>(e.data()), (int)e.size(), nullptr);
	OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
	OSSL_PARAM* params = nullptr;
	EVP_PKEY* key = nullptr;
	// The builder keeps pointers to the big numbers until OSSL_PARAM_BLD_to_param copies them, so
	// bn and be must not be freed before that. A failure at any step leaves key null.
	if (bn && be && bld && OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, bn) &&
		OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, be) && (params = OSSL_PARAM_BLD_to_param(bld)))
	{
		EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
		if (ctx && EVP_PKEY_fromdata_init(ctx) > 0)
			EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
		EVP_PKEY_CTX_free(ctx);
	}
	// Success and failure both come through here, and nothing throws between the allocations and
	// these calls, so nothing leaks. The OpenSSL free functions accept null.
	OSSL_PARAM_free(params);
	OSSL_PARAM_BLD_free(bld);
	BN_free(bn);
	BN_free(be);
	if (!key)
		throw jwt_fail(fail_unreadable, "the RSA components make no key");
	return pkey_ptr(key);
}

// Takes ownership and hands it back, so it can wrap the key builders in one expression. A
// certificate may carry another kind of key, such as an elliptic curve one, which is refused here.
pkey_ptr rsa_key(pkey_ptr k)
{
	if (EVP_PKEY_get_base_id(k.get()) != EVP_PKEY_RSA)
		throw jwt_fail(fail_unreadable, "the key is not an RSA key");
	return k;
}

// Whole seconds a date claim may hold: what the system clock can hold, less a day so that the
// leeways and the conversions to finer units never overflow.
constexpr int64_t k_date_claim_max_sec =
	std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::duration::max()).count() - 86400;

// A NumericDate in whole seconds (a fraction is dropped toward the past); one beyond the clock's
// range (an "exp" in milliseconds, say) cannot be read.
int64_t date_claim(const Json::Value& v, const char* name)
{
	if (!v.isNumeric())
		throw jwt_fail(fail_unreadable, std::string("claim ") + name + " is not a number");
	const double d = v.asDouble();
	// Written as a negated range test so that a NaN fails it too. It must come before the
	// conversion below, because casting an out-of-range double to an integer is undefined.
	if (!(d >= (double)-k_date_claim_max_sec && d <= (double)k_date_claim_max_sec))
		throw jwt_fail(fail_unreadable, std::string("claim ") + name + " is out of range");
	// Integers are taken directly, and only fractions go through floor: 1700000000.9 gives
	// 1700000000 and -1.5 gives -2.
	return v.isInt64() ? v.asInt64() : (int64_t)std::floor(d);
}

int64_t now_sec()
{
	return std::chrono::floor<std::chrono::seconds>(jwt_now().time_since_epoch()).count();
}

// Who a token must come from and be meant for.
struct jwt_expect
{
	std::string issuer;
	std::string audience;
};

// "aud" is one text or an array of texts (RFC 7519); either way it must name the client.
bool audience_holds(const Json::Value& payload, const std::string& client)
{
	const Json::Value* aud = payload.find("aud", "aud" + 3);
	// A missing "aud" counts as a mismatch, so verify reports it as fail_token_check and not as a
	// missing claim.
	if (!aud)
		return false;
	if (aud->isString())
		return aud->asString() == client;
	if (aud->isArray())
		for (const Json::Value& a : *aud)
			if (a.isString() && a.asString() == client)
				return true;
	return false;
}

// Algorithm, signature, then the issuer and audience (when asked), then the time claims: a
// foreign token never gets as far as counting as merely expired.
void verify(const decoded_jwt& d, EVP_PKEY* key, const jwt_expect* expect)
{
	// The header is the token's own statement, so the algorithm is compared with one fixed name
	// and never used to choose how to verify. "none" or "HS256" stops here.
	const Json::Value* alg = d.header.find("alg", "alg" + 3);
	if (!alg || !alg->isString() || alg->asString() != "RS256")
		throw jwt_fail(fail_token_check, "wrong algorithm");
	// Repeated here because the PEM path does not go through rsa_key.
	if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA)
		throw jwt_fail(fail_unreadable, "the key is not an RSA key");
	EVP_MD_CTX* ctx = EVP_MD_CTX_new();
	// EVP_DigestVerify gives 1 only for a match, 0 for a mismatch and possibly a negative number
	// for other errors. Comparing with 1 keeps a negative result from counting as true; a failed
	// setup also ends as fail_signature.
	const bool good = ctx && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
					  EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(d.signature.data()), d.signature.size(),
						  reinterpret_cast<const unsigned char*>(d.signing_input.data()), d.signing_input.size()) == 1;
	EVP_MD_CTX_free(ctx);
	if (!good)
		throw jwt_fail(fail_signature, "invalid signature");
	// expect is null when the caller supplied its own public key; the issuer and audience are then
	// not compared.
	if (expect && string_claim(d.payload, "iss") != expect->issuer)
		throw jwt_fail(fail_token_check, "the issuer is not the identity service's");
	if (expect && !audience_holds(d.payload, expect->audience))
		throw jwt_fail(fail_token_check, "the audience does not hold this program's client id");
	const int64_t now = now_sec();
	if (const Json::Value* exp = d.payload.find("exp", "exp" + 3))
		if (now > date_claim(*exp, "exp") + k_jwt_leeway_exp_sec)
			throw jwt_fail(fail_expired, "token expired");
	// The length 3 below fits both names; a longer name added to this list would be looked up cut
	// short. With "iat" at 10000 and the leeway of 7200, a clock of 2800 passes and 2799 is too
	// early.
	for (const char* name : {"iat", "nbf"})
		if (const Json::Value* v = d.payload.find(name, name + 3))
			if (now < date_claim(*v, name) - k_jwt_leeway_iat_nbf_sec)
				throw jwt_fail(fail_expired, std::string("token not valid yet (") + name + ")");
}

// Gives a reference into root, which the caller owns and must keep for as long as it uses the
// keys. An empty "keys" array is accepted; a token check then fails for want of a matching key.
const Json::Value& parse_jwks(const std::string& jwks, Json::Value& root)
{
	if (!parse_json_text(jwks, root) || !root.isObject())
		throw jwt_fail(fail_invalid_json, "the key set is not a JSON object");
	const Json::Value* keys = root.find("keys", "keys" + 4);
	if (!keys || !keys->isArray())
		throw jwt_fail(fail_invalid_json, "the key set has no keys");
	for (const Json::Value& k : *keys)
		if (!k.isObject())
			throw jwt_fail(fail_invalid_json, "a key is not an object");
	return *keys;
}

// The failure table of both check forms.
err_code_t check_failed(const jwt_fail& f)
{
	switch (f.kind)
	{
	case fail_signature:
		skyvane_log_write(LOG_ERROR, "JWT", "JWT Signature Exception: %d %s", (int)f.kind, f.what());
		return jwt_error(k_jwt_err_signature);
	case fail_expired:
		skyvane_log_write(LOG_ERROR, "JWT", "JWT Token Expired: %d %s", (int)f.kind, f.what());
		return jwt_error(k_jwt_err_expired);
	case fail_token_check:
		skyvane_log_write(LOG_ERROR, "JWT", "JWT Token Exception: %d %s", (int)f.kind, f.what());
		return jwt_error(k_jwt_err_verification);
	// The remaining kinds all become 20021. The check functions turn a missing claim or a bad key
	// set into fail_unreadable before they get here.
	default:
		skyvane_log_write(LOG_ERROR, "JWT", "JWT Check Validity Unhandled Exception: %s", f.what());
		return jwt_error(k_jwt_err_unhandled);
	}
}

// Serves both public getters, with header choosing the token part. An absent claim has its own
// code, 20024, so callers can tell it from a token that cannot be decoded, 20021.
err_expected<Json::Value> claim_getter(const std::string& token, const std::string& claim, bool header)
{
	try
	{
		decoded_jwt d = decode(token);
		// The claim is copied into the result before d is destroyed; returning a reference instead
		// would dangle.
		return claim_of(header ? d.header : d.payload, claim);
	}
	catch (const jwt_fail& f)
	{
		if (f.kind == fail_claim_missing)
		{
			skyvane_log_write(LOG_ERROR, "JWT", "JWT Claim Not Found: %s", claim.c_str());
			return tl::unexpected(jwt_error(k_jwt_err_claim_missing));
		}
		skyvane_log_write(LOG_ERROR, "JWT", "JWT Get Claim Value Unhandled Exception: %s", f.what());
	}
	catch (const std::exception& e)
	{
		skyvane_log_write(LOG_ERROR, "JWT", "JWT Get Claim Value Unhandled Exception: %s", e.what());
	}
	return tl::unexpected(jwt_error(k_jwt_err_unhandled));
}

} // namespace

bool UTL_jwt_base64_decode(const std::string& text, std::string& out)
{
	// out is emptied before text is read, so the two must not be the same string. After a false
	// return, out may hold the bytes decoded so far.
	out.clear();
	size_t n = text.size();
	while (n > 0 && text[n - 1] == '=')
		--n;
	// A single character left over after groups of four carries 6 bits, too few for a byte. More
	// than two '=' signs are refused as well.
	if (n % 4 == 1 || text.size() - n > 2)
		return false;
	uint32_t acc = 0;
	int bits = 0;
	for (size_t i = 0; i < n; ++i)
	{
		const int v = b64_value(text[i]);
		if (v < 0)
			return false;
		// Old bits simply shift out of the top of acc, since at most 12 bits are pending at once.
		// For "TWE", the second character brings 12 bits and yields 'M', the third brings 10 and
		// yields 'a', and the last 2 bits are dropped.
		acc = (acc << 6) | (uint32_t)v;
		bits += 6;
		if (bits >= 8)
		{
			bits -= 8;
			out.push_back((char)((acc >> bits) & 0xFF));
		}
	}
	return true;
}

std::string UTL_jwt_base64url_encode(const std::string& bytes)
{
	return base64_url_encode(std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

err_code_t UTL_jwt_check_validity_with_jwks(const std::string& token, const std::string& jwks)
{
	try
	{
		decoded_jwt d = decode(token);
		Json::Value root;
		const Json::Value& keys = parse_jwks(jwks, root);
		const std::string kid = string_claim(d.header, "kid");
		const Json::Value* key = nullptr;
		for (const Json::Value& k : keys)
		{
			const Json::Value* id = k.find("kid", "kid" + 3);
			if (id && id->isString() && id->asString() == kid)
			{
				// The first key with a matching id wins; later duplicates are not tried.
				key = &k;
				break;
			}
		}
		if (!key)
			throw jwt_fail(fail_unreadable, "no key with the token's key id");
		const std::string issuer = string_claim(d.payload, "iss");
		const jwt_expect expect{ins_services().identity_issuer, ins_services().client_id};
		const Json::Value* x5c = key->find("x5c", "x5c" + 3);
		if (x5c && x5c->isArray() && !x5c->empty() && !issuer.empty())
		{
			// Only the first entry of "x5c" is used.
			if (!(*x5c)[0].isString())
				throw jwt_fail(fail_unreadable, "the certificate is not a string");
			pkey_ptr k = rsa_key(key_from_certificate((*x5c)[0].asString()));
			verify(d, k.get(), &expect);
		}
		// Reached after a passed certificate check as well, so a key with a certificate still
		// needs "n" and "e". Without them the check ends as unreadable.
		pkey_ptr k = rsa_key(key_from_components(string_claim(*key, "n"), string_claim(*key, "e")));
		verify(d, k.get(), &expect);
		return err_code_ok;
	}
	catch (const jwt_fail& f)
	{
		// Inside a check, a missing claim or a bad key set means the token could not be judged, so
		// both become 20021 and not their own codes. A missing "kid" is logged as "missing kid".
		if (f.kind == fail_claim_missing || f.kind == fail_invalid_json)
			return check_failed(jwt_fail(fail_unreadable, f.kind == fail_claim_missing ? std::string("missing ") + f.what() : f.what()));
		return check_failed(f);
	}
	catch (const std::exception& e)
	{
		return check_failed(jwt_fail(fail_unreadable, e.what()));
	}
}

err_code_t UTL_jwt_check_validity(const std::string& token, const std::string& public_key_pem)
{
	try
	{
		decoded_jwt d = decode(token);
		// The temporary key lives until the end of this full expression, so the raw pointer stays
		// valid throughout verify.
		verify(d, key_from_pem(public_key_pem).get(), nullptr);
		return err_code_ok;
	}
	catch (const jwt_fail& f)
	{
		// No key set is parsed on this path, so only the missing claim needs converting.
		return check_failed(f.kind == fail_claim_missing ? jwt_fail(fail_unreadable, std::string("missing ") + f.what()) : f);
	}
	catch (const std::exception& e)
	{
		return check_failed(jwt_fail(fail_unreadable, e.what()));
	}
}

err_code_t UTL_jwks_check_validity(const std::string& jwks)
{
	try
	{
		Json::Value root;
		parse_jwks(jwks, root);
		return err_code_ok;
	}
	catch (const jwt_fail&)
	{
		// parse_jwks throws only fail_invalid_json, so the kind need not be looked at.
		return jwt_error(k_jwks_err_invalid);
	}
	catch (const std::exception& e)
	{
		skyvane_log_write(LOG_ERROR, "JWT", "JWKS Check Validity Unhandled Exception: %s", e.what());
		return jwt_error(k_jwt_err_unhandled);
	}
}

err_expected<Json::Value> UTL_jwt_get_claims(const std::string& token)
{
	try
	{
		return decode(token).payload;
	}
	catch (const std::exception& e)
	{
		skyvane_log_write(LOG_ERROR, "JWT", "JWT Get Claims Unhandled Exception: %s", e.what());
		return tl::unexpected(jwt_error(k_jwt_err_unhandled));
	}
}

err_expected<Json::Value> UTL_jwt_get_value_for_claim(const std::string& token, const std::string& claim)
{
	return claim_getter(token, claim, false);
}

err_expected<Json::Value> UTL_jwt_get_value_for_header_claim(const std::string& token, const std::string& claim)
{
	return claim_getter(token, claim, true);
}

err_expected<yq_jwt_time> UTL_jwt_get_expires_at(const std::string& token)
{
	try
	{
		decoded_jwt d = decode(token);
		// Looked up directly and not through claim_of, so a missing "exp" gets its own log line
		// and code 20024, while an unusable value falls to the handler below as 20021.
		const Json::Value* exp = d.payload.find("exp", "exp" + 3);
		if (!exp)
		{
			skyvane_log_write(LOG_ERROR, "JWT", "JWT Exp Claim Not Found");
			return tl::unexpected(jwt_error(k_jwt_err_claim_missing));
		}
		return yq_jwt_time(std::chrono::seconds(date_claim(*exp, "exp")));
	}
	catch (const std::exception& e)
	{
		skyvane_log_write(LOG_ERROR, "JWT", "JWT Get Claim Value Unhandled Exception: %s", e.what());
		return tl::unexpected(jwt_error(k_jwt_err_unhandled));
	}
}

float UTL_jwt_expires_in_secs(const yq_jwt_time& when)
{
	const auto now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
	// Both times are in microseconds, so the difference is exact. 1999999 gives 1, and -500000,
	// half a second past, gives 0.
	const int64_t usec = (when - now).count();
	return (float)(usec / 1000000); // integer division truncates toward zero
}

Json::Value UTL_jwt_print_claims(const Json::Value& claims)
{
	skyvane_log_write(LOG_ERROR, "JWT", "Claims are: %s", claims.toStyledString().c_str());
	return claims;
}

void UTL_jwt_pin_clock_for_tests(int64_t unix_ms) { s_pinned_unix_ms = unix_ms; }
