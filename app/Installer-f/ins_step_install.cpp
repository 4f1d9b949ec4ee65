/*
 * Carries out the installation: open() prepares the destination, then each go() call polls
 * install_files() at most once and turns its result into progress text, a wait for a disc, a
 * question or the end. m_state decides what leaving means, because close() stops the engine and
 * removes the new folder only while the state is running. m_made_folder remembers a destination
 * created here, so that a cancel can delete it, and is forgotten once the installation is
 * complete. The free functions work out the progress text and which folders may be created or
 * deleted, without using the step's members.
 */
#include "app/Installer-f/ins_step_install.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "app/Installer-f/analytics.h"
#include "app/Installer-f/app_info.h"
#include "app/Installer-f/ins_choose.h"
#include "app/Installer-f/ins_globals.h"
#include "app/Installer-f/ins_prompts.h"
#include "app/Installer-f/ins_text.h"
#include "app/Installer-f/ins_util.h"
#include "core/files/FILE_ops.h"
#include "core/files/FILE_paths.h"
#include "core/files/translate.h"
#include "core/files/ymap.h"
#include "core/installer/http_req.h"
#include "core/installer/install_driver.h"
#include "core/installer/install_registry.h"
#include "core/types/UTL_cmdline.h"
#include "core/types/hl_string.h"
#include "core/types/log.h"
#include "core/types/program_info.h"
#include "core/types/sysinfo.h"
#include "core/ui/mnw.h"
#include "core/ui/pref_class.h"

namespace {

// Alerts of this category are not shown in scripted and test runs.
constexpr int k_alert_cancel_install = 11;

// Stops at one character, so "/a//" becomes "/a" but "/" stays "/", and callers can detect the
// root by a plain comparison.
std::string strip_slashes(std::string s)
{
	while (s.size() > 1 && s.back() == '/')
		s.pop_back();
	return s;
}

// realpath() fails for a path that does not exist, among other cases; the path is then used as it
// was given.
std::string real_or_same(const std::string& path)
{
	char buf[PATH_MAX];
	return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

// Whether `a` is `b` or a folder above it.
bool is_same_or_above(const std::string& a, const std::string& b)
{
	if (a == b)
		return true;
	// The character after the prefix has to be a slash: "/home/a" is above "/home/a/b" but not
	// above "/home/ab".
	return a == "/" || (b.size() > a.size() && b.compare(0, a.size(), a) == 0 && b[a.size()] == '/');
}

} // namespace

// ---- the text ----

any_run_install_text any_run_install_describe(const any_run_install_figures& f)
{
	any_run_install_text t;
	// The engine is past the last file while some files still wait for another try. This
	// suppresses "Finishing up..." and the line for each server.
	const bool retrying = f.current_file == f.file_count && f.pending_retry > 0;

	// A first estimate from the file's position; the amounts below replace it as soon as there is
	// anything to download, so 300 of 1200 KB gives 0.25.
	if (f.current_file < 0)
		t.progress = 0.0f;
	else if (f.current_file >= f.file_count)
		t.progress = 1.0f;
	else
		t.progress = f.current_mark;
	if (f.to_download > 0.0f)
		t.progress = f.downloaded / f.to_download;

	if (f.current_file < f.file_count)
		t.progress_text = UTL_string_sub(UTL_translate_string("Installing: %1:file%"), f.current_path);
	else if (!retrying)
		t.progress_text = UTL_translate_string("Finishing up...");

	if (retrying)
		t.message = UTL_string_sub(
			UTL_translate_plural(f.pending_retry,
				"Retrying files due to network errors, this may take up to 10 minutes (%1:count% file remaining)...",
				"Retrying files due to network errors, this may take up to 10 minutes (%1:count% files remaining)..."),
			stl_printf("%d", f.pending_retry));

	// A negative rate marks a source that is backing off, so it is left out of the sum: rates of
	// -1, 200 and 300 add up to 500. A rate of 0 still counts as a source that may deliver, which
	// keeps the "Unable to download" text away.
	bool all_negative = true;
	float sum = 0.0f;
	for (const auto& r : f.rates)
		if (r.second >= 0.0f)
		{
			all_negative = false;
			sum += r.second;
		}

	// This test must come first: an empty list also leaves all_negative true, and an install from
	// disc would otherwise be told to check its internet connection.
	if (f.rates.empty())
		t.message = UTL_translate_string("Installing files from DVD.");
	else if (all_negative)
		t.message = UTL_translate_string("Unable to download. Please check your internet connection.") + "\n" +
					UTL_translate_string("The installer will try to download again shortly.") + "\n" +
					UTL_translate_string("Press the Back button to cancel installation.");
	else if (!retrying)
	{
		// Seconds left, from KB divided by KB/s: 1000 KB at 250 KB/s gives 4. The zero test on the
		// sum prevents a division by zero while servers are only being contacted.
		const float left = (f.downloaded >= f.to_download || sum == 0.0f) ? 0.0f : (f.to_download - f.downloaded) / sum;
		const int n = (int)f.rates.size();
		t.message = UTL_string_sub(
			UTL_translate_plural(n,
				"About %1:time% left in the install, downloading at %2:rate% from %3:number% download server.",
				"About %1:time% left in the install, downloading at %2:rate% from %3:number% download servers."),
			get_time_str_one_unit(left), rate_str(sum), stl_printf("%d", n));
	}

	if (!retrying)
		for (const auto& r : f.rates)
		{
			std::string p;
			if (r.second > 0.0f)
				p = UTL_string_sub(UTL_translate_string("Downloading at %1:rate% from %2:server%."), rate_str(r.second),
					r.first);
			else if (r.second < 0.0f)
				p = UTL_string_sub(UTL_translate_string("Unable to download from server %1:server%."), r.first);
			else
				p = UTL_string_sub(UTL_translate_string("Contacting %1:server%."), r.first);
			t.message += "\n\n" + p;
		}
	return t;
}

// ---- the destination ----

std::string ins_make_new_destination(const std::string& dest)
{
	// Without its trailing slashes the path names the folder itself, so the loop below stops at
	// its parent and the last mkdir() makes exactly this folder. Relative paths and the root are
	// turned down with an empty result.
	const std::string folder = strip_slashes(dest);
	if (folder.empty() || folder[0] != '/' || folder == "/")
		return std::string();
	// For "/a/b/c" this tries "/a", then "/a/b". The results are ignored because a parent that
	// exists also makes mkdir() fail, and a parent that really could not be made lets the last
	// mkdir() fail.
	for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
		::mkdir(folder.substr(0, slash).c_str(), 0755);
	// Only a folder that did not exist is this run's to delete.
	if (::mkdir(folder.c_str(), 0755) != 0)
		return std::string();
	// The slash is put back because open() compares the result with dest_dir_path and other code
	// appends file names to it.
	return folder + "/";
}

// Works on the path as given and on its resolved form, so a link that leads to the root, the home
// folder or a parent of it is refused as well. With HOME set to "/home/u", both "/home" and
// "/home/u" are refused, while "/home/u/Sim" may be deleted. If HOME is unset or empty, only the
// checks against the root and relative paths apply.
bool ins_folder_deletable(const std::string& path)
{
	const std::string folder = strip_slashes(path);
	if (folder.empty() || folder[0] != '/' || folder == "/")
		return false;
	const std::string real = real_or_same(folder);
	if (real == "/")
		return false;
	if (const char* home = std::getenv("HOME"); home && *home)
	{
		const std::string h = strip_slashes(home);
		for (const std::string& f : {folder, real})
			for (const std::string& hh : {h, real_or_same(h)})
				if (is_same_or_above(f, hh))
					return false;
	}
	return true;
}

// ---- the step ----

any_run_install::any_run_install(wizard_collection* owner, int new_folder, const any_run_install_msgs& msgs,
	ins_install_type type) :
	wizard_func(owner, UTL_translate_string("Install"), "Run Install"),
	m_new_folder(new_folder),
	m_msgs(msgs),
	m_type(type)
{
}

// Everything that decides whether the install can start happens here, before the engine is polled
// for the first time. A refusal by choose_files() or a failure of the first make_dirs() sends the
// user back to the previous step.
wizard_func* any_run_install::open()
{
	m_fatal_error_count = 0;
	m_next_file = 0;
	m_current_file = 0;
	m_waiting_for_disc = 0;
	m_state = state_not_started;

	if (!choose_files(1))
		return container->prev_for_step(this);
	if (m_new_folder)
	{
		// An empty result means that nothing was created by this call. An earlier m_made_folder is
		// kept only if it is still the destination and still exists, as when the step is opened
		// again before an install ran; otherwise it is cleared, so that a cancel does not delete a
		// folder this step did not make.
		const std::string made = ins_make_new_destination(dest_dir_path);
		if (!made.empty())
			m_made_folder = made;
		else if (m_made_folder != dest_dir_path || !dir_exists(m_made_folder))
			m_made_folder.clear();
	}
	if (!make_dirs().ok())
	{
		// A folder this run made goes at once, as a cancel deletes it: left behind, it would stay
		// on disk after a quit, and the destination page would refuse the same place again as a
		// folder that already exists.
		delete_made_folder();
		return container->prev_for_step(this);
	}
	skyvane_log_write(LOG_INFO, "DST", "Beginning installation to %s", dest_dir_path.c_str());
	UTL_register_skyvane(dest_dir_path);
	// Only the first make_dirs() decides whether the install goes ahead; the result of the one
	// after the deletion is ignored.
	delete_files();
	(void)make_dirs();
	return this;
}

wizard_func* any_run_install::go(wizard_screen& screen)
{
	screen.title = m_msgs.title;
	screen.back = container->prev_for_step(this);
	screen.next = nullptr;
	switch (m_state)
	{
	case state_not_started:
		m_state = state_running;
		return poll(screen);
	case state_running:
		// The engine is not polled while a disc is awaited; polling resumes on the go() call after
		// wait_for_disc() has accepted one.
		if (m_waiting_for_disc)
		{
			wait_for_disc(screen);
			return this;
		}
		return poll(screen);
	// Reached on the call after finished(), which keeps this step current for one more round.
	case state_finished:
	default:
		m_state = state_not_started;
		return container->next_for_step(this);
	}
}

wizard_func* any_run_install::poll(wizard_screen& screen)
{
	const int result = install_files(m_next_file, current_disk, m_current_file);
	const int pending = install_get_files_pending_5xx_retry();
	const int n = (int)sim_info.file_list.size();
	const bool retrying = m_current_file == n && pending > 0;
	switch (result)
	{
	case install_running:
	case install_net_waiting:
		show_progress(screen, n, retrying);
		return this;
	case install_done:
		return finished(screen);
	case install_change_disc:
		// wait_for_disc() looks up the disc to ask for through this index.
		want_file_disk = m_next_file;
		m_waiting_for_disc = 1;
		if (!sim_info.dvd_path.empty())
		{
			eject_dvd(sim_info.dvd_path);
			// Cleared so that the same disc is not ejected again by a later change.
			sim_info.dvd_path.clear();
		}
		return this;
	case install_pkg_failed:
	{
		++m_fatal_error_count;
		const bool cancel = UTIL_cancel_install(m_msgs.halt_general, m_msgs.halt_options, m_msgs.halt_cancel_word,
			m_msgs.halt_cancel_rest, m_msgs.halt_continue_word, m_msgs.halt_continue_rest);
		if (cancel)
		{
			// Leaving the running state here keeps a later close() from stopping the engine and
			// reporting the statistics a second time.
			m_state = state_not_started;
			abandon();
			record_engine_error();
			dump_stats(false);
			return container->next_for_step(this);
		}
		// Going on: the flow keeps the error for its final step, which reports it.
		record_engine_error();
		return this;
	}
	default:
		return this;
	}
}

// Copies the engine's current figures into a plain struct and lets any_run_install_describe()
// derive all three screen texts from it, which keeps the wording independent of the engine. The
// retry count is read again here, so the last parameter stays unnamed.
void any_run_install::show_progress(wizard_screen& screen, int n, bool)
{
	any_run_install_figures f;
	f.current_file = m_current_file;
	f.file_count = n;
	// A negative index names no file: reading the list there would stop the program on its bounds
	// check. The text then names no file.
	if (m_current_file >= 0 && m_current_file < n)
	{
		const file_version_struct& v = sim_info.nth_file_selected(m_current_file);
		f.current_mark = v.progress_start;
		f.current_path = v.path;
	}
	install_get_download_rates(f.rates, f.downloaded, f.to_download);
	f.pending_retry = install_get_files_pending_5xx_retry();
	const any_run_install_text t = any_run_install_describe(f);
	screen.progress = t.progress;
	screen.progress_text = t.progress_text;
	screen.message = t.message;
}

void any_run_install::wait_for_disc(wizard_screen& screen)
{
	screen.title = m_msgs.title_disc;
	// The wanted index is a shared global: outside the list it names no file, and reading there
	// would stop the program on the list's bounds check. The message then asks for disc 0.
	int disc = -1;
	if (want_file_disk >= 0 && (size_t)want_file_disk < sim_info.file_list.size())
		disc = sim_info.nth_file_selected(want_file_disk).disc;
	// Discs count from 0 in the file list and from 1 on the screen: disc 1 is asked for as number
	// 2.
	screen.message = UTL_string_sub(UTL_translate_string("Please insert DVD number %1:disk number%, then wait a few "
														 "moments for the DVD to be recognized by your computer."),
		stl_printf("%d", disc + 1));
	screen.back = container->prev_for_step(this);
	if (mnw.disc_changed)
	{
		// Cleared before the check, so each change of disc is verified once; a wrong disc leaves
		// the step waiting for the next change.
		mnw.disc_changed = 0;
		if (UTIL_verify_disk())
			m_waiting_for_disc = 0;
	}
}

wizard_func* any_run_install::finished(wizard_screen&)
{
	// Set before anything is written: from here on close() no longer treats the install as
	// interrupted. The next go() call sees this state and moves on.
	m_state = state_finished;
	if (m_new_folder)
		write_new_folder_prefs();
	write_receipt();
	dump_stats(true);
	// The folder now holds an installation: nothing deletes it any more.
	m_made_folder.clear();
	return this;
}

void any_run_install::close()
{
	// Only an install that is still running is undone. One that finished or was cancelled at a
	// halt has already left this state, so its statistics are not reported twice.
	if (m_state == state_running)
	{
		abandon();
		dump_stats(false);
	}
	m_state = state_not_started;
}

// Only answers whether the user may leave; stopping the engine and deleting the folder are left to
// close(). When alerts of this category are off, the answer is yes without a question.
bool any_run_install::check_can_close(ins_btn_type)
{
	if (cmdline.no_alerts(k_alert_cancel_install))
		return true;
	return abort_alert(UTL_translate_string("CANCEL INSTALLATION IN PROGRESS?"), m_msgs.cancel_question,
		m_msgs.cancel_word, m_msgs.cancel_rest, m_msgs.continue_word, m_msgs.continue_rest);
}

void any_run_install::abandon()
{
	// The engine is stopped before the deletion, so that it does not go on writing into a folder
	// that is being removed.
	install_files_kill();
	delete_made_folder();
}

void any_run_install::delete_made_folder()
{
	if (!m_new_folder || m_made_folder.empty())
		return;
	if (ins_folder_deletable(m_made_folder))
	{
		const err_code_t e = recursive_delete_folder(m_made_folder);
		if (!e.ok())
			skyvane_log_write(LOG_ERROR, "INS", "Recursive delete on %s failed: %s", m_made_folder.c_str(),
				error_str(e).c_str());
	}
	// Cleared even if the deletion was refused or failed, so it is attempted only once.
	m_made_folder.clear();
}

void any_run_install::record_engine_error()
{
	const err_details_t e = install_files_get_error(true);
	container->set_error(e.code, e.message);
	container->set_pkg_fail_status((pkg_fail_status)install_files_get_pkg_fail_status());
}

void any_run_install::write_new_folder_prefs()
{
	const std::string prefs = dest_dir_path + app_info::instance().folder_layout[17];
	{
		// The inner block ends this stream's life, which flushes and closes the file before the
		// second one is opened.
		std::ofstream out;
		if (ouf_open(&out, prefs + "Skyvane Analytics.prf", ymap_header_text, 10, "no-copyright-string", false))
		{
			// The addition is done before the output, so the file holds the setting plus one: 0 is
			// written as 1.
			out << "_send_analytics " << stg.send_analytics + 1 << "\n";
			std::string proxy;
			UTL_get_proxy_host(proxy);
			if (!proxy.empty())
				out << "_proxy_host " << proxy << "\n";
		}
	}
	std::ofstream out;
	if (ouf_open(&out, dest_dir_path + pref_class::get_path_for_skyvane_settings(), ymap_header_text, 10,
			"no-copyright-string", false))
		out << "_lang " << system_info->language << "\n";
}

// The receipt records the build number for the scenery folder. A failure to write it is logged but
// does not undo the installation, which is already marked as finished.
void any_run_install::write_receipt()
{
	bool write = false;
	switch (m_type)
	{
	case ins_install_new:
		write = true;
		break;
	case ins_install_scenery:
		// Written when at least one of the two calls says no, as when scenery goes from none to
		// some or from some to none. A change from some to some writes nothing.
		write = !(stg.any_scenery_requested() && stg.any_scenery_originally());
		break;
	case ins_install_update:
		write = sim_info.source == ins_src_cdn && get_filter_had_scenery();
		break;
	}
	if (!write)
		return;
	// Taking every tile off removes the emptied scenery folder; the receipt still belongs there.
	make_folder(dest_dir_path + "Planet Scenery/");
	std::string path = dest_dir_path + "Planet Scenery/installer_receipt.json";
	set_path_to_full(path);
	skyvane_log_write(LOG_DEBUG, "INS", "Writing scenery receipt for %d\n", sim_info.selected_build);
	FILE* f = std::fopen(path.c_str(), "wb");
	if (!f)
	{
		skyvane_log_write(LOG_ERROR, "INS", "Could not write scenery receipt at '%s'\n", path.c_str());
		return;
	}
	std::fprintf(f, "{\n\t\"version\":1,\n\t\"build_number\":%d\n}\n", sim_info.selected_build);
	std::fclose(f);
}

void any_run_install::dump_stats(bool complete)
{
	dl_stats s;
	install_get_download_stats(s);
	// The printout needs at least one installed file and a source other than a disc; the analytics
	// calls below do not depend on this test.
	if (s.files_installed >= 1 && sim_info.source != ins_src_dvd)
	{
		std::printf("Files: %d\n", s.files_installed);
		std::printf("Chunks: %d\n", s.chunks);
		std::printf("Total kbytes: %f\n", s.total_kbytes);
		std::printf("DL Time: %f\n", s.dl_time);
		std::printf("DL Rate: %f\n", s.dl_rate);
		std::printf("DL deviation: %f\n", s.dl_deviation);
		std::printf("Retries: %d\n", s.retries);
		std::printf("Source: %d\n", (int)sim_info.source);
		std::printf("Complete: %s\n", complete ? "yes" : "no");
		std::printf("Fatal Errors: %d\n", m_fatal_error_count);
		std::fflush(stdout);
	}
	// The cast gives null both when there is no analytics object and when it is of another kind.
	// The figures are handed over before the session they belong to is ended.
	if (auto* r = dynamic_cast<ins_analytics_recorder*>(g_analytics))
		r->finished_download(s, sim_info, complete, m_fatal_error_count, m_type);
	if (g_analytics)
	{
		g_analytics->end_analytics_session();
		g_analytics->start_analytics_session("Skyvane Installer", UTL_program_info::installer_version_semantic, false);
	}
}
