#pragma once
// The install driver: runs the sign, download, unpack, verify and write pipeline for the
// files that the install choice marked want_download, polled once a frame from the main
// thread, and the progress queries over its state. One install at a time.
#include <string>
#include <utility>
#include <vector>

#include "core/installer/ins_err.h"

// Results of install_files.
enum : int
{
	install_running = 0,	 // call again next frame
	install_done = 1,		 // everything fed has come back and no retry waits; the pipeline is gone.
							 // After a 3 the install ends so too, without the failed package.
	install_change_disc = 2, // everything fed has come back; next_file is on another disc
	install_pkg_failed = 3,	 // a package failed for good; the error is readable, the pipeline
							 // stays up: call again to go on without it, or kill
	install_net_waiting = 4, // a package was put back while no reader can download; treat as 0
};

// next_file: the caller's cursor over the manifest (0 at the start of an install).
// current_disk: the disc in the drive, -1 for a network install.
// done_file: one past the highest manifest index written, skipping unmarked files.
int install_files(int& next_file, int current_disk, int& done_file);
// Cancels the reading stages, waits for what is inside the pipeline, drops pending retries
// and tears everything down. Files already written stay. Always true.
bool install_files_kill();
// Freezes the statistics and destroys every stage and ring; with work still inside the
// pipeline it kills it first. Safe without a pipeline.
void nuke_any_pipeline();
// Whether a pipeline exists.
bool install_pipeline_running();

// "Error processing <subject>: <text> (<file>:<line>)" at priority 3 in "INS" and a flush;
// nothing for success or a cancellation.
void log_err(const ins_err& err);

// Download statistics.
struct dl_stats
{
	int files_installed = 0;
	int chunks = 0;			  // results taken, retries included
	float total_kbytes = 0;	  // download_size of the files written
	float dl_time = 0;		  // seconds since the install started
	float dl_rate = 0;		  // pooled mean download rate of the network readers, KB/s
	float dl_deviation = 0;	  // pooled standard deviation of that rate
	int retries = 0;		  // network, corrupt-data and server-error retries
};

// Live while the pipeline exists, else the figures frozen at the last tear-down.
void install_get_download_stats(dl_stats& stats);
// 0 no failure, 1 a package that is not essential failed, 2 an essential package failed.
int install_files_get_pkg_fail_status();
// The last error recorded; with clear, the record is reset to success afterwards.
err_details_t install_files_get_error(bool clear);
// One (name, KB/s) entry per download source, -1 for a source that backs off; none for a
// disc. Appends to `rates`. Only while the pipeline exists.
void install_get_download_rates(std::vector<std::pair<std::string, float>>& rates, float& down_now, float& down_tot);
// Packages waiting for a retry after a server error.
int install_get_files_pending_5xx_retry();
