/*
 * Plays an OAuth-style identity provider on an HTTP test server, its own or a shared one. The
 * constructors create the process-wide RSA keys and register the key set and token endpoints;
 * browser pages and avatars are added on request. A token request is recorded, then answered with
 * the next scripted reply or with a freshly minted pair. Handlers run on server threads, so the
 * script, the forms, the last tokens and the counter are guarded by one mutex. Minting takes no
 * lock, which lets the token handler mint while it holds that mutex.
 */
#include "fakes/identity_service.h"

#include <httplib.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/x509.h>

#include <chrono>

namespace skv_fake {

namespace {

std::string base64(const std::string& bytes)
{
	// Four characters for every three bytes or part of them, plus the NUL that EVP_EncodeBlock
	// appends. Two bytes need 4 + 1; the resize below drops the NUL.
	std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
	const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
		reinterpret_cast<const unsigned char*>(bytes.data()), (int)bytes.size());
	out.resize((size_t)n);
	return out;
}

// The form JWTs and JWKs use: the URL alphabet without padding. The bytes FB FF are "+/8=" in
// base64 and "-_8" here.
std::string b64url(const std::string& bytes)
{
	std::string s = base64(bytes);
	while (!s.empty() && s.back() == '=')
		s.pop_back();
	for (char& c : s)
		c = c == '+' ? '-' : c == '/' ? '_' : c;
	return s;
}

// Big-endian with no leading zero bytes, as a JWK's n and e require; 65537 becomes the bytes 01 00
// 01.
std::string bn_bytes(const BIGNUM* bn)
{
	std::string s((size_t)BN_num_bytes(bn), '\0');
	BN_bn2bin(bn, reinterpret_cast<unsigned char*>(s.data()));
	return s;
}

std::string compact(const Json::Value& v)
{
	Json::StreamWriterBuilder b;
	// An empty indentation keeps the JSON on one line, without the writer's default layout.
	b["indentation"] = "";
	return Json::writeString(b, v);
}

// Covers both quote characters, so the result fits inside an attribute as well as in text. It
// works in one pass, so an ampersand it has just written is not escaped again.
std::string html_escape(const std::string& s)
{
	std::string out;
	for (char c : s)
		switch (c)
		{
		case '&': out += "&amp;"; break;
		case '<': out += "&lt;"; break;
		case '>': out += "&gt;"; break;
		case '"': out += "&quot;"; break;
		case '\'': out += "&#39;"; break;
		default: out += c;
		}
	return out;
}

// One RSA key with its certificate, made once per process (key generation is slow under the
// sanitizers).
struct signing_key
{
	EVP_PKEY* key = nullptr;
	std::string n, e; // big-endian bytes
	std::string cert_der;

	explicit signing_key(const char* cn)
	{
		key = EVP_RSA_gen(2048);
		BIGNUM* bn_n = nullptr;
		BIGNUM* bn_e = nullptr;
		// With a null pointer passed in, OpenSSL allocates the number; it belongs to this code and
		// is freed once its bytes are copied.
		EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &bn_n);
		EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &bn_e);
		n = bn_bytes(bn_n);
		e = bn_bytes(bn_e);
		BN_free(bn_n);
		BN_free(bn_e);
		X509* x = X509_new();
		ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
		X509_gmtime_adj(X509_getm_notBefore(x), -3600);
		X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24 * 365);
		X509_set_pubkey(x, key);
		X509_NAME* name = X509_get_subject_name(x);
		X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
		X509_set_issuer_name(x, name);
		X509_sign(x, key, EVP_sha256());
		unsigned char* der = nullptr;
		// Given a null pointer, i2d_X509 allocates the DER buffer itself, which is why it is
		// released with OPENSSL_free.
		const int len = i2d_X509(x, &der);
		cert_der.assign(reinterpret_cast<char*>(der), (size_t)len);
		OPENSSL_free(der);
		X509_free(x);
	}

	std::string sign(const std::string& data) const
	{
		EVP_MD_CTX* ctx = EVP_MD_CTX_new();
		size_t len = 0;
		// No padding is chosen, so OpenSSL uses its RSA default, PKCS#1 v1.5, which together with
		// SHA-256 is what RS256 means.
		EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key);
		// The call without an output buffer only asks for the largest signature size; the second
		// call signs and sets the real length.
		EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(data.data()), data.size());
		std::string sig(len, '\0');
		EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
			reinterpret_cast<const unsigned char*>(data.data()), data.size());
		sig.resize(len);
		EVP_MD_CTX_free(ctx);
		return sig;
	}
};

const signing_key& main_key()
{
	// Built on the first call, and only once even if threads race. It is never destroyed, so code
	// that runs late in process exit can still use it.
	static const signing_key* k = new signing_key("identity test key");
	return *k;
}

const signing_key& other_key()
{
	static const signing_key* k = new signing_key("identity other key");
	return *k;
}

// With modulus_from, the entry keeps k's exponent and the given kid but carries the other key's
// modulus and certificate. A token signed by k then finds its key id and fails verification.
Json::Value jwk(const signing_key& k, const std::string& kid, bool x5c, const signing_key* modulus_from = nullptr)
{
	Json::Value v;
	v["kty"] = "RSA";
	v["use"] = "sig";
	v["alg"] = "RS256";
	v["kid"] = kid;
	v["n"] = b64url((modulus_from ? *modulus_from : k).n);
	v["e"] = b64url(k.e);
	if (x5c)
		v["x5c"].append(base64((modulus_from ? *modulus_from : k).cert_der));
	return v;
}

} // namespace

std::map<std::string, std::string> identity_service::parse_form(const std::string& body)
{
	std::map<std::string, std::string> out;
	size_t pos = 0;
	// The end of the body acts as a last '&'. For "a=1&b=2", amp is 3 and then 7, and pos becomes
	// 8 and ends the loop.
	while (pos <= body.size())
	{
		size_t amp = body.find('&', pos);
		if (amp == std::string::npos)
			amp = body.size();
		const std::string pair = body.substr(pos, amp - pos);
		const size_t eq = pair.find('=');
		// Splits at the first '=', so a value may contain more of them. A piece without '=' is
		// skipped, a repeated name keeps its last value, and only values are decoded, with '+'
		// read as a space.
		if (eq != std::string::npos)
			out[pair.substr(0, eq)] = httplib::detail::decode_url(pair.substr(eq + 1), true);
		pos = amp + 1;
	}
	return out;
}

identity_service::identity_service(const test_certificate* cert)
{
	// Makes both keys now, so that the slow generation is not paid for inside a client's request.
	main_key();
	other_key();
	m_own = cert ? std::make_unique<http_test_server>(*cert) : std::make_unique<http_test_server>();
	m_server = m_own.get();
	serve_jwks(jwks_mode::full);
	serve_token_endpoint();
}

// m_own stays empty, so stop() leaves a shared server running.
identity_service::identity_service(http_test_server& shared) : m_server(&shared)
{
	main_key();
	other_key();
	serve_jwks(jwks_mode::full);
	serve_token_endpoint();
}

identity_service::~identity_service() = default;

void identity_service::stop()
{
	if (m_own)
	{
		// Destroying the server joins its thread, so no handler runs after this line. issuer(),
		// and with it claims() and the mint() without arguments, needs the server and must not be
		// called afterwards.
		m_own.reset();
		m_server = nullptr;
	}
}

void identity_service::serve_token_endpoint()
{
	m_server->on("POST", "/oauth2/token", [this](const httplib::Request& req, httplib::Response& res) {
		// Held for the whole reply, so forms and scripted replies pair up in the order the
		// requests took the lock.
		std::lock_guard<std::mutex> g(m_lock);
		m_forms.push_back(parse_form(req.body));
		// A default reply is 200 with an empty body, so a used-up script falls into the fresh-pair
		// branch below. A scripted 200 that has a body goes out unchanged and leaves the last
		// tokens alone.
		token_reply reply;
		if (!m_script.empty())
		{
			reply = m_script.front();
			m_script.pop_front();
		}
		if (reply.status == 200 && reply.body.empty())
		{
			++m_issued;
			m_last_access = mint();
			// The tail holds characters that a form must encode. Sent raw as a form field,
			// "refresh-1-a+b/c=d&e" would be read back as "refresh-1-a b/c=d".
			m_last_refresh = "refresh-" + std::to_string(m_issued) + "-a+b/c=d&e";
			Json::Value v;
			v["access_token"] = m_last_access;
			v["refresh_token"] = m_last_refresh;
			v["token_type"] = "Bearer";
			reply.body = compact(v);
		}
		res.status = reply.status;
		if (!reply.location.empty())
			res.set_header("Location", reply.location);
		res.set_content(reply.body, "application/json");
	});
}

Json::Value identity_service::claims() const
{
	const int64_t now =
		std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
	Json::Value v;
	v["sub"] = k_fake_user_sub;
	// The issuer is the running server's address with its port, so it differs between servers and
	// a verifier has to be given issuer().
	v["iss"] = issuer();
	v["aud"] = k_fake_client_id;
	v["iat"] = (Json::Int64)now;
	v["exp"] = (Json::Int64)(now + 3600);
	v["orrinth"]["name"] = user_name;
	v["orrinth"]["email"] = "test.user@example.invalid";
	v["orrinth"]["nickname"] = "tester";
	v["orrinth"]["avatar"] = "";
	return v;
}

std::string identity_service::mint(const Json::Value& payload, const std::string& alg, const std::string& kid,
	bool use_other_key) const
{
	Json::Value header;
	header["alg"] = alg;
	header["typ"] = "JWT";
	if (!kid.empty())
		header["kid"] = kid;
	const std::string input = b64url(compact(header)) + "." + b64url(compact(payload));
	std::string sig;
	// Only "HS256" changes how the token is signed. Another name goes into the header as given,
	// while the signature is still RSA with SHA-256.
	if (alg == "HS256")
	{
		unsigned char mac[EVP_MAX_MD_SIZE];
		unsigned int len = 0;
		HMAC(EVP_sha256(), "secret", 6, reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, &len);
		sig.assign(reinterpret_cast<char*>(mac), len);
	}
	else
		sig = (use_other_key ? other_key() : main_key()).sign(input);
	return input + "." + b64url(sig);
}

std::string identity_service::mint_expiring_in(int seconds) const
{
	Json::Value c = claims();
	// Counted from the payload's own iat, so the distance is exact; a negative number gives a
	// token that has already expired: iat 1000 and -60 give 940.
	c["exp"] = (Json::Int64)(c["iat"].asInt64() + seconds);
	return mint(c);
}

std::string identity_service::jwks(jwks_mode mode) const
{
	Json::Value v;
	v["keys"] = Json::arrayValue;
	switch (mode)
	{
	case jwks_mode::full:
		v["keys"].append(jwk(main_key(), k_fake_kid, true));
		break;
	case jwks_mode::ne_only:
		v["keys"].append(jwk(main_key(), k_fake_kid, false));
		break;
	case jwks_mode::rotated:
		// Keeps the id that tokens name by default but publishes the other key's modulus: tokens
		// signed with the main key fail, those minted with the other key verify.
		v["keys"].append(jwk(main_key(), k_fake_kid, false, &other_key()));
		break;
	case jwks_mode::missing_kid:
		v["keys"].append(jwk(other_key(), "another-key", true));
		break;
	case jwks_mode::invalid:
		return "<html>not a key set</html>";
	case jwks_mode::fail_500:
		return "";
	}
	return compact(v);
}

void identity_service::serve_jwks(jwks_mode mode)
{
	// The body is fixed when the mode is set. Calling this again replaces the handler, so the next
	// request sees the new key set while the hit count runs on.
	const std::string body = jwks(mode);
	const int status = mode == jwks_mode::fail_500 ? 500 : 200;
	m_server->on("GET", "/.well-known/jwks.json", [body, status](const httplib::Request&, httplib::Response& res) {
		res.status = status;
		res.set_content(body, "application/json");
	});
}

void identity_service::script_token(token_reply reply)
{
	std::lock_guard<std::mutex> g(m_lock);
	m_script.push_back(std::move(reply));
}

std::vector<std::map<std::string, std::string>> identity_service::token_forms() const
{
	std::lock_guard<std::mutex> g(m_lock);
	return m_forms;
}

std::string identity_service::last_access_token() const
{
	std::lock_guard<std::mutex> g(m_lock);
	return m_last_access;
}

std::string identity_service::last_refresh_token() const
{
	std::lock_guard<std::mutex> g(m_lock);
	return m_last_refresh;
}

void identity_service::serve_avatar(const std::string& path,
	const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body, int status)
{
	m_server->on("GET", path, [headers, body, status](const httplib::Request&, httplib::Response& res) {
		res.status = status;
		for (const auto& h : headers)
			res.set_header(h.first, h.second);
		// Assigned directly instead of through set_content, so this handler picks no Content-Type
		// of its own; it sends the one in headers, if given.
		res.body = body;
	});
}

void identity_service::serve_browser_pages(int delay_seconds)
{
	// Copied now, so the page keeps this name even if user_name changes later; tokens read
	// user_name when they are minted.
	const std::string name = user_name;
	m_server->on("GET", "/oauth2/authorize", [this, name, delay_seconds](const httplib::Request& req, httplib::Response& res) {
		const std::string redirect = req.get_param_value("redirect_uri");
		const std::string state = req.get_param_value("state");
		// Only loopback redirects: the page never sends a code anywhere else.
		if (redirect.rfind("http://127.0.0.1:", 0) != 0 || state.empty())
		{
			res.status = 400;
			res.set_content("bad sign-in request", "text/plain");
			return;
		}
		int n;
		{
			std::lock_guard<std::mutex> g(m_lock);
			// Shares its counter with the token endpoint: on a new service the first sign-in gets
			// code-1 and the exchange that follows gets a refresh token starting "refresh-2".
			n = ++m_issued;
		}
		const std::string target = redirect + "?code=code-" + std::to_string(n) + "&state=" + state;
		// The target is escaped because it stands inside a quoted attribute; the browser turns
		// "&amp;" back into "&" before it follows the address.
		res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"" +
							std::to_string(delay_seconds) + ";url=" + html_escape(target) +
							"\"><title>Sign in</title></head><body><p>Signing in as " + html_escape(name) +
							"\xE2\x80\xA6</p></body></html>",
			"text/html; charset=utf-8");
	});
	m_server->on("GET", "/oauth2/login-complete", [](const httplib::Request& req, httplib::Response& res) {
		const std::string title = req.get_param_value("title");
		// The title comes from the request, so it is escaped in both places where it appears.
		res.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + html_escape(title) +
							"</title></head><body><h1>" + html_escape(title) +
							"</h1><p>You are signed in. You can close this window.</p></body></html>",
			"text/html; charset=utf-8");
	});
}

} // namespace skv_fake
