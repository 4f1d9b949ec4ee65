#pragma once
// An install driven the way the wizard drives it, against a content server on 127.0.0.1:
// the server list and the manifest through the manifest-fetch task, the install filter,
// the checksum scan, the file choice, the folders, the registry, the deletions, then the
// install driver polled until it ends.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <optional>

#include "app/Installer-f/ins_checksum.h"
#include "app/Installer-f/ins_choose.h"
#include "app/Installer-f/ins_dialogs.h"
#include "core/installer/ins_paths.h"
#include "app/Installer-f/ins_prompts.h"
#include "core/installer/stg.h"
#include "core/installer/yq_account_mgr.h"
#include "core/installer/download_directory.h"
#include "core/installer/install_registry.h"
#include "core/installer/service_config.h"
#include "core/installer/sim_info.h"
#include "core/thread/UTL_runloop.h"
#include "core/ui/ytim.h"
#include "install_test_util.h"
#include "kit/fake_identity.h"
#include "kit/http_server.h"
#include "kit/loopback_port.h"
#include "kit/temp_dir.h"

namespace install_test {

// The install engine asks nothing in these runs: a question fails the test and is answered
// so that the run can end.
class no_questions_host : public modal_loop_host
{
public:
	no_questions_host() : m_previous(set_modal_loop_host(this)) {}
	~no_questions_host() override { set_modal_loop_host(m_previous); }

	bool main_window_frame_open() override { return false; }
	void end_main_window_frame() override {}
	void begin_main_window_frame() override {}
	void enter_modal(gui_synchronous_widget_controller* d) override { m_dialog = d; }
	void run_modal_frame() override
	{
		if (auto* f = dynamic_cast<file_modified_dialog*>(m_dialog))
		{
			ADD_FAILURE() << "unexpected question about " << f->path();
			f->btn_command_received(file_modified_dialog::id_replace);
		}
		else if (auto* a = dynamic_cast<abort_dialog*>(m_dialog))
		{
			ADD_FAILURE() << "unexpected question " << a->title();
			a->btn_command_received(abort_dialog::id_continue);
		}
	}
	void run_deferred_work() override {}
	void leave_modal() override {}

private:
	modal_loop_host* m_previous;
	gui_synchronous_widget_controller* m_dialog = nullptr;
};

class install_e2e : public ::testing::Test
{
public:
	// Tile of the scenery the user picked.
	static constexpr int k_col = 17, k_row = 13;

protected:
	skv_test::http_test_server server;
	skv_test::temp_dir dest, tmp, prefs;
	no_questions_host host;

	void SetUp() override
	{
		UTL_runloop_init();
		setenv("SKYVANE_LOOKUP_URL", server.base_url().c_str(), 1);
		ins_services_reload();
		temp_path = tmp.path() + "/";
		dest_dir_path = dest.path() + "/";
		stg = stg_class();
		stg.requested_tiles[k_col][k_row] = 1;
		ytim.real_time = 1000.0;
	}
	void TearDown() override
	{
		install_files_kill();
		account.reset();
		unsetenv("SKYVANE_LOOKUP_URL");
		ins_services_reload();
		sim_info.clear();
	}

	// A session whose stored user verifies against the cached key set.
	void sign_in() { account.emplace(); }
	const std::string& account_token() const { return account->token; }
	std::optional<skv_test::signed_in_account> account;

	std::string registry() const { return prefs / "sky-vane_install_12.txt"; }

	// The manifest-fetch task to its end, with the main thread's queued work run each frame;
	// its final state.
	int fetch(install_method_type method = install_method_net)
	{
		download_directory task(method, false, account ? account->env.delegate.started_user() : std::nullopt);
		const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
		while (task.get_state() < download_directory::state_done && std::chrono::steady_clock::now() < end)
		{
			task.do_work();
			UTL_runloop_drain();
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		EXPECT_EQ(task.get_state(), download_directory::state_done) << error_str(task.get_error());
		return task.get_state();
	}

	// Everything between the manifest and the install driver.
	void prepare(int want_regional = 0, int ask = 1)
	{
		set_install_filter(1, 1, want_regional);
		int next = 0;
		float progress = 0;
		int r = 0;
		while ((r = checksum_directory(next, 0, progress)) == 0)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		ASSERT_EQ(r, 1);
		ASSERT_EQ(choose_files(ask), 1);
		ASSERT_TRUE(make_dirs().ok());
		UTL_register_skyvane_in(registry(), dest_dir_path, true);
		delete_files();
		ASSERT_TRUE(make_dirs().ok());
	}

	int marked() const
	{
		int n = 0;
		for (int i = 0; i < (int)sim_info.file_list.size(); ++i)
			n += sim_info.nth_file_selected(i).want_download;
		return n;
	}

	// Polls the driver; `frame` runs before each call.
	int install(const std::function<void()>& frame = {}, double seconds = 60)
	{
		int next = 0, done = 0;
		return poll(next, -1, done, frame, seconds);
	}

	// The whole road; the driver's final result.
	int run(int want_regional = 0)
	{
		if (fetch() != download_directory::state_done)
			return -1;
		prepare(want_regional);
		if (testing::Test::HasFatalFailure())
			return -1;
		return install();
	}

	void expect_release_installed(const skv_test::install_release& rel)
	{
		for (const auto& f : rel.files)
			if (belongs(f, k_col, k_row))
				expect_file(dest_dir_path, f);
			else
				EXPECT_FALSE(exists(dest_dir_path + f.path)) << f.path;
	}
};

} // namespace install_test
