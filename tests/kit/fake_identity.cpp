/*
 * Supplies what sign-in tests need: a local identity service with scripted pages, small
 * solid-colour images, a delegate that logs session events, and an environment that runs the
 * account manager on a hand-driven clock. The service points the process-wide settings at itself
 * while it lives. The environment writes the stored tokens, starts and ends the session, and pumps
 * the run loop until the delegate has seen the event. signed_in_account joins them: it stores a
 * minted token and its key set, then starts the session. Page state and logged events are guarded
 * by locks.
 */
#include "kit/fake_identity.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <httplib.h>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/TEX/TEX_writers.h"
#include "core/installer/service_config.h"
#include "core/installer/yq_account_store.h"
#include "core/ui/avi_writer.h"
#include "core/thread/UTL_threadpool.h"
#include "kit/temp_dir.h"

namespace skv_test {

namespace {

std::string css_colour(unsigned rgb)
{
	// Holds '#', six digits and the terminator exactly; the mask below keeps the number from
	// growing past six digits.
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
	// A JavaScript expression for the address to go to. It stays null for never_redirects, and
	// go() then does nothing.
	std::string target = "null";
	switch (mode)
	{
	case authorize_mode::redirect:
	case authorize_mode::size_without_height:
		target = "q.get('redirect_uri') + '?code=' + encodeURIComponent(code) + '&state=' + encodeURIComponent(state)";
		break;
	case authorize_mode::wrong_state:
		// Swaps the first character of the state for an x and keeps the length: abc comes back as
		// xbc.
		target = "q.get('redirect_uri') + '?code=' + encodeURIComponent(code) + '&state=x' + encodeURIComponent("
				 "state.substring(1))";
		break;
	case authorize_mode::state_case:
		// Returns the state in upper case, so that only a case-sensitive comparison can tell it
		// from the one sent.
		target = "q.get('redirect_uri') + '?code=' + encodeURIComponent(code) + '&state=' + "
				 "encodeURIComponent(state.toUpperCase())";
		break;
	case authorize_mode::no_code:
		target = "q.get('redirect_uri') + '?state=' + encodeURIComponent(state)";
		break;
	case authorize_mode::never_redirects:
		break;
	}
	// size_without_height redirects like the plain mode and differs only here: it asks for a size
	// with no height and logs the error message if the call is rejected.
	const std::string size = mode == authorize_mode::size_without_height
		? "window.skyvane.setBrowserSize({width: 600}).catch(function(e) { window.skyvane.LOG_I('size: ' + e.message); });"
		: "window.skyvane.set_browser_size(600, 700);";
	const std::string go = std::string("function go() { var t = ") + target + "; if (t) location.href = t; }";
	// A held page redirects only once its fetch of /oauth2/authorize/go is answered. Otherwise go
	// runs from a zero timeout, after the script has finished.
	return solid_page(k_authorize_page_colour,
		"var q = new URLSearchParams(location.search); var state = q.get('state'); var code = '" +
			std::string(fake_identity_service::k_authorize_code) + "';" + go +
			"window.skyvane.LOG_I('authorize page');" + size +
			(hold ? "fetch('/oauth2/authorize/go').then(go);" : "setTimeout(go, 0);"));
}

// The clock behind the account manager's timer. It is shared by the whole process; each new
// account_env sets it back to 0 and advance moves it on.
std::atomic<double> s_timer_now{0.0};
double timer_now() { return s_timer_now.load(); }

// The certificate is made on first use and shared by later services. Neither object is deleted, so
// the certificate's folder outlasts every service that uses it.
const test_certificate* identity_certificate()
{
	static temp_dir* cert_dir = new temp_dir();
	static const test_certificate* cert = new test_certificate(make_test_certificate(cert_dir->path()));
	return cert;
}

} // namespace

fake_identity_service::fake_identity_service(bool tls) : identity_service(tls ? identity_certificate() : nullptr)
{
	// Saved before the assignments below, so that the destructor can put the four settings back.
	m_saved_url = ins_services().identity_url;
	m_saved_issuer = ins_services().identity_issuer;
	m_saved_client = ins_services().client_id;
	m_saved_ca = ins_services().ca_bundle;
	setenv("SKYVANE_IDENTITY_URL", server().base_url().c_str(), 1);
	setenv("SKYVANE_CLIENT_ID", k_fake_client_id, 1);
	ins_services().identity_url = server().base_url();
	ins_services().identity_issuer = issuer();
	ins_services().client_id = k_fake_client_id;
	if (tls)
		ins_services().ca_bundle = identity_certificate()->cert_path;
	server().on("GET", "/oauth2/authorize", [this](const httplib::Request&, httplib::Response& res) {
		// Mode and hold are read for each request, so a change applies to the next page loaded and
		// not to one already open.
		std::lock_guard<std::mutex> g(m_page_lock);
		// As a real service does: the signed-in account is remembered in a session cookie.
		res.set_header("Set-Cookie", std::string(k_session_cookie) + "=account-1; Path=/; HttpOnly");
		res.set_content(authorize_page(m_authorize_mode, m_hold), "text/html");
	});
	server().on("GET", "/oauth2/authorize/go", [this](const httplib::Request&, httplib::Response& res) {
		std::unique_lock<std::mutex> g(m_page_lock);
		// The wait gives up the lock, so release_authorize can take it. After 60 seconds the
		// request is answered anyway, so a forgotten release cannot hold it for ever.
		m_release_cv.wait_for(g, std::chrono::seconds(60), [this] { return m_released; });
		res.set_content("go", "text/plain");
	});
	server().on("GET", "/oauth2/login-complete", [](const httplib::Request&, httplib::Response& res) {
		res.set_content(solid_page(k_login_complete_colour, ""), "text/html");
	});
}

fake_identity_service::~fake_identity_service()
{
	// Comes before stop: a handler still waiting for its release could otherwise sit out its 60
	// seconds while the server shuts down.
	release_authorize();
	stop();
	unsetenv("SKYVANE_IDENTITY_URL");
	unsetenv("SKYVANE_CLIENT_ID");
	ins_services().identity_url = m_saved_url;
	ins_services().identity_issuer = m_saved_issuer;
	ins_services().client_id = m_saved_client;
	ins_services().ca_bundle = m_saved_ca;
}

void fake_identity_service::set_authorize_mode(authorize_mode mode)
{
	std::lock_guard<std::mutex> g(m_page_lock);
	m_authorize_mode = mode;
}

void fake_identity_service::hold_authorize(bool hold)
{
	std::lock_guard<std::mutex> g(m_page_lock);
	m_hold = hold;
	// Forgets an earlier release, so that a page held a second time waits for a new one.
	m_released = false;
}

void fake_identity_service::release_authorize()
{
	{
		std::lock_guard<std::mutex> g(m_page_lock);
		m_released = true;
	}
	m_release_cv.notify_all();
}

std::map<std::string, std::string> fake_identity_service::authorize_query() const
{
	std::map<std::string, std::string> out;
	// Each match overwrites the one before, so the result is the query of the last authorize
	// request, or empty if none came. The exact path comparison leaves out /oauth2/authorize/go.
	for (const recorded_request& r : const_cast<fake_identity_service*>(this)->server().requests())
		if (r.path == "/oauth2/authorize")
			out = parse_form(r.query);
	return out;
}

std::vector<recorded_request> fake_identity_service::login_complete_requests() const
{
	std::vector<recorded_request> out;
	for (const recorded_request& r : const_cast<fake_identity_service*>(this)->server().requests())
		if (r.path == "/oauth2/login-complete")
			out.push_back(r);
	return out;
}

// ---------------------------------------------------------------------------------------

namespace {

std::vector<unsigned char> test_pixels(int w, int h, unsigned char r, unsigned char g, unsigned char b)
{
	// Three bytes per pixel with no padding between rows: a 2 by 2 image takes 12 bytes.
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
	// The PNG writer works on a path, so the bytes are read back here, before the temporary folder
	// goes out of scope.
	return dir.read("a.png");
}

std::string make_test_jpeg(int w, int h, unsigned char r, unsigned char g, unsigned char b)
{
	WIN_avi_compressor jpeg{w, h, 95, 0};
	std::vector<uint8_t> out;
	const int size = jpeg.compress(test_pixels(w, h, r, g, b).data(), out);
	// The length comes from the size compress returned, not from that of the buffer.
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
	// Matches the full name, or the name followed by a bracket: "started" finds both
	// "started(user)" and "started(none)", while "logged" finds neither "logged_in" nor
	// "logged_out".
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
		// A pool is made only when the process has none, and m_pool records that this object owns
		// it, so the destructor leaves someone else's pool alone.
		m_pool = new UTL_threadpool(2, 0, 1);
		g_threadpool = m_pool;
	}
	// The clock goes back to zero first, to agree with the schedule, which also starts at 0.
	s_timer_now.store(0.0);
	m_timers = std::make_unique<UTL_schedule>(0.0f);
	m_saved_timer = yq_account_mgr_set_timer({m_timers.get(), &timer_now});
	m_folder = m_dir.path() + "/";
}

account_env::~account_env()
{
	// The session has to end while the run loop, pool and timers still work, because end() pumps
	// until the delegate hears of it.
	if (m_running)
		end();
	// Scheduled refreshes wake, find themselves cancelled and end.
	advance(1e9);
	settle();
	// The manager is reset and given its old timer back before m_timers is destroyed, so that it
	// does not keep a pointer to a deleted schedule.
	gAccountMgr.reset_for_tests();
	yq_account_mgr_set_timer(m_saved_timer);
	m_timers.reset();
	if (m_pool)
	{
		// Cleared before the delete, so that the global does not point at a pool being destroyed.
		g_threadpool = nullptr;
		delete m_pool;
	}
	m_runloop.stop();
}

bool account_env::pump_until(const std::function<bool()>& pred)
{
	// The 20-second limit turns an event that does not come into a false result instead of a hang.
	// The loop drains tasks before each check, so pred sees their effects.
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
	// One quiet check is not enough, since work may be passing between the pool and the run loop.
	// It takes 21 in a row, at least 4 ms with 200 microseconds between checks, and a busy one
	// restarts the count. On timeout it returns without reporting it.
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
	// The clock moves before the tick, so that callbacks reading it see the new time. The tick
	// gets the absolute time and not the step: from 0, two advances of 5 tick at 5 and then 10.
	s_timer_now.store(s_timer_now.load() + seconds);
	m_timers->tick((float)s_timer_now.load());
	settle();
}

void account_env::write_tokens(const std::string& access, const std::string& refresh, const std::string& folder) const
{
	std::string a, r;
	store_encode_string(access, a);
	store_encode_string(refresh, r);
	// The order is fixed: the access token on the first line, the refresh token on the second. An
	// empty folder argument means the environment's own folder.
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
	// Set before the wait, so that the destructor also ends a session whose start was not seen in
	// time.
	m_running = true;
	// An older "started" event still in the delegate would satisfy this at once, so clear the
	// delegate before starting a second session.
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
		// Token and key set both come from idp and are on disk before the session starts. Without
		// a user nothing is written, and the session starts from the environment's folder as it
		// is.
		token = idp.mint();
		env.write_jwks(idp.jwks());
		env.write_tokens(token, "stored-refresh");
	}
	env.start(false);
}

} // namespace skv_test
