#pragma once
// The step every install flow ends in: it prepares the destination, polls the install engine
// once a frame, shows its progress, waits for discs, asks on a halt, and when the files are in
// writes the new installation's preference files and the scenery receipt and reports the
// download statistics. Main thread only.
#include <string>
#include <utility>
#include <vector>

#include "app/Installer-f/ins_install_type.h"
#include "app/Installer-f/wizard.h"

// The flow's texts, translated by the flow.
struct any_run_install_msgs
{
	std::string cancel_question;	   // the cancel confirmation's question
	std::string cancel_word;		   // its "cancel" choice: first word, rest
	std::string cancel_rest;
	std::string continue_word;		   // its "continue" choice
	std::string continue_rest;
	std::string title;				   // while installing
	std::string title_disc;			   // while waiting for a disc
	std::string halt_general;		   // the halt question: general error text
	std::string halt_options;		   // its options text
	std::string halt_cancel_word;
	std::string halt_cancel_rest;
	std::string halt_continue_word;
	std::string halt_continue_rest;
};

// What the engine tells about a running install, as the progress display reads it.
struct any_run_install_figures
{
	int current_file = 0;		 // the engine's index of the file being installed
	int file_count = 0;			 // manifest files
	float current_mark = 0;		 // that file's progress mark, when it is one of them
	std::string current_path;	 // that file's relative path
	std::vector<std::pair<std::string, float>> rates; // per source, KB/s, negative while it backs off
	float downloaded = 0;		 // KB
	float to_download = 0;		 // KB
	int pending_retry = 0;		 // files waiting for a retry after a server error
};

struct any_run_install_text
{
	float progress = 0;
	std::string progress_text;
	std::string message;
};

// The progress, its line and the message for the figures.
any_run_install_text any_run_install_describe(const any_run_install_figures& f);

class any_run_install : public wizard_func
{
public:
	enum state_t : int
	{
		state_not_started = 0,
		state_running = 1,
		state_finished = 2,
	};

	any_run_install(wizard_collection* owner, int new_folder, const any_run_install_msgs& msgs, ins_install_type type);

	wizard_func* open() override;
	wizard_func* go(wizard_screen& screen) override;
	void close() override;
	bool check_can_close(ins_btn_type why) override;

	// Prints the download statistics and hands them to analytics, whose session then starts anew.
	void dump_stats(bool complete);

	int state() const { return m_state; }
	int fatal_error_count() const { return m_fatal_error_count; }
	bool waiting_for_disc() const { return m_waiting_for_disc != 0; }
	// The destination folder this run created (and may delete); empty when it existed.
	const std::string& made_folder() const { return m_made_folder; }

private:
	wizard_func* poll(wizard_screen& screen);
	void show_progress(wizard_screen& screen, int file_count, bool retrying);
	void wait_for_disc(wizard_screen& screen);
	wizard_func* finished(wizard_screen& screen);
	// Stops the engine and deletes a destination this run made.
	void abandon();
	// Deletes the destination when this run made it, logging a failure.
	void delete_made_folder();
	void record_engine_error();
	void write_new_folder_prefs();
	void write_receipt();

	int m_fatal_error_count = 0;
	int m_next_file = 0;
	int m_current_file = 0;
	int m_state = state_not_started;
	int m_waiting_for_disc = 0;
	int m_new_folder;
	any_run_install_msgs m_msgs;
	ins_install_type m_type;
	std::string m_made_folder;
};

// Makes the destination (ending in "/") with its missing parents; its own folder is made by one
// exclusive create. The folder when this call created it, else empty.
std::string ins_make_new_destination(const std::string& dest);
// Whether a folder may be deleted as a new installation's: never the root, the home folder or
// one of its parents.
bool ins_folder_deletable(const std::string& folder);
