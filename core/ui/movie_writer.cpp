/*
 * Circulates a fixed set of compression tasks between two queues. A caller takes a task from
 * m_free, fills its input and sends it; the task converts and compresses itself through s_dispatch
 * and arrives on m_done; the writer thread restores frame order, appends to the file and returns
 * the task to m_free. Each sent task holds a reference to m_in_flight until its frame has been
 * dealt with, which is how shutdown learns that nothing is outstanding. Call add_compressors
 * first, then send frames, then async_shutdown, and delete the writer only after the shutdown's
 * group is released.
 */
#include "core/ui/movie_writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/files/FILE_paths.h"
#include "core/types/assert.h"
#include "core/types/log.h"
#include "core/types/reserve.h"
#include "core/ui/capture_paths.h"

namespace {

const char* const k_log_category = "AVI";

// Done-queue markers besides tasks: wake the writer, end the writer.
video_compress_task* const k_wake_marker = reinterpret_cast<video_compress_task*>(intptr_t(-1));
video_compress_task* const k_end_marker = nullptr;


} // namespace

// Weights are scaled by 256. The luma weights sum to 256, so white stays 255; each chroma row sums
// to 1, so greys land on 128. Pure red gives 76, 85, 255.
void video_bgra_to_ycc(const uint8_t* bgra, uint8_t* ycc, size_t pixels)
{
	for (size_t i = 0; i < pixels; ++i, bgra += 4, ycc += 3)
	{
		const int b = bgra[0];
		const int g = bgra[1];
		const int r = bgra[2];
		ycc[0] = uint8_t((77 * r + 150 * g + 29 * b) >> 8);
		ycc[1] = uint8_t(((128 * b - 43 * r - 84 * g) >> 8) + 128);
		ycc[2] = uint8_t(((128 * r - 107 * g - 20 * b) >> 8) + 128);
	}
}

// ---- video_compress_task ----

void (*video_compress_task::s_dispatch)(video_compress_task*) = &video_compress_task::dispatch_to_pool;

void video_compress_task::dispatch_to_pool(video_compress_task* task)
{
	YQ_ASSERT(g_threadpool != nullptr);
	g_threadpool->queue_task(task, UTL_threadpool::prio_background);
}

// A 640 x 360 frame needs 921600 input bytes and 691200 bytes of Y, Cb, Cr.
video_compress_task::video_compress_task(int width, int height, int quality, size_t input_size)
	: m_compressor(WIN_avi_compressor_create(width, height, quality, 1)),
	  m_input_pixel_bytes(size_t(width) * size_t(height) * 4),
	  m_ycc_bytes(size_t(width) * size_t(height) * 3)
{
	// The conversion reads a whole frame of 4-byte pixels whatever the capture delivers.
	m_input_bytes = std::max(input_size, m_input_pixel_bytes);
	m_input = static_cast<uint8_t*>(malloc_retry(m_input_bytes));
	YQ_ASSERT(m_input != nullptr);
	// A first capture shorter than the frame leaves zeros behind it, not undefined bytes.
	std::memset(m_input, 0, m_input_bytes);
	m_ycc.reset(new uint8_t[m_ycc_bytes + 2]());
	m_output.resize(m_ycc_bytes);
}

video_compress_task::~video_compress_task()
{
	WIN_avi_compressor_destroy(m_compressor);
	std::free(m_input);
}

// A short capture keeps the tail of whatever the block held before.
void video_compress_task::consume_capture(const uint8_t* pixels, size_t size)
{
	std::memcpy(m_input, pixels, std::min(size, m_input_bytes));
}

// Every field is set before the dispatch, because a worker may run do_it() at once.
void video_compress_task::compress_async(int frame_number, UTL_message_queue<video_compress_task*>* result_queue,
	const UTL_counted_handle<UTL_continuation_group>& group)
{
	m_group = group;
	m_frame_number = frame_number;
	m_result_queue = result_queue;
	m_output_size = -1;
	m_state.store(1);
	s_dispatch(this);
}

void video_compress_task::clear()
{
	m_state.store(0);
	m_group.reset();
}

int video_compress_task::do_it()
{
	video_bgra_to_ycc(m_input, m_ycc.get(), m_input_pixel_bytes / 4);
	m_output_size = m_compressor->compress(m_ycc.get(), m_output);
	// The state must change before the task is queued: the writer thread may clear it immediately,
	// and a later store would mark a free task as compressed.
	m_state.store(2);
	UTL_message_queue_write(m_result_queue, this);
	return 0;
}

// ---- async_avi_writer ----

async_avi_writer::async_avi_writer(const std::string& prefix, const std::string& path, int width, int height,
	double fps, uint64_t size_limit)
	: m_prefix(prefix), m_path(path), m_width(width), m_height(height), m_fps(fps), m_size_limit(size_limit),
	  m_done(UTL_message_queue_create<video_compress_task*>()),
	  m_free(UTL_message_queue_create<video_compress_task*>()),
	  m_in_flight(UTL_continuation_group::create()), m_finished(UTL_continuation_group::create())
{
	UTL_critical_section_create(&m_files_lock);
}

// The join returns only after run() has read the end marker, so a started writer needs
// async_shutdown first.
async_avi_writer::~async_avi_writer()
{
	for (video_compress_task* task : m_tasks)
		delete task;
	m_tasks.clear();
	if (m_thread_started)
		UTL_thread_join(&m_thread, &m_thread_id);
	m_in_flight.reset();
	m_finished.reset();
	m_thread_hold.reset();
	UTL_message_queue_destroy(m_done);
	UTL_message_queue_destroy(m_free);
	UTL_critical_section_destroy(&m_files_lock);
}

void async_avi_writer::add_compressors(int count, int quality, size_t input_size)
{
	for (int i = 0; i < count; ++i)
	{
		auto* task = new video_compress_task(m_width, m_height, quality, input_size);
		m_tasks.push_back(task);
		UTL_message_queue_write(m_free, task);
	}
	// Both the tasks and this hold must exist before the thread starts: run() sizes its slots from
	// m_tasks and gives up the hold when it ends.
	m_thread_hold = m_finished;
	UTL_thread_create(&async_avi_writer::compress_thread, this, &m_thread, &m_thread_id, nullptr);
	m_thread_started = true;
}

video_compress_task* async_avi_writer::get_next_empty_buffer(int timeout_ms)
{
	video_compress_task* task = nullptr;
	return UTL_message_queue_read(m_free, timeout_ms, task) ? task : nullptr;
}

// This counter does not see numbers passed to the other overload, so one movie should use only one
// of the two.
void async_avi_writer::send_frame(video_compress_task* task)
{
	task->compress_async(m_next_frame++, m_done, m_in_flight);
}

void async_avi_writer::send_frame(video_compress_task* task, int frame_number)
{
	task->compress_async(frame_number, m_done, m_in_flight);
}

void async_avi_writer::async_shutdown(UTL_counted_handle<UTL_continuation_group> group)
{
	// The caller's group is released when m_finished has lost both references: the member, dropped
	// by the continuation below, and m_thread_hold, dropped at the end of run().
	m_finished->add_continuation(UTL_make_continuation(ctx_inline, [g = std::move(group)]() mutable { g.reset(); }));
	m_in_flight->add_continuation(UTL_make_continuation(ctx_inline, [this] {
		UTL_message_queue_write(m_done, k_end_marker);
		// The last reference may end the writer's life: nothing touches it afterwards.
		UTL_counted_handle<UTL_continuation_group> finished = std::move(m_finished);
		finished.reset();
	}));
	UTL_message_queue_write(m_done, k_wake_marker);
	// Comes last: with no frame in flight this posts the end marker at once, and the writer may
	// then go away.
	m_in_flight.reset();
}

std::vector<std::string> async_avi_writer::get_files() const
{
	StLocker lock(&m_files_lock);
	return m_files;
}

void async_avi_writer::record_error(int error)
{
	if (error == 0)
		return;
	int32_t expected = 0;
	// Only the first error is kept. The added high bit keeps the stored value from being zero, so
	// 28 becomes 0x4000001C.
	m_error.compare_exchange_strong(expected, int32_t((uint32_t(error) & 0x0FFFFFFFu) | 0x40000000u));
}

void* async_avi_writer::compress_thread(void* self)
{
	UTL_thread_set_name("Movie writer");
	static_cast<async_avi_writer*>(self)->run();
	return nullptr;
}

void async_avi_writer::open_file(int part)
{
	std::string path;
	bool reserved = false;
	if (m_path.empty())
	{
		path = build_image_movie_path(m_prefix, ".avi");
		reserved = true;
	}
	else
	{
		// A follow-on part must not replace the one just finished.
		path = clean_image_movie_path(m_path, ".avi");
		// Relies on the path ending in ".avi": part 1 of "clip.avi" becomes "clip 1.avi".
		if (part > 0)
			path = path.substr(0, path.size() - 4) + " " + std::to_string(part) + ".avi";
	}
	std::string full = path;
	set_path_to_full(full);
	int error = 0;
	m_file = WIN_avi_writer_create(full, m_width, m_height, 1, &error, m_fps, m_size_limit);
	if (reserved)
		release_image_movie_path(path);
	if (!m_file)
	{
		skyvane_log_write(LOG_ERROR, k_log_category, "Could not create the movie file %s: %s", full.c_str(),
			std::strerror(error));
		record_error(error);
		return;
	}
	StLocker lock(&m_files_lock);
	m_files.push_back(full);
}

void async_avi_writer::finish_file()
{
	record_error(WIN_avi_writer_finish_and_destroy(m_file));
	m_file = nullptr;
}

// Writes as many consecutive frames as have arrived. If they come as 2, 0, 1, the first call
// writes nothing, the second writes 0 and the third writes 1 and 2.
void async_avi_writer::flush(std::vector<video_compress_task*>& slots, int& next_to_write)
{
	for (;;)
	{
		auto slot = std::find_if(slots.begin(), slots.end(),
			[&](video_compress_task* t) { return t && t->get_frame_number() == next_to_write; });
		if (slot == slots.end())
			return;
		video_compress_task* task = *slot;
		*slot = nullptr;
		// Without a file or output the frame is dropped, but its number still advances and its
		// task is still recycled; otherwise senders would run out of tasks.
		if (m_file && task->get_output_size() > 0)
		{
			const int result = WIN_avi_writer_add_frame(m_file, task->get_output_memory(), task->get_output_size());
			if (result > 0)
			{
				skyvane_log_write(LOG_ERROR, k_log_category, "Writing the movie failed: %s", std::strerror(result));
				record_error(result);
				WIN_avi_writer_finish_and_destroy(m_file);
				m_file = nullptr;
			}
			else if (result == -1)
			{
				const int error = WIN_avi_writer_finish_and_destroy(m_file);
				m_file = nullptr;
				if (error)
					record_error(error);
				else
					open_file(m_part++);
			}
		}
		// Clear before queueing: a sender may reuse the task at once, and a late clear would drop
		// its new group reference.
		task->clear();
		UTL_message_queue_write(m_free, task);
		++next_to_write;
	}
}

void async_avi_writer::run()
{
	m_part = 0;
	open_file(m_part++);
	// One slot per task is enough, since a task cannot arrive again before flush() has freed it;
	// the search for an empty slot below therefore succeeds.
	std::vector<video_compress_task*> slots(m_tasks.size(), nullptr);
	int next_to_write = 0;
	for (;;)
	{
		video_compress_task* message = nullptr;
		UTL_message_queue_read(m_done, -1, message);
		if (message == k_wake_marker)
		{
			flush(slots, next_to_write);
			continue;
		}
		if (message == k_end_marker)
		{
			flush(slots, next_to_write);
			break;
		}
		*std::find(slots.begin(), slots.end(), nullptr) = message;
		flush(slots, next_to_write);
	}
	// The file is closed before the hold is dropped, so whoever waits on the shutdown group finds
	// it complete.
	if (m_file)
		finish_file();
	// The last reference may end the writer's life.
	UTL_counted_handle<UTL_continuation_group> hold = std::move(m_thread_hold);
	hold.reset();
}
