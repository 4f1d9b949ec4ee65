#pragma once
// Shared by the install-engine tests: a manifest built in code over a private install
// folder, and a modal loop whose "user" answers dialogs from a script.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/Installer-f/ins_choose.h"
#include "app/Installer-f/ins_dialogs.h"
#include "core/installer/ins_paths.h"
#include "app/Installer-f/ins_prompts.h"
#include "core/installer/stg.h"
#include "core/installer/sim_info.h"
#include "core/types/log.h"
#include "kit/gui_recorded.h"
#include "kit/temp_dir.h"

namespace ins_test {

// A manifest file with one version; the reference stays valid until the next add.
inline file_version_struct& add_file(const std::string& path, const std::string& sig_want,
	const std::string& sig_have = "NONE")
{
	file_history_struct h;
	h.versions.emplace_back();
	file_version_struct& v = h.versions.back();
	v.path = path;
	v.sig_want = sig_want;
	v.sig_have = sig_have;
	sim_info.file_list.push_back(std::move(h));
	return sim_info.file_list.back().versions.back();
}

inline file_version_struct& file(int i) { return sim_info.nth_file_selected(i); }

// Install folder, manifest, settings and filter start empty and default for every test.
class engine_test : public ::testing::Test
{
protected:
	void SetUp() override
	{
		sim_info.clear();
		sim_info.selected_build = -1;
		stg = stg_class();
		set_install_filter(1, 1, 0);
		dest_dir_path = dir.path() + "/inst/";
	}
	void TearDown() override
	{
		sim_info.clear();
		dest_dir_path.clear();
	}
	std::string inst(const std::string& rel) const { return dest_dir_path + rel; }
	void put(const std::string& rel, const std::string& bytes) const { dir.write("inst/" + rel, bytes); }

	skv_test::temp_dir dir;
};

// The log written to a private folder for the life of the object.
class log_capture
{
public:
	log_capture() { skyvane_log_start(m_dir.path(), 0); }
	~log_capture() { skyvane_log_stop(); }
	std::string text() const
	{
		std::ifstream in(skyvane_log_path(), std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(in), {});
	}

private:
	skv_test::temp_dir m_dir;
};

// Gives a file dialog an answer 0 to 4 the way the user would: the folder box, then a button.
inline void answer_file_dialog(file_modified_dialog* f, int answer)
{
	const bool saved = file_modified_dialog::s_apply_to_all_in_directory;
	file_modified_dialog::s_apply_to_all_in_directory = answer == 2 || answer == 3;
	f->btn_command_received(answer == 4 ? 4 : answer % 2);
	file_modified_dialog::s_apply_to_all_in_directory = saved;
}

// Answers each dialog after a few modal frames and records what the loop did.
class scripted_host : public modal_loop_host
{
	// A dialog builds its widgets when it is made: without a device of the test's own, the
	// recording one is current while this host is.
	std::unique_ptr<skv_test::recorded_gui_scope> m_gui =
		gfx_logical_device::get_tls_device() ? nullptr : std::make_unique<skv_test::recorded_gui_scope>();

public:
	scripted_host() : m_previous(set_modal_loop_host(this)) {}
	~scripted_host() override { set_modal_loop_host(m_previous); }

	// For a fixture whose real device is made after this host: the recording device would stay
	// current under it, and the drawing state made for it would be used on the real one.
	void drop_recording_device() { m_gui.reset(); }

	bool frame_open = false;
	int frames_per_answer = 2;
	std::deque<int> file_answers;
	std::deque<bool> abort_answers;
	std::vector<std::string> calls;
	std::vector<std::pair<std::string, bool>> asked; // path and delete wording of each file question

	bool main_window_frame_open() override { return frame_open; }
	void end_main_window_frame() override { calls.push_back("end"); }
	void begin_main_window_frame() override { calls.push_back("begin"); }
	void enter_modal(gui_synchronous_widget_controller* d) override
	{
		calls.push_back("enter");
		m_dialog = d;
		m_frames = 0;
		if (auto* f = dynamic_cast<file_modified_dialog*>(d))
			asked.emplace_back(f->path(), f->for_delete());
	}
	void run_modal_frame() override
	{
		calls.push_back("frame");
		if (++m_frames < frames_per_answer)
			return;
		if (auto* f = dynamic_cast<file_modified_dialog*>(m_dialog))
		{
			if (file_answers.empty())
			{
				ADD_FAILURE() << "unexpected question about " << f->path();
				f->btn_command_received(file_modified_dialog::id_cancel);
				return;
			}
			answer_file_dialog(f, file_answers.front());
			file_answers.pop_front();
		}
		else if (auto* a = dynamic_cast<abort_dialog*>(m_dialog))
		{
			ASSERT_FALSE(abort_answers.empty());
			a->btn_command_received(abort_answers.front() ? abort_dialog::id_abort : abort_dialog::id_continue);
			abort_answers.pop_front();
		}
	}
	void run_deferred_work() override { calls.push_back("deferred"); }
	void leave_modal() override
	{
		calls.push_back("leave");
		m_dialog = nullptr;
	}

private:
	modal_loop_host* m_previous;
	gui_synchronous_widget_controller* m_dialog = nullptr;
	int m_frames = 0;
};

} // namespace ins_test
