#include "app/Installer-f/ins_checksum.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <sys/stat.h>
#include <unistd.h>

#include "app/Installer-f/ins_choose.h"
#include "core/installer/ins_paths.h"
#include "core/types/md5_utils.h"
#include "core/files/FILE_ops.h"
#include "core/files/FILE_paths.h"
#include "core/files/safe_fd.h"
#include "core/installer/UTL_fifo_processor.h"
#include "core/installer/sim_info.h"
#include "core/types/UTL_thread.h"
#include "core/types/UTL_stat.h"
#include "core/types/log.h"
#include "core/types/md5.h"
#include "core/ui/ytim.h"

namespace {

constexpr int k_ring_capacity = 2048;
constexpr size_t k_mib = 1024 * 1024;

// Files up to this size are read whole and hashed by the hashing stage; larger ones are
// hashed while they are read, in pieces. Whole files in flight are bounded only by their count
// (2048 in the ring, 16 being read), and scenery files run to gigabytes: held whole, a large
// installation would not fit in memory, and a file larger than memory could never be hashed.
// Where the line lies is a matter of speed (a small file is cheapest read whole).
UTL_stat s_whole_file_mb("ins/checksum_whole_file_mb", UTL_stat_tunable, 0.25f);
// Bytes of whole files held by the scan at once (read and waiting to be hashed).
UTL_stat s_memory_mb("ins/checksum_memory_mb", UTL_stat_tunable, 128.0f);
// The most file content the last scan held at once, in kilobytes.
UTL_stat s_peak_kb("ins/stat/checksum_peak_kb", UTL_stat_measure, 0.0f);

size_t mb_tunable(const UTL_stat& s, size_t least)
{
	const float v = s.m_value;
	return v > 0 ? std::max((size_t)(v * (float)k_mib), least) : least;
}

// Bounds the bytes of file content in flight, for the same reason. A reader waits until its file
// fits; one file always fits when nothing else is held, so no file size can stop the scan.
class byte_budget
{
public:
	void set_limit(size_t limit)
	{
		std::lock_guard<std::mutex> g(m_lock);
		m_limit = limit;
		m_peak = 0;
	}
	size_t peak()
	{
		std::lock_guard<std::mutex> g(m_lock);
		return m_peak;
	}
	void acquire(size_t n)
	{
		std::unique_lock<std::mutex> g(m_lock);
		m_room.wait(g, [&] { return m_used == 0 || m_used + n <= m_limit; });
		m_used += n;
		m_peak = std::max(m_peak, m_used);
	}
	void release(size_t n)
	{
		if (!n)
			return;
		{
			std::lock_guard<std::mutex> g(m_lock);
			m_used -= n;
		}
		m_room.notify_all();
	}

private:
	std::mutex m_lock;
	std::condition_variable m_room;
	size_t m_used = 0;
	size_t m_limit = 0;
	size_t m_peak = 0;
};

byte_budget s_budget;
size_t s_whole_file_max = 0;

// Whole-file buffers handed back by the hasher for the next reads: fresh memory for every
// file costs page faults and zero-filling that dwarf the copy itself. Holds at most a bound.
class buffer_pool
{
public:
	ins_byte_buffer take(size_t size)
	{
		std::lock_guard<std::mutex> g(m_lock);
		size_t best = m_free.size();
		for (size_t i = 0; i < m_free.size(); ++i)
			if (m_free[i].capacity() >= size && (best == m_free.size() || m_free[i].capacity() < m_free[best].capacity()))
				best = i;
		if (best == m_free.size())
			return ins_byte_buffer();
		ins_byte_buffer b = std::move(m_free[best]);
		m_free[best] = std::move(m_free.back());
		m_free.pop_back();
		m_bytes -= b.capacity();
		return b;
	}
	void give(ins_byte_buffer&& b)
	{
		b.clear();
		std::lock_guard<std::mutex> g(m_lock);
		if (!b.capacity() || m_bytes + b.capacity() > k_max_bytes)
			return;
		m_bytes += b.capacity();
		m_free.push_back(std::move(b));
	}
	void clear()
	{
		std::lock_guard<std::mutex> g(m_lock);
		m_free.clear();
		m_bytes = 0;
	}

private:
	static constexpr size_t k_max_bytes = 64 * k_mib;
	std::mutex m_lock;
	std::vector<ins_byte_buffer> m_free;
	size_t m_bytes = 0;
};

buffer_pool s_pool;

// Reads the file whole into d->data (charged to the memory bound) when it is at most the
// whole-file size, else hashes it in pieces into d->digest. Failures are errno codes with the
// path as detail and this source location; ENOENT means the file is not there.
err_code_t read_or_hash(const std::string& path, ins_checksum_data* d)
{
	int err = 0;
	int line = 0;
	const std::string full = path_to_full_helper(path);
	safe_fd fd(::open(full.c_str(), O_RDONLY | O_CLOEXEC));
	struct stat st;
	if (!fd.valid())
		err = errno, line = __LINE__;
	else if (fstat(fd.get(), &st) != 0)
		err = errno, line = __LINE__;
	else if (S_ISDIR(st.st_mode))
		err = EISDIR, line = __LINE__;
	else if ((uint64_t)st.st_size <= s_whole_file_max)
	{
		const size_t size = (size_t)st.st_size;
		d->charged = size;
		s_budget.acquire(size);
		d->data = s_pool.take(size);
		d->data.resize(size);
		for (size_t done = 0; done < size && !err;)
		{
			const ssize_t n = ::read(fd.get(), d->data.data() + done, size - done);
			if (n < 0 && errno == EINTR)
				continue;
			if (n <= 0) // a file that ends early is an error, not a shorter file
				err = n < 0 ? errno : EIO, line = __LINE__;
			else
				done += (size_t)n;
		}
	}
	else
	{
		MD5Context ctx;
		MD5Init(&ctx);
		// One piece per reader thread, small enough to stay in the cache while it is hashed.
		constexpr size_t k_piece = 128 * 1024;
		thread_local std::unique_ptr<unsigned char[]> buf(new unsigned char[k_piece]);
		for (;;)
		{
			const ssize_t n = ::read(fd.get(), buf.get(), k_piece);
			if (n < 0 && errno == EINTR)
				continue;
			if (n < 0)
			{
				err = errno ? errno : EIO, line = __LINE__;
				break;
			}
			if (n == 0)
				break;
			MD5UpdateWide(&ctx, buf.get(), (unsigned)n);
		}
		if (!err)
		{
			MD5Final(&ctx);
			d->digest = MD5HexDigest(ctx);
		}
	}
	if (!err)
		return err_code_ok;
	d->err.src_file = short_path(__FILE__);
	d->err.src_line = line;
	return err_code_t(err_domain_errno, err ? err : EIO, path);
}

// Removes what interrupted writes left in the install folder's `folder` (relative, empty for
// the install folder itself). The folder is reached without following any link below the
// install folder: a link on the way ends the walk.
void remove_leftover_temps(const std::string& folder)
{
	safe_fd dir(::open(dest_dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
	for (size_t pos = 0; dir.valid() && pos < folder.size();)
	{
		size_t end = folder.find('/', pos);
		if (end == std::string::npos)
			end = folder.size();
		const std::string comp = folder.substr(pos, end - pos);
		pos = end + 1;
		if (comp.empty() || comp == ".")
			continue;
		if (comp == "..")
			return;
		dir.reset(::openat(dir.get(), comp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
	}
	if (dir.valid())
		FILE_remove_replace_temps(dir.get(), nullptr);
}

class ins_checksum_reader : public UTL_fifo_processor<ins_checksum_req*, ins_checksum_data*>
{
public:
	ins_checksum_reader(UTL_atomic_fifo<ins_checksum_req*>* in, UTL_atomic_fifo<ins_checksum_data*>* out) :
		UTL_fifo_processor(0, in, out, nullptr, "Checksum Reader")
	{
		add_threads(16);
	}
	~ins_checksum_reader() override { stop_workers(); }
	float process(ins_checksum_req* const& req, ins_checksum_data*& out) override;
};

class ins_checksum_calc : public UTL_fifo_processor<ins_checksum_data*, ins_checksum_result*>
{
public:
	ins_checksum_calc(UTL_atomic_fifo<ins_checksum_data*>* in, UTL_atomic_fifo<ins_checksum_result*>* out) :
		UTL_fifo_processor(0, in, out, nullptr, "Checksum calc")
	{
		add_threads(std::clamp(UTL_count_processors(), 1, 8));
	}
	~ins_checksum_calc() override { stop_workers(); }
	float process(ins_checksum_data* const& data, ins_checksum_result*& out) override;
};

float ins_checksum_reader::process(ins_checksum_req* const& req, ins_checksum_data*& out)
{
	std::unique_ptr<ins_checksum_req> owned(req);
	auto* d = new ins_checksum_data;
	out = d;
	d->index = req->index;
	d->mode = req->mode;
	const std::string& rel = sim_info.nth_file_selected(req->index).path;
	const std::string full = dest_dir_path + rel;
	if (req->sweep)
	{
		const size_t slash = rel.rfind('/');
		remove_leftover_temps(slash == std::string::npos ? std::string() : rel.substr(0, slash));
	}

	if (req->mode != 0)
	{
		d->exists = file_exists(full) ? 1 : 0;
		return 0;
	}
	std::string target;
	if (is_sim_link(full, &target))
	{
		d->data.assign(target.begin(), target.end());
		d->exists = 1;
		return 0;
	}

	const err_code_t e = read_or_hash(full, d);
	if (e.ok())
		d->exists = 1;
	else if ((uint32_t)e.code == 0x40000002u)
	{
		d->exists = 0;
		d->err.src_line = -1;
		d->err.src_file.clear();
	}
	else
	{
		d->err.code = e;
		d->err.subsys = ins_subsys_disk;
		d->err.subject = full;
		s_pool.give(std::move(d->data));
		d->digest.clear();
		const std::string dashes(61, '-');
		skyvane_log_write(LOG_ERROR, "DVD", "%s", dashes.c_str());
		skyvane_log_write(LOG_ERROR, "DVD", "Error checking files (%d - %d): %s", (int)e.domain(), e.number(),
			error_str(e).c_str());
		skyvane_log_write(LOG_ERROR, "DVD", "Reading file: %s", full.c_str());
		skyvane_log_write(LOG_ERROR, "DVD", "At: %s:%d", d->err.src_file.c_str(), d->err.src_line);
		skyvane_log_write(LOG_ERROR, "DVD", "%s", dashes.c_str());
	}
	return 0;
}

float ins_checksum_calc::process(ins_checksum_data* const& data, ins_checksum_result*& out)
{
	std::unique_ptr<ins_checksum_data> owned(data);
	auto* r = new ins_checksum_result;
	out = r;
	r->index = data->index;
	r->err = data->err;
	if (data->err.ok())
	{
		file_version_struct& v = sim_info.nth_file_selected(data->index);
		v.sig_have = "NONE";
		if (data->exists)
		{
			if (data->mode != 0)
				v.sig_have = v.sig_want;
			else if (!data->digest.empty())
				v.sig_have = data->digest;
			else
				v.sig_have = md5_it(data->data.data(), data->data.size());
		}
		v.sig_match = v.sig_have == v.sig_want ? 1 : 0;
	}
	// The content is no longer held: let the next file in.
	s_pool.give(std::move(data->data));
	s_budget.release(data->charged);
	return 0;
}

// The scan in progress; its reader's presence means one runs.
UTL_atomic_fifo<ins_checksum_req*>* s_checksum_req_fifo = nullptr;
UTL_atomic_fifo<ins_checksum_data*>* s_checksum_data_fifo = nullptr;
UTL_atomic_fifo<ins_checksum_result*>* s_checksum_result_fifo = nullptr;
ins_checksum_reader* s_checksum_reader = nullptr;
ins_checksum_calc* s_checksum_calc = nullptr;
int s_checksum_in = 0;
int s_checksum_out = 0;
// Per manifest index: the first wanted file of a folder whose leftovers the reader clears.
std::vector<char> s_sweep_first;
double checksum_time_start = 0;
err_code_t checksum_err_num;
std::string checksum_err_msg;

void log_result_error(const ins_checksum_result& r)
{
	if (!r.err.ok())
		ins_log_error(r.err);
}

void tear_down()
{
	delete s_checksum_reader;
	s_checksum_reader = nullptr;
	delete s_checksum_calc;
	s_checksum_calc = nullptr;
	delete s_checksum_req_fifo;
	delete s_checksum_data_fifo;
	delete s_checksum_result_fifo;
	s_pool.clear();
	s_checksum_req_fifo = nullptr;
	s_checksum_data_fifo = nullptr;
	s_checksum_result_fifo = nullptr;
}

std::string folder_of(const std::string& path)
{
	const size_t slash = path.rfind('/');
	return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Marks the first wanted file of each folder of the manifest. A folder that holds a manifest
// file whose own name looks like a leftover is never cleared.
void plan_sweeps()
{
	const int n = (int)sim_info.file_list.size();
	s_sweep_first.assign((size_t)n, 0);
	std::unordered_set<std::string> keep, seen;
	for (int i = 0; i < n; ++i)
	{
		const std::string& path = sim_info.nth_file_selected(i).path;
		if (FILE_is_replace_temp_name(path.substr(path.rfind('/') + 1)))
			keep.insert(folder_of(path));
	}
	for (int i = 0; i < n; ++i)
	{
		if (!want_this_f(i))
			continue;
		std::string folder = folder_of(sim_info.nth_file_selected(i).path);
		if (!keep.count(folder) && seen.insert(std::move(folder)).second)
			s_sweep_first[(size_t)i] = 1;
	}
}

} // namespace

int checksum_directory(int& next_index, int mode, float& progress)
{
	const int n = (int)sim_info.file_list.size();
	if (!s_checksum_reader)
	{
		// Nothing installed yet: every file is absent, and no thread is needed to know it.
		if (!dir_exists(dest_dir_path))
		{
			for (int i = 0; i < n; ++i)
			{
				file_version_struct& v = sim_info.nth_file_selected(i);
				v.sig_have = "NONE";
				v.sig_match = v.sig_want == "NONE" ? 1 : 0;
			}
			return 1;
		}
		s_whole_file_max = mb_tunable(s_whole_file_mb, 64 * 1024);
		s_budget.set_limit(std::max(mb_tunable(s_memory_mb, k_mib), s_whole_file_max));
		s_checksum_req_fifo = new UTL_atomic_fifo<ins_checksum_req*>(k_ring_capacity);
		s_checksum_data_fifo = new UTL_atomic_fifo<ins_checksum_data*>(k_ring_capacity);
		s_checksum_result_fifo = new UTL_atomic_fifo<ins_checksum_result*>(k_ring_capacity);
		s_checksum_reader = new ins_checksum_reader(s_checksum_req_fifo, s_checksum_data_fifo);
		s_checksum_calc = new ins_checksum_calc(s_checksum_data_fifo, s_checksum_result_fifo);
		s_checksum_in = 0;
		s_checksum_out = 0;
		checksum_time_start = ytim.real_time;
		plan_sweeps();
	}

	while (next_index < n)
	{
		if (want_this_f(next_index))
		{
			auto* req = new ins_checksum_req;
			req->index = next_index;
			req->mode = mode;
			req->sweep = next_index < (int)s_sweep_first.size() && s_sweep_first[(size_t)next_index];
			if (!s_checksum_req_fifo->push(req, 0))
			{
				delete req;
				break;
			}
			++s_checksum_in;
		}
		++next_index;
	}
	progress = n ? (float)next_index / (float)n : 0.0f;

	ins_checksum_result* r = nullptr;
	while (s_checksum_result_fifo->pop(r, 0))
	{
		std::unique_ptr<ins_checksum_result> owned(r);
		++s_checksum_out;
		log_result_error(*r);
		if (!r->err.ok())
		{
			checksum_err_num = r->err.code;
			checksum_err_msg = r->err.subject;
			return 2;
		}
	}

	if (next_index >= n && s_checksum_out == s_checksum_in)
	{
		skyvane_log_write(LOG_INFO, "INS", "Filesystem scan took %f seconds.\n", ytim.real_time - checksum_time_start);
		skyvane_log_flush();
		tear_down();
		s_peak_kb.m_value = (float)s_budget.peak() / 1024.0f;
		return 1;
	}
	return 0;
}

err_code_t checksum_get_error(std::string& path)
{
	path = checksum_err_msg;
	return checksum_err_num;
}

void checksum_directory_kill()
{
	if (!s_checksum_reader)
		return;
	while (s_checksum_out < s_checksum_in)
	{
		ins_checksum_result* r = nullptr;
		if (!s_checksum_result_fifo->pop(r, -1))
			continue;
		std::unique_ptr<ins_checksum_result> owned(r);
		++s_checksum_out;
		log_result_error(*r);
	}
	tear_down();
}
