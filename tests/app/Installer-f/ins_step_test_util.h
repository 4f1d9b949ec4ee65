#pragma once
// Shared by the tests of the install flow's steps: the download thread for the test, a
// loopback lookup service over TLS, and a driver that runs a flow in the wizard host.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "app/Installer-f/ins_ui_main.h"
#include "app/Installer-f/wizard.h"
#include "core/GUI/gui_images.h"
#include "core/installer/http_download.h"
#include "core/installer/http_req.h"
#include "core/installer/service_config.h"
#include "core/ui/app_quit.h"
#include "kit/gui_recorded.h"
#include "kit/http_server.h"
#include "kit/temp_dir.h"

namespace ins_step_test {

// The HTTP layer's download thread for the life of the object; no proxy from the environment.
class http_thread
{
public:
	http_thread()
	{
		for (const char* v : {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
			unsetenv(v);
		curl_global_init(CURL_GLOBAL_ALL);
		UTL_http_init();
		UTL_http_download_init();
	}
	~http_thread()
	{
		UTL_http_download_cleanup();
		curl_global_cleanup();
	}
};

// An HTTPS server on 127.0.0.1 as the lookup service, trusted through the configured bundle.
class tls_lookup
{
public:
	tls_lookup() : m_cert(skv_test::make_test_certificate(m_dir.path())), server(m_cert)
	{
		m_saved = ins_services();
		ins_services().lookup_url = server.base_url();
		ins_services().ca_bundle = m_cert.cert_path;
	}
	~tls_lookup() { ins_services() = m_saved; }

	// Requests of a method and path seen so far.
	int count(const std::string& method, const std::string& path) const
	{
		int n = 0;
		for (const auto& r : server.requests())
			n += r.method == method && r.path == path;
		return n;
	}
	// Waits until `count` reaches n; false after the time limit.
	bool wait_for(const std::string& method, const std::string& path, int n, double seconds = 20) const
	{
		const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
		while (count(method, path) < n && std::chrono::steady_clock::now() < end)
			std::this_thread::sleep_for(std::chrono::milliseconds(2));
		return count(method, path) >= n;
	}

private:
	skv_test::temp_dir m_dir;
	skv_test::test_certificate m_cert;
	ins_service_config m_saved;

public:
	skv_test::http_test_server server;
};

// A flow's last step: stays, and counts the frames it was shown.
struct final_step : wizard_func
{
	explicit final_step(wizard_container* c) : wizard_func(c, "Done", "Done") {}
	wizard_func* go(wizard_screen& s) override
	{
		s.title = "done";
		++frames;
		return this;
	}
	int frames = 0;
};

inline bool is_step(wizard_func* s) { return s && s != WIZARD_QUIT && s != WIZARD_LAUNCH_SIM; }

// Runs a flow in the installer's wizard host, one host frame at a time, and presses its buttons.
// The host is built headless: nothing is drawn.
class wizard_driver
{
public:
	wizard_func* current = nullptr;
	wizard_screen screen;
	std::unique_ptr<ins_ui_main> host;

	// Opens s and each step it passes on to, until one stays.
	static wizard_func* open_chain(wizard_func* s)
	{
		while (is_step(s))
		{
			wizard_func* r = s->open();
			if (r == s)
				return s;
			s = r;
		}
		return s;
	}

	~wizard_driver() { stop(); }

	// Opens the chain from step, as main does before the host gets it.
	void start(wizard_func* step)
	{
		stop();
		current = open_chain(step);
		// A GUI of its own unless one is current (a dialog host's).
		if (!gfx_logical_device::get_tls_device())
			m_gui = std::make_unique<skv_test::recorded_gui_scope>();
		host = std::make_unique<ins_ui_main>(is_step(current) ? current : nullptr);
		m_started = true;
	}
	// Deletes the host (the flow's steps stay) and its GUI.
	void stop()
	{
		if (!m_started)
			return;
		m_started = false;
		host.reset();
		// Bodies the host left were only scheduled for deletion: no window manager runs here.
		while (!gui_widget_controller::deletion_list().empty())
			delete gui_widget_controller::deletion_list().front();
		gui_images_reset_for_tests();
		m_gui.reset();
		WIN_reset_app_done_for_test();
	}

	// One host frame: go, then the step change it asked for.
	void frame()
	{
		host->pre_per_frame();
		sync();
	}
	// Frames until `until` holds, the host quits or the current step stops being a step; false on
	// the limit.
	bool frames_until(const std::function<bool()>& until, double seconds = 60, const std::function<void()>& each = {})
	{
		const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
		while (!until())
		{
			if (!is_step(current) || WIN_is_app_done() || std::chrono::steady_clock::now() > end)
				return until();
			if (each)
				each();
			frame();
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		return true;
	}
	// Presses the host's button for why (Back, Cancel or Continue; target must be what the screen
	// offers); true when the step was left.
	bool press(ins_btn_type why, wizard_func* target)
	{
		wizard_func* const before = host->current_step();
		switch (why)
		{
		case ins_btn_back:
			EXPECT_EQ(host->screen().back, target);
			host->btn_command_received(ins_ui_main::id_back);
			break;
		case ins_btn_next:
			EXPECT_EQ(host->screen().next, target);
			host->btn_command_received(ins_ui_main::id_continue);
			break;
		default:
			EXPECT_EQ(target, WIZARD_QUIT) << "Cancel only quits";
			host->btn_command_received(ins_ui_main::id_cancel);
			break;
		}
		sync();
		if (WIN_is_app_done())
		{
			WIN_reset_app_done_for_test();
			return true;
		}
		return host->current_step() != before;
	}

private:
	std::unique_ptr<skv_test::recorded_gui_scope> m_gui;
	bool m_started = false;

	void sync()
	{
		screen = host->screen();
		current = host->current_step();
	}
};

} // namespace ins_step_test
