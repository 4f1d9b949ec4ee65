#include "kit/fake_identity.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/TEX/TEX_writers.h"
#include "core/files/base64.h"
#include "core/installer/service_config.h"
#include "core/installer/yq_account_store.h"
#include "core/ui/avi_writer.h"
#include "core/thread/UTL_threadpool.h"
#include "kit/temp_dir.h"

namespace skv_test {

namespace {

std::string b64url(const std::string& bytes) { return UTL_jwt_base64url_encode(bytes); }

std::string bn_bytes(const BIGNUM* bn)
{
	std::string s((size_t)BN_num_bytes(bn), '\0');
	BN_bn2bin(bn, reinterpret_cast<unsigned char*>(s.data()));
	return s;
}

std::string compact(const Json::Value& v)
{
	Json::StreamWriterBuilder b;
	b["indentation"] = "";
	return Json::writeString(b, v);
}

// One RSA key with its certificate, made once per process (key generation is slow under the
// sanitizers).
struct test_key
{
	EVP_PKEY* key = nullptr;
	std::string n, e;   // big-endian bytes
	std::string cert_der;

	explicit test_key(const char* cn)
	{
		key = EVP_RSA_gen(2048);
		BIGNUM* bn_n = nullptr;
		BIGNUM* bn_e = nullptr;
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
		const int len = i2d_X509(x, &der);
		cert_der.assign(reinterpret_cast<char*>(der), (size_t)len);
		OPENSSL_free(der);
		X509_free(x);
	}

	std::string sign(const std::string& data) const
	{
		EVP_MD_CTX* ctx = EVP_MD_CTX_new();
		size_t len = 0;
		EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key);
		EVP_DigestSign(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(data.data()), data.size());
		std::string sig(len, '\0');
		EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len,
			reinterpret_cast<const unsigned char*>(data.data()), data.size());
		sig.resize(len);
		EVP_MD_CTX_free(ctx);
		return sig;
	}
};

const test_key& main_key()
{
	static const test_key* k = new test_key("identity test key");
	return *k;
}

const test_key& other_key()
{
	static const test_key* k = new test_key("identity other key");
	return *k;
}

Json::Value jwk(const test_key& k, const std::string& kid, bool x5c, const test_key* modulus_from = nullptr)
{
	Json::Value v;
	v["kty"] = "RSA";
	v["use"] = "sig";
	v["alg"] = "RS256";
	v["kid"] = kid;
	v["n"] = b64url((modulus_from ? *modulus_from : k).n);
	v["e"] = b64url(k.e);
	if (x5c)
		v["x5c"].append(base64_encode((modulus_from ? *modulus_from : k).cert_der));
	return v;
}

std::map<std::string, std::string> parse_form(const std::string& body)
{
	std::map<std::string, std::string> out;
	size_t pos = 0;
	while (pos <= body.size())
	{
		size_t amp = body.find('&', pos);
		if (amp == std::string::npos)
			amp = body.size();
		const std::string pair = body.substr(pos, amp - pos);
		const size_t eq = pair.find('=');
		if (eq != std::string::npos)
			out[pair.substr(0, eq)] = httplib::detail::decode_url(pair.substr(eq + 1), true);
		pos = amp + 1;
	}
	return out;
}

std::string css_colour(unsigned rgb)
{
	char text[8];
	std::snprintf(text, sizeof text, "#%06x", rgb & 0xffffffu);
	return text;
}

std::string solid_page(unsigned rgb, const std::string& script)
{
	return "<html><head><style>html, body { margin: 0; height: 100%; background: " + css_colour(rgb) +
		   "; }</style></head><body><script>" + script + "</script></body></html>";
}

std::string authorize_page(authorize_mode mode, bool hold)
{
	std::string target = "null";
	switch (mode)
	{
	case authorize_mode::redirect:
	case authorize_mode::size_without_height:
		target = "q.get('redirect_uri') + '?code=' + encodeURIComponent(code) + '&state=' + encodeURIComponent(state)";
		break;
	case authorize_mode::wrong_state:
		target = "q.get('redirect_uri') + '?code=' + encodeURIComponent(code) + '&state=x' + encodeURIComponent("
				 "state.substring(1))";
		break;
	case authorize_mode::state_case:
		target = "q.get('redirect_uri') + '?code=' + encodeURIComponent(code) + '&state=' + "
				 "encodeURIComponent(state.toUpperCase())";
		break;
	case authorize_mode::no_code:
		target = "q.get('redirect_uri') + '?state=' + encodeURIComponent(state)";
		break;
	case authorize_mode::never_redirects:
		break;
	}
	const std::string size = mode == authorize_mode::size_without_height
		? "window.skyvane.setBrowserSize({width: 600}).catch(function(e) { window.skyvane.LOG_I('size: ' + e.message); });"
		: "window.skyvane.set_browser_size(600, 700);";
	const std::string go = std::string("function go() { var t = ") + target + "; if (t) location.href = t; }";
	return solid_page(k_authorize_page_colour,
		"var q = new URLSearchParams(location.search); var state = q.get('state'); var code = '" +
			std::string(fake_identity_service::k_authorize_code) + "';" + go +
			"window.skyvane.LOG_I('authorize page');" + size +
			(hold ? "fetch('/oauth2/authorize/go').then(go);" : "setTimeout(go, 0);"));
}

std::atomic<double> s_timer_now{0.0};
double timer_now() { return s_timer_now.load(); }

} // namespace

// ---------------------------------------------------------------------------------------

fake_identity_service::fake_identity_service(bool tls)
{
	main_key();
	other_key();
	if (tls)
	{
		static temp_dir* cert_dir = new temp_dir();
		m_cert = make_test_certificate(cert_dir->path());
		m_server = std::make_unique<http_test_server>(*m_cert);
	}
	else
		m_server = std::make_unique<http_test_server>();
	m_saved_url = ins_services().identity_url;
	m_saved_client = ins_services().client_id;
	m_saved_ca = ins_services().ca_bundle;
	setenv("SKYVANE_IDENTITY_URL", m_server->base_url().c_str(), 1);
	setenv("SKYVANE_CLIENT_ID", k_fake_client_id, 1);
	ins_services().identity_url = m_server->base_url();
	ins_services().client_id = k_fake_client_id;
	if (m_cert)
		ins_services().ca_bundle = m_cert->cert_path;
	serve_jwks(jwks_mode::full);
	m_server->on("GET", "/oauth2/authorize", [this](const httplib::Request&, httplib::Response& res) {
		std::lock_guard<std::mutex> g(m_lock);
		res.set_content(authorize_page(m_authorize_mode, m_hold), "text/html");
	});
	m_server->on("GET", "/oauth2/authorize/go", [this](const httplib::Request&, httplib::Response& res) {
		std::unique_lock<std::mutex> g(m_lock);
		m_release_cv.wait_for(g, std::chrono::seconds(60), [this] { return m_released; });
		res.set_content("go", "text/plain");
	});
	m_server->on("GET", "/oauth2/login-complete", [](const httplib::Request&, httplib::Response& res) {
		res.set_content(solid_page(k_login_complete_colour, ""), "text/html");
	});
	m_server->on("POST", "/oauth2/token", [this](const httplib::Request& req, httplib::Response& res) {
		std::lock_guard<std::mutex> g(m_lock);
		m_forms.push_back(parse_form(req.body));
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
			m_last_refresh = "refresh-" + std::to_string(m_issued) + "-a+b/c=d&e";
			Json::Value v;
			v["access_token"] = m_last_access;
			v["refresh_token"] = m_last_refresh;
			v["token_type"] = "Bearer";
			reply.body = compact(v);
		}
		res.status = reply.status;
		res.set_content(reply.body, "application/json");
	});
}

fake_identity_service::~fake_identity_service()
{
	release_authorize();
	m_server.reset();
	unsetenv("SKYVANE_IDENTITY_URL");
	unsetenv("SKYVANE_CLIENT_ID");
	ins_services().identity_url = m_saved_url;
	ins_services().client_id = m_saved_client;
	ins_services().ca_bundle = m_saved_ca;
}

Json::Value fake_identity_service::claims() const
{
	const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
		std::chrono::system_clock::now().time_since_epoch()).count();
	Json::Value v;
	v["sub"] = k_fake_user_sub;
	v["iss"] = issuer();
	v["aud"] = k_fake_client_id;
	v["iat"] = (Json::Int64)now;
	v["exp"] = (Json::Int64)(now + 3600);
	v["orrinth"]["name"] = "Test User";
	v["orrinth"]["email"] = "test.user@example.invalid";
	v["orrinth"]["nickname"] = "tester";
	v["orrinth"]["avatar"] = "";
	return v;
}

std::string fake_identity_service::mint(const Json::Value& payload, const std::string& alg, const std::string& kid,
	bool use_other_key) const
{
	Json::Value header;
	header["alg"] = alg;
	header["typ"] = "JWT";
	if (!kid.empty())
		header["kid"] = kid;
	const std::string input = b64url(compact(header)) + "." + b64url(compact(payload));
	std::string sig;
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

std::string fake_identity_service::mint_expiring_in(int seconds) const
{
	Json::Value c = claims();
	c["exp"] = (Json::Int64)(c["iat"].asInt64() + seconds);
	return mint(c);
}

std::string fake_identity_service::jwks(jwks_mode mode) const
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

void fake_identity_service::serve_jwks(jwks_mode mode)
{
	const std::string body = jwks(mode);
	const int status = mode == jwks_mode::fail_500 ? 500 : 200;
	m_server->on("GET", "/.well-known/jwks.json", [body, status](const httplib::Request&, httplib::Response& res) {
		res.status = status;
		res.set_content(body, "application/json");
	});
}

void fake_identity_service::script_token(token_reply reply)
{
	std::lock_guard<std::mutex> g(m_lock);
	m_script.push_back(std::move(reply));
}

std::vector<std::map<std::string, std::string>> fake_identity_service::token_forms() const
{
	std::lock_guard<std::mutex> g(m_lock);
	return m_forms;
}

std::string fake_identity_service::last_access_token() const
{
	std::lock_guard<std::mutex> g(m_lock);
	return m_last_access;
}

std::string fake_identity_service::last_refresh_token() const
{
	std::lock_guard<std::mutex> g(m_lock);
	return m_last_refresh;
}

void fake_identity_service::set_authorize_mode(authorize_mode mode)
{
	std::lock_guard<std::mutex> g(m_lock);
	m_authorize_mode = mode;
}

void fake_identity_service::hold_authorize(bool hold)
{
	std::lock_guard<std::mutex> g(m_lock);
	m_hold = hold;
	m_released = false;
}

void fake_identity_service::release_authorize()
{
	{
		std::lock_guard<std::mutex> g(m_lock);
		m_released = true;
	}
	m_release_cv.notify_all();
}

std::map<std::string, std::string> fake_identity_service::authorize_query() const
{
	std::map<std::string, std::string> out;
	for (const recorded_request& r : m_server->requests())
		if (r.path == "/oauth2/authorize")
			out = parse_form(r.query);
	return out;
}

std::vector<recorded_request> fake_identity_service::login_complete_requests() const
{
	std::vector<recorded_request> out;
	for (const recorded_request& r : m_server->requests())
		if (r.path == "/oauth2/login-complete")
			out.push_back(r);
	return out;
}

void fake_identity_service::serve_avatar(const std::string& path,
	const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body, int status)
{
	m_server->on("GET", path, [headers, body, status](const httplib::Request&, httplib::Response& res) {
		res.status = status;
		for (const auto& h : headers)
			res.set_header(h.first, h.second);
		res.body = body;
	});
}

// ---------------------------------------------------------------------------------------

namespace {

std::vector<unsigned char> test_pixels(int w, int h, unsigned char r, unsigned char g, unsigned char b)
{
	std::vector<unsigned char> pixels((size_t)w * (size_t)h * 3);
	for (size_t i = 0; i < pixels.size(); i += 3)
	{
		pixels[i] = r;
		pixels[i + 1] = g;
		pixels[i + 2] = b;
	}
	return pixels;
}

} // namespace

std::string make_test_png(int w, int h, unsigned char r, unsigned char g, unsigned char b)
{
	temp_dir dir;
	const std::vector<unsigned char> pixels = test_pixels(w, h, r, g, b);
	TEX_image_desc desc;
	desc.format = gfx_render_surface_format::rgb8;
	desc.width = w;
	desc.height = h;
	const std::string path = dir / "a.png";
	EXPECT_TRUE(TEX_save_png(path, desc, pixels.data(), png_origin_top));
	return dir.read("a.png");
}

std::string make_test_jpeg(int w, int h, unsigned char r, unsigned char g, unsigned char b)
{
	WIN_avi_compressor jpeg{w, h, 95, 0};
	std::vector<uint8_t> out;
	const int size = jpeg.compress(test_pixels(w, h, r, g, b).data(), out);
	return std::string(reinterpret_cast<const char*>(out.data()), (size_t)size);
}

// ---------------------------------------------------------------------------------------

void recording_account_delegate::on_account_mgr_session_started(std::optional<yq_account_mgr_user> user)
{
	std::lock_guard<std::mutex> g(m_lock);
	m_events.push_back(user ? "started(user)" : "started(none)");
	m_started_user = user;
}

void recording_account_delegate::on_account_mgr_user_logged_in(std::optional<yq_account_mgr_user>)
{
	std::lock_guard<std::mutex> g(m_lock);
	m_events.push_back("logged_in");
}

void recording_account_delegate::on_account_mgr_user_expired()
{
	std::lock_guard<std::mutex> g(m_lock);
	m_events.push_back("expired");
}

void recording_account_delegate::on_account_mgr_user_logged_out()
{
	std::lock_guard<std::mutex> g(m_lock);
	m_events.push_back("logged_out");
}

void recording_account_delegate::on_account_mgr_session_ended()
{
	std::lock_guard<std::mutex> g(m_lock);
	m_events.push_back("ended");
}

std::vector<std::string> recording_account_delegate::events() const
{
	std::lock_guard<std::mutex> g(m_lock);
	return m_events;
}

bool recording_account_delegate::has(const std::string& event) const
{
	std::lock_guard<std::mutex> g(m_lock);
	for (const std::string& e : m_events)
		if (e == event || e.rfind(event + "(", 0) == 0)
			return true;
	return false;
}

void recording_account_delegate::clear()
{
	std::lock_guard<std::mutex> g(m_lock);
	m_events.clear();
	m_started_user.reset();
}

std::optional<yq_account_mgr_user> recording_account_delegate::started_user() const
{
	std::lock_guard<std::mutex> g(m_lock);
	return m_started_user;
}

// ---------------------------------------------------------------------------------------

account_env::account_env()
{
	m_runloop.start();
	if (!g_threadpool)
	{
		m_pool = new UTL_threadpool(2, 0, 1);
		g_threadpool = m_pool;
	}
	s_timer_now.store(0.0);
	m_timers = std::make_unique<UTL_schedule>(0.0f);
	m_saved_timer = yq_account_mgr_set_timer({m_timers.get(), &timer_now});
	m_folder = m_dir.path() + "/";
}

account_env::~account_env()
{
	if (m_running)
		end();
	// Scheduled refreshes wake, find themselves cancelled and end.
	advance(1e9);
	settle();
	gAccountMgr.reset_for_tests();
	yq_account_mgr_set_timer(m_saved_timer);
	m_timers.reset();
	if (m_pool)
	{
		g_threadpool = nullptr;
		delete m_pool;
	}
	m_runloop.stop();
}

bool account_env::pump_until(const std::function<bool()>& pred)
{
	const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	while (std::chrono::steady_clock::now() < end)
	{
		UTL_runloop_drain();
		if (pred())
			return true;
		std::this_thread::sleep_for(std::chrono::microseconds(200));
	}
	return false;
}

void account_env::settle()
{
	int idle = 0;
	pump_until([&] {
		const bool quiet =
			UTL_runloop_tasks_empty() && (!g_threadpool || g_threadpool->empty()) && !gAccountMgr.is_busy();
		idle = quiet ? idle + 1 : 0;
		return idle > 20;
	});
}

void account_env::advance(double seconds)
{
	s_timer_now.store(s_timer_now.load() + seconds);
	m_timers->tick((float)s_timer_now.load());
	settle();
}

void account_env::write_tokens(const std::string& access, const std::string& refresh, const std::string& folder) const
{
	std::string a, r;
	store_encode_string(access, a);
	store_encode_string(refresh, r);
	ASSERT_EQ(store_write_lines(folder.empty() ? m_folder : folder, k_store_token_file, {a, r}), store_written);
}

void account_env::write_jwks(const std::string& jwks, const std::string& folder) const
{
	std::string line;
	store_encode_string(jwks, line);
	ASSERT_EQ(store_write_lines(folder.empty() ? m_folder : folder, k_store_jwks_file, {line}), store_written);
}

void account_env::start(bool debug)
{
	gAccountMgr.set_debug_logging(debug);
	gAccountMgr.start_session(m_folder, &delegate);
	m_running = true;
	EXPECT_TRUE(pump_until([&] { return delegate.has("started"); })) << "the session did not start";
}

void account_env::end()
{
	gAccountMgr.end_session();
	m_running = false;
	EXPECT_TRUE(pump_until([&] { return delegate.has("ended"); })) << "the session did not end";
}

// ---------------------------------------------------------------------------------------

signed_in_account::signed_in_account(bool with_user)
{
	if (with_user)
	{
		token = idp.mint();
		env.write_jwks(idp.jwks());
		env.write_tokens(token, "stored-refresh");
	}
	env.start(false);
}

} // namespace skv_test
