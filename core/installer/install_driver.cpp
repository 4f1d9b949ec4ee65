/*
 * Drives an install as a polled state machine over worker stages joined by rings: an optional
 * signer, the readers, a decompressor and a disk writer. install_files() builds the pipeline on
 * its first call, then feeds retries and new packages and sorts the results that have come back
 * into done, fetch again or failed. Two ticket counters tell whether anything is still inside. The
 * state is global to this unit and has no lock of its own, so the functions here belong on one
 * thread; only the rings and the readers' statistics are shared with the workers.
 */
#include "core/installer/install_driver.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <list>

#include "core/installer/ins_packages.h"
#include "core/installer/ins_paths.h"
#include "core/installer/http_req.h"
#include "core/installer/ins_decompressor.h"
#include "core/installer/ins_dvd_reader.h"
#include "core/installer/ins_hd_writer.h"
#include "core/installer/ins_items.h"
#include "core/installer/ins_url_reader.h"
#include "core/installer/ins_url_signer.h"
#include "core/installer/server_list.h"
#include "core/installer/sim_info.h"
#include "core/types/UTL_thread.h"
#include "core/types/log.h"
#include "core/types/ytim_state.h"

namespace {

// Ring capacities: they bound how many packages are held in memory at once.
constexpr int k_in_capacity = 400;
constexpr int k_encode_capacity = 400;
constexpr int k_decode_capacity = 32;
constexpr int k_out_capacity = 32;
constexpr int k_sign_capacity = 64;

// Server-error retries go on while the delay they came back from is within this limit,
// indexed by !essential.
constexpr float k_5xx_delay_limit[2] = {160.0f, 40.0f};
// Doubles with each retry. An essential package waits 5, 10, 20, 40, 80, 160 and then 320 seconds:
// 160 is still within its limit of 160, but coming back from 320 is not. An optional one stops
// after the wait of 80, the first above 40.
constexpr float k_5xx_first_delay = 5.0f;
// Server errors allowed over the whole install, unless they are a tiny share of the files.
constexpr int k_5xx_allowance = 49;
// In percent of the file count. Once 49 errors are used up, the next passes only if 49 * 100 /
// files is at most 0.01, which takes about 490,000 files.
constexpr double k_5xx_share_pct = 0.01;

// Corrupt downloads halt the install once there are this many and they are more than one
// in k_bad_dl_ratio of the results.
constexpr int k_bad_dl_min = 5;
constexpr int k_bad_dl_ratio = 50;

// log_err() compares against this packed form, so packages dropped by a cancel leave no lines in
// the log.
const uint32_t k_cancelled_code = 0x40000000u | ECANCELED;

// The stages keep pointers to these rings, so a ring must outlive every stage that uses it.
ins_req_fifo* s_in_fifo = nullptr;
ins_req_fifo* s_sign_fifo = nullptr;
ins_encoded_fifo* s_encode_fifo = nullptr;
ins_decoded_fifo* s_decode_fifo = nullptr;
ins_result_fifo* s_out_fifo = nullptr;

ins_url_signer* s_url_signer = nullptr;
std::vector<ins_url_reader*> s_net_readers;
ins_dvd_reader* s_dvd_reader = nullptr;
ins_decompressor* s_decompressor = nullptr; // its presence means the pipeline exists
ins_hd_writer* s_hd_writer = nullptr;

// Requests held outside the pipeline: those sitting out a server-error delay and those that found
// the ring full. They count as tickets only once pushed.
std::list<ins_req_file*> s_retry_list;

// In counts pushes into the request ring; out counts results and dropped requests taken back.
// Equal counters mean that nothing is inside the pipeline.
int s_tickets_in = 0;
int s_tickets_out = 0;
int s_installed_files = 0;
float s_down_tot = 0;
float s_down_now = 0;
double s_start_time = 0;
int s_bad_dl = 0;
int s_bad_net = 0;
int s_bad_http = 0;
int s_5xx_retries_in_flight = 0; // packages between server-error retries
// 0 while nothing has failed for good, 1 when only optional packages have, 2 once an essential one
// has; 2 is not lowered again during the install.
int essential_pkg_failed = 0;
// Which marked files have been written in this install: an archive that holds a file twice
// hands back two results for it, and the file must still count once.
std::vector<char> s_installed;

err_code_t install_err_num;
std::string install_err_msg;
std::string install_err_path;

// Lets the statistics still be asked for after the pipeline and its readers are gone.
dl_stats s_last_stats;

int file_count() { return (int)sim_info.file_list.size(); }

bool is_marked(int i) { return sim_info.nth_file_selected(i).want_download != 0; }

// Regional scenery is optional; everything else belongs to the simulator proper.
bool essential_for(int index)
{
	const file_version_struct& v = sim_info.nth_file_selected(index);
	return !(v.is_scenery && v.scenery_kind == 0x10);
}

std::string package_path(int index, int current_disk)
{
	const file_version_struct& v = sim_info.nth_file_selected(index);
	std::string name = sim_info.base_path + "/" + suffix_for_file(v.path, index);
	// With no disc (-1) the path stays relative, for the signer or a reader to complete with a
	// server address.
	return current_disk == -1 ? name : sim_info.dvd_path + name;
}

// The list must not be empty, as there would be no element to read; requeue() checks this first.
int lowest_slot(const std::vector<int>& slots) { return *std::min_element(slots.begin(), slots.end()); }

bool any_reader_can_download()
{
	for (ins_url_reader* r : s_net_readers)
		if (!r->in_penalty_box())
			return true;
	return false;
}

// Weights each reader's mean by its number of rates and pools the squared deviations. Rates of 90,
// 100 and 110 in one reader (deviations 200) and a single 200 in another give a mean of (300 +
// 200) / 4 = 125 and a deviation of sqrt(200 / 2) = 10.
void pooled_rate(float& rate, float& deviation)
{
	float n_sum = 0, nm_sum = 0, q_sum = 0, n1_sum = 0;
	for (ins_url_reader* r : s_net_readers)
	{
		float n, m, q;
		{
			// The worker updates the three values under this lock, so reading them together keeps
			// them from the same moment.
			StLocker guard(&r->m_rate_lock);
			n = r->m_rate_count;
			m = r->m_rate_mean;
			q = r->m_rate_sq_dev;
		}
		n_sum += n;
		nm_sum += n * m;
		q_sum += q;
		n1_sum += n - 1.0f;
	}
	// Without readers (a disc) or samples there is no rate.
	rate = n_sum > 0 ? nm_sum / n_sum : 0.0f;
	deviation = n1_sum > 0 ? std::sqrt(q_sum / n1_sum) : 0.0f;
}

void live_stats(dl_stats& s)
{
	s.files_installed = s_installed_files;
	s.chunks = s_tickets_out;
	// Sums the manifest sizes of written files, not the bytes received, so a package fetched twice
	// does not inflate it.
	s.total_kbytes = s_down_now;
	s.dl_time = (float)(ytim_clock().real_time - s_start_time);
	pooled_rate(s.dl_rate, s.dl_deviation);
	s.retries = s_bad_net + s_bad_dl + s_bad_http;
}

void record_error(const ins_err& e, bool with_path)
{
	install_err_num = e.code;
	install_err_msg = error_str(e.code);
	if (with_path)
		install_err_path = e.subject;
}

void build_pipeline(int /*current_disk*/)
{
	printf("Start time: %f\n", ytim_clock().real_time);
	fflush(stdout);

	// The rings come first, because the reader and signer constructors start threads that pop from
	// them at once.
	s_in_fifo = new ins_req_fifo(k_in_capacity);
	s_encode_fifo = new ins_encoded_fifo(k_encode_capacity);
	s_decode_fifo = new ins_decoded_fifo(k_decode_capacity);
	s_out_fifo = new ins_result_fifo(k_out_capacity);
	s_sign_fifo = new ins_req_fifo(k_sign_capacity);

	switch (sim_info.source)
	{
	case ins_src_cdn:
		s_url_signer = new ins_url_signer(s_in_fifo, s_sign_fifo);
		s_net_readers.push_back(new ins_url_reader(s_sign_fifo, s_encode_fifo, std::string()));
		break;
	case ins_src_dvd:
		s_dvd_reader = new ins_dvd_reader(s_in_fifo, s_encode_fifo);
		break;
	default:
		// One reader per server, all popping the same ring: while one sits in its penalty box, the
		// others take the work.
		for (const UTL_server_info& server : server_list.servers)
			s_net_readers.push_back(new ins_url_reader(s_in_fifo, s_encode_fifo, "http://" + server.host + server.path));
		break;
	}
	s_decompressor = new ins_decompressor(s_encode_fifo, s_decode_fifo);
	s_hd_writer = new ins_hd_writer(s_decode_fifo, s_out_fifo);

	// Reset here and not in free_pipeline(), so the progress queries still answer after an install
	// has ended.
	s_tickets_in = s_tickets_out = s_installed_files = 0;
	s_bad_dl = s_bad_net = s_bad_http = s_5xx_retries_in_flight = 0;
	essential_pkg_failed = 0;
	s_down_tot = s_down_now = 0;
	s_installed.assign(sim_info.file_list.size(), 0);
	for (int i = 0; i < file_count(); ++i)
		if (is_marked(i))
			s_down_tot += (float)sim_info.nth_file_selected(i).download_size;
	s_start_time = ytim_clock().real_time;
}

void skip_unmarked(int& cursor)
{
	// A negative cursor is left as it is; it must not be used as an index.
	if (cursor < 0)
		return;
	while (cursor < file_count() && !is_marked(cursor))
		++cursor;
}

void log_result_errors(const ins_file_result* r)
{
	log_err(r->err);
	for (const one_file_result& f : r->files)
		log_err(f.err);
}

// A package that came back without an error for every file it should carry. Such a
// package does not hold what the manifest says, which is corrupt data too.
bool find_missing_file(const ins_file_result* r, ins_err& missing)
{
	// Compares the files asked for with those written. The first one without a good result is
	// enough to condemn the package.
	for (int index : r->slots)
	{
		bool written = false;
		for (const one_file_result& f : r->files)
			if (f.index == index && f.err.ok())
				written = true;
		if (!written)
		{
			ins_make_error(missing, err_code_t(err_domain_own, 20016),
				sim_info.nth_file_selected(index).path + "-missing", ins_subsys_decompress);
			return true;
		}
	}
	return false;
}

// With no_reader the request has been queued all the same; it only tells the caller that every
// reader is backing off, or that there is none.
enum class requeue_outcome
{
	carry_on,
	no_reader,
};

// Feeds the package of result r again: after a delay for a server error, at once otherwise.
requeue_outcome requeue(const ins_file_result* r, bool server_error, int current_disk)
{
	auto* q = new ins_req_file;
	q->slots = r->slots;
	q->essential = r->essential;
	if (server_error)
	{
		if (r->retry_count > 0)
		{
			q->retry_count = r->retry_count + 1;
			q->retry_delay = r->retry_delay * 2.0f;
		}
		else
		{
			q->retry_count = 1;
			q->retry_delay = k_5xx_first_delay;
		}
		q->retry_time = ytim_clock().real_time + q->retry_delay;
		q->name = r->name;
		// Counted on the first retry only. Later rounds of the same package are already in the
		// number, and take_result() takes it off when the package succeeds or is given up.
		if (q->retry_count == 1)
			++s_5xx_retries_in_flight;
	}
	if (!q->slots.empty())
	{
		// Built anew from the manifest, because the signer overwrites a request's path with the
		// signed address; the retry passes through the signer again.
		q->path = package_path(lowest_slot(q->slots), current_disk);
		if (current_disk == -1)
			q->name = q->path;
	}

	// A server error has to sit out its delay in the list. Anything else goes straight back, or
	// joins the list when the ring is full, since waiting for room would hold up the caller.
	if (server_error)
		s_retry_list.push_back(q);
	else if (s_in_fifo->push(q, 0))
		++s_tickets_in;
	else
		s_retry_list.push_back(q);

	if (!any_reader_can_download())
	{
		record_error(r->err, false);
		return requeue_outcome::no_reader;
	}
	return requeue_outcome::carry_on;
}

void feed_retries()
{
	// Delays differ, so a request that is not due is passed over and a later one may go first. A
	// full ring ends the walk and leaves the rest for the next call.
	for (auto it = s_retry_list.begin(); it != s_retry_list.end();)
	{
		ins_req_file* q = *it;
		if (q->retry_delay > 0 && q->retry_time > ytim_clock().real_time)
		{
			++it;
			continue;
		}
		// Once in the ring a reader may take the request and free it: log from copies.
		const bool delayed = q->retry_delay > 0;
		const bool essential = q->essential;
		const std::string path = q->path;
		const int retry_count = q->retry_count;
		if (!s_in_fifo->push(q, 0))
			break;
		if (delayed)
			skyvane_log_write(LOG_INFO, "INS",
				essential ? "We will retry the core sim file %s after 5xx error (retry: %d)"
						  : "We will retry the optional file %s after 5xx error (retry: %d)",
				path.c_str(), retry_count);
		++s_tickets_in;
		it = s_retry_list.erase(it);
	}
}

// False when the request ring is full.
bool feed_new(int& next_file, int current_disk)
{
	// Stops at the first file of another disc; install_files() asks for that disc once all tickets
	// are back.
	while (next_file < file_count() && sim_info.nth_file_selected(next_file).disc == current_disk)
	{
		if (!is_marked(next_file))
		{
			++next_file;
			continue;
		}
		auto* q = new ins_req_file;
		// One package may carry several files. If marked files 4, 5 and 6 share a folder archive
		// and marked file 7 does not, the request made at 4 holds three slots and the cursor jumps
		// to 7.
		const int following = get_slot_set(next_file, q->slots);
		q->path = package_path(next_file, current_disk);
		if (current_disk == -1)
		{
			q->essential = essential_for(next_file);
			q->name = q->path;
		}
		if (!s_in_fifo->push(q, 0))
		{
			// The cursor has not moved, so the next call builds the same request again.
			delete q;
			return false;
		}
		++s_tickets_in;
		next_file = following;
	}
	return true;
}

void free_pipeline()
{
	// The rates live in the readers, so they are saved before those are deleted. Without a ring
	// there is no pipeline, and the saved figures must stay as they are.
	if (s_out_fifo)
		live_stats(s_last_stats);

	// Stages go in the direction of the data, the rings last: the worker threads use the rings
	// until their stage is destroyed.
	delete s_dvd_reader;
	s_dvd_reader = nullptr;
	delete s_url_signer;
	s_url_signer = nullptr;

	// Direct readers share one request ring: every terminator goes in before any reader is
	// destroyed, so each worker finds one whichever reader's it is.
	for (ins_url_reader* r : s_net_readers)
		if (!r->m_terminators_sent)
		{
			for (size_t i = 0; i < r->m_threads.size(); ++i)
				r->m_in->push(r->m_terminator, -1);
			r->m_terminators_sent = true;
		}
	while (!s_net_readers.empty())
	{
		delete s_net_readers.back();
		s_net_readers.pop_back();
	}

	delete s_decompressor;
	s_decompressor = nullptr;
	delete s_hd_writer;
	s_hd_writer = nullptr;

	delete s_in_fifo;
	s_in_fifo = nullptr;
	delete s_encode_fifo;
	s_encode_fifo = nullptr;
	delete s_decode_fifo;
	s_decode_fifo = nullptr;
	delete s_out_fifo;
	s_out_fifo = nullptr;
	delete s_sign_fifo;
	s_sign_fifo = nullptr;
}

// The ways one result ends the call.
enum class result_outcome
{
	next,
	failed, // return 3
	no_reader, // return 4
};

// Settles one returned package and frees r on every path. Network failures are fed again at once,
// server errors after a delay while allowed, corrupt data until the halt limit is reached. A
// package without errors is then counted as installed, and whatever remains fails for good.
result_outcome take_result(ins_file_result* r, int& done_file, int current_disk)
{
	const int before = s_tickets_out;
	++s_tickets_out;
	// Uses the counts from before this result. With 5 corrupt downloads, 5 * 50 = 250, so another
	// corrupt one halts the install if fewer than 250 results came before it and is fetched again
	// otherwise.
	const bool halt = s_bad_dl >= k_bad_dl_min && s_bad_dl * k_bad_dl_ratio > before;

	const ins_err& E = r->err;
	const bool bad_net = UTL_http_is_error_bad_net(E.code);
	const bool server_error = UTL_http_is_retryable_error(E.code);
	const bool essential = r->essential;

	bool allowed = false;
	if (server_error)
	{
		const int old = s_bad_http++;
		if (r->retry_delay <= k_5xx_delay_limit[essential ? 0 : 1])
			allowed = old < k_5xx_allowance || old * 100.0 / std::max(1, file_count()) <= k_5xx_share_pct;
	}

	// Back from a server-error retry.
	if (r->retry_delay > 0)
	{
		if (E.ok())
		{
			s_5xx_retries_in_flight = std::max(0, s_5xx_retries_in_flight - 1);
			skyvane_log_write(LOG_INFO, "INS", "Download of %s succeeded after %d retries of HTTP 5xx error\n",
				r->name.c_str(), r->retry_count);
		}
		else if (!allowed)
			s_5xx_retries_in_flight = std::max(0, s_5xx_retries_in_flight - 1);
	}

	// E refers into r, so neither may be used after this has run.
	auto requeue_and_go_on = [&](bool as_server_error) {
		const requeue_outcome o = requeue(r, as_server_error, current_disk);
		delete r;
		return o == requeue_outcome::no_reader ? result_outcome::no_reader : result_outcome::next;
	};

	if (bad_net)
	{
		log_err(E);
		++s_bad_net;
		// Network failures are not limited in number here; the readers' penalty boxes space them
		// out.
		return requeue_and_go_on(false);
	}
	if (server_error && allowed)
	{
		log_err(E);
		return requeue_and_go_on(true);
	}

	// Corrupt data, in the package or in any of its files.
	const ins_err* corrupt = nullptr;
	if (error_is_fubar_download_for_error(E.code))
		corrupt = &E;
	for (size_t i = 0; !corrupt && i < r->files.size(); ++i)
		if (error_is_fubar_download_for_error(r->files[i].err.code))
			corrupt = &r->files[i].err;
	ins_err missing;
	const ins_err* first_error = nullptr;
	if (!E.ok())
		first_error = &E;
	for (size_t i = 0; !first_error && i < r->files.size(); ++i)
		if (!r->files[i].err.ok())
			first_error = &r->files[i].err;
	// Looked for only when nothing else went wrong: after a reported error missing files are to be
	// expected, and that error says more about the cause.
	if (!corrupt && !first_error && find_missing_file(r, missing))
		corrupt = &missing;

	if (corrupt && !halt)
	{
		log_err(E);
		if (corrupt == &missing)
			log_err(missing);
		skyvane_log_write(LOG_ERROR, "INS", "We will retry the file to see if we can get a clean download.");
		++s_bad_dl;
		skyvane_log_write(LOG_INFO, "INS", "%d bad DLs out of %d total DLs.\n", s_bad_dl, s_tickets_out);
		return requeue_and_go_on(false);
	}

	if (!corrupt && !first_error)
	{
		for (const one_file_result& f : r->files)
		{
			// Results for files outside the list or not marked for download count for nothing.
			if (f.index < 0 || f.index >= file_count() || !is_marked(f.index))
				continue;
			if (!s_installed[(size_t)f.index])
			{
				s_installed[(size_t)f.index] = 1;
				++s_installed_files;
				s_down_now += (float)sim_info.nth_file_selected(f.index).download_size;
			}
			// Packages can finish out of order, so this follows the highest file written; lower
			// ones may still be under way.
			done_file = std::max(done_file, f.index + 1);
		}
		delete r;
		return result_outcome::next;
	}

	// Failure for good.
	log_result_errors(r);
	if (corrupt == &missing)
		log_err(missing);
	// One of the two is set here, as the branch above took the case where both are null.
	const ins_err& F = first_error ? *first_error : *corrupt;
	if (halt)
		skyvane_log_write(LOG_ERROR, "INS", "Halting on our %d bad DL of %d tickets.\n", s_bad_dl, s_tickets_out);
	record_error(F, true);
	if (essential)
		essential_pkg_failed = 2;
	else if (essential_pkg_failed != 2)
		essential_pkg_failed = 1;
	delete r;
	return result_outcome::failed;
}

// Cancels the reading stages and takes back everything inside the pipeline.
void drain_cancelled()
{
	// cancel() also ends penalty sleeps, so the stages go on passing their packages through, now
	// as cancelled, until the ticket counts meet.
	for (ins_url_reader* r : s_net_readers)
		r->cancel();
	if (s_url_signer)
		s_url_signer->cancel();
	if (s_dvd_reader)
		s_dvd_reader->cancel();

	while (s_tickets_in > s_tickets_out)
	{
		// Requests nobody has taken yet need not travel the pipeline to be dropped; this also
		// ends a kill where no reader exists to take them.
		ins_req_file* q = nullptr;
		if (s_in_fifo->pop(q, 0))
		{
			delete q;
			++s_tickets_out;
			continue;
		}
		ins_file_result* r = nullptr;
		// The short wait keeps this loop from spinning while the stages empty themselves.
		if (s_out_fifo->pop(r, 50))
		{
			log_result_errors(r);
			delete r;
			++s_tickets_out;
		}
	}
	// Requests in this list were not counted as tickets, so the loop above does not see them.
	for (ins_req_file* q : s_retry_list)
		delete q;
	s_retry_list.clear();
}

} // namespace

void log_err(const ins_err& err)
{
	if (err.code.ok() || (uint32_t)err.code.code == k_cancelled_code)
		return;
	skyvane_log_write(LOG_ERROR, "INS", "Error processing %s: %s (%s:%d)", err.subject.c_str(),
		error_str(err.code).c_str(), err.src_file.c_str(), err.src_line);
	skyvane_log_flush();
}

bool install_pipeline_running() { return s_decompressor != nullptr; }

// Meant to be called repeatedly: its pushes and pops do not wait. Only install_done frees the
// pipeline here; after any other result it stays up until a later call finishes or one of the two
// functions below tears it down.
int install_files(int& next_file, int current_disk, int& done_file)
{
	if (!s_decompressor)
		build_pipeline(current_disk);

	// Retries go in before new files, which could otherwise fill the ring ahead of them.
	feed_retries();
	skip_unmarked(next_file);
	skip_unmarked(done_file);
	feed_new(next_file, current_disk);

	ins_file_result* r = nullptr;
	// An early return leaves the remaining results in the ring for the next call.
	while (s_out_fifo->pop(r, 0))
	{
		const result_outcome o = take_result(r, done_file, current_disk);
		if (o == result_outcome::failed)
			return install_pkg_failed;
		if (o == result_outcome::no_reader)
			return install_net_waiting;
	}

	skip_unmarked(done_file);
	const int n = file_count();
	// A package can be still to feed, inside the pipeline or waiting for a retry; the install is
	// done when none of the three holds any.
	if (next_file >= n && s_tickets_in == s_tickets_out && s_retry_list.empty())
	{
		printf("end time: %f\n", ytim_clock().real_time);
		fflush(stdout);
		free_pipeline();
		return install_done;
	}
	// Waits for all tickets, so no package of the current disc is still being read. If the cursor
	// rests on an unmarked file, the next call moves it on first.
	if (next_file < n && s_tickets_in == s_tickets_out && is_marked(next_file) &&
		sim_info.nth_file_selected(next_file).disc != current_disk)
		return install_change_disc;
	// Direct downloads without a single server: nothing will ever take the requests.
	if (s_net_readers.empty() && !s_dvd_reader && s_tickets_in > s_tickets_out)
	{
		ins_err e;
		ins_make_error(e, err_code_t(err_domain_errno, ENETUNREACH, "no download server"), "", ins_subsys_net);
		record_error(e, false);
		return install_net_waiting;
	}
	return install_running;
}

bool install_files_kill()
{
	if (!s_decompressor)
		return true;
	// The rings hold plain pointers, so the packages inside are taken back and freed before the
	// rings go.
	drain_cancelled();
	free_pipeline();
	return true;
}

void nuke_any_pipeline()
{
	if (s_decompressor && (s_tickets_in > s_tickets_out || !s_retry_list.empty()))
		drain_cancelled();
	// With no pipeline built this only deletes null pointers.
	free_pipeline();
}

// ---- Progress queries ----

void install_get_download_stats(dl_stats& stats)
{
	if (s_decompressor)
		live_stats(stats);
	else
		stats = s_last_stats;
}

int install_files_get_pkg_fail_status() { return essential_pkg_failed; }

err_details_t install_files_get_error(bool clear)
{
	err_details_t d;
	d.code = install_err_num;
	d.message = install_err_msg;
	d.subject = install_err_path;
	if (clear)
	{
		// The copy is already made, so a clearing caller gets each error once.
		install_err_num = err_code_ok;
		install_err_msg.clear();
		install_err_path.clear();
	}
	return d;
}

// Appends to rates without clearing it. A rate of -1 stands for a source that is backing off, as 0
// can be a real reading.
void install_get_download_rates(std::vector<std::pair<std::string, float>>& rates, float& down_now, float& down_tot)
{
	down_now = s_down_now;
	down_tot = s_down_tot;
	if (sim_info.source == ins_src_cdn)
	{
		if (s_net_readers.empty())
			return;
		ins_url_reader* r = s_net_readers.front();
		// Signer and reader work in series, so a wait in either one holds up the downloads.
		const bool backing_off = r->in_penalty_box() || (s_url_signer && s_url_signer->in_penalty_box());
		rates.emplace_back("CDN", backing_off ? -1.0f : r->get_dl_rate_now());
		return;
	}
	if (sim_info.source == ins_src_dvd)
		return;
	for (size_t i = 0; i < s_net_readers.size(); ++i)
	{
		// Readers were created in the order of the server list, so the index pairs them; a reader
		// beyond its end gets an empty name.
		std::string name = i < server_list.servers.size() ? server_list.servers[i].name : std::string();
		ins_url_reader* r = s_net_readers[i];
		rates.emplace_back(name, r->in_penalty_box() ? -1.0f : r->get_dl_rate_now());
	}
}

// Covers packages waiting out their delay as well as those being fetched again.
int install_get_files_pending_5xx_retry() { return s_5xx_retries_in_flight; }
