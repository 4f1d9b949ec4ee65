#pragma once
// The movie pipeline: captured frames are turned into JPEG images on the thread pool and appended,
// strictly in frame order, to AVI files by one writer thread. A file nearing its size limit is
// closed and the movie goes on in a new one.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/files/err_code.h"
#include "core/thread/UTL_continuation.h"
#include "core/types/UTL_thread.h"
#include "core/thread/UTL_threadpool.h"
#include "core/ui/avi_writer.h"

// 4-byte blue, green, red, alpha pixels to 3-byte full-range Y, Cb, Cr (alpha ignored).
void video_bgra_to_ycc(const uint8_t* bgra, uint8_t* ycc, size_t pixels);

// One reusable unit of compression work with its buffers. States: 0 free, 1 queued for
// compression, 2 compressed.
class video_compress_task : public UTL_pool_task
{
public:
	video_compress_task(int width, int height, int quality, size_t input_size);
	~video_compress_task() override;
	video_compress_task(const video_compress_task&) = delete;
	video_compress_task& operator=(const video_compress_task&) = delete;

	// Converts and compresses, then hands the task to its result queue; the task lives on.
	int do_it() override;
	const char* get_debug_name() override { return "Video Compression"; }

	uint8_t* get_input_memory() { return m_input; }
	size_t get_input_size() const { return m_input_pixel_bytes; }
	const uint8_t* get_output_memory() const { return m_output.data(); }
	int get_output_size() const { return m_output_size; }
	int get_frame_number() const { return m_frame_number; }
	int get_state() const { return m_state.load(); }

	// Copies captured pixels into the input block (never more than it holds).
	void consume_capture(const uint8_t* pixels, size_t size);
	// Holds a reference of the group while in flight and queues the compression.
	void compress_async(int frame_number, UTL_message_queue<video_compress_task*>* result_queue,
		const UTL_counted_handle<UTL_continuation_group>& group);
	// Free again: drops the group reference.
	void clear();

	// How queued tasks reach the pool; tests hold them to finish them in an order of their own.
	static void (*s_dispatch)(video_compress_task* task);
	static void dispatch_to_pool(video_compress_task* task);

private:
	WIN_avi_compressor* m_compressor;
	uint8_t* m_input = nullptr;
	size_t m_input_bytes;
	std::unique_ptr<uint8_t[]> m_ycc;
	std::vector<uint8_t> m_output;
	size_t m_input_pixel_bytes;
	size_t m_ycc_bytes;
	int m_output_size = -1;
	int m_frame_number = 0;
	UTL_message_queue<video_compress_task*>* m_result_queue = nullptr;
	std::atomic<int> m_state{0};
	UTL_counted_handle<UTL_continuation_group> m_group;
};

class async_avi_writer
{
public:
	// An empty path names the files automatically from the prefix and the time.
	async_avi_writer(const std::string& prefix, const std::string& path, int width, int height, double fps,
		uint64_t size_limit = k_avi_default_size_limit);
	// Deletes the tasks and joins the writer thread.
	~async_avi_writer();
	async_avi_writer(const async_avi_writer&) = delete;
	async_avi_writer& operator=(const async_avi_writer&) = delete;

	// Makes the tasks (all free) and starts the writer thread.
	void add_compressors(int count, int quality, size_t input_size);
	// A free task, or null: timeout as for a message-queue read (-1 waits, 0 only tries).
	video_compress_task* get_next_empty_buffer(int timeout_ms);
	// The task becomes the movie's next frame.
	void send_frame(video_compress_task* task);
	// The task becomes frame frame_number; numbers must run from 0 without gaps. For callers on
	// several threads at once, whose arrival order is not the frames' order.
	void send_frame(video_compress_task* task, int frame_number);
	// Releases group once every frame sent has been written, the file is closed and the writer
	// thread has ended. Nothing may be sent afterwards.
	void async_shutdown(UTL_counted_handle<UTL_continuation_group> group);

	// The first error of the writer; success while there was none.
	err_code_t get_error() const { return err_code_t::from_code(uint32_t(m_error.load())); }
	// Every file the writer opened, in order (full paths).
	std::vector<std::string> get_files() const;

private:
	static void* compress_thread(void* self);
	void run();
	void open_file(int part);
	void finish_file();
	void flush(std::vector<video_compress_task*>& slots, int& next_to_write);
	void record_error(int error);

	std::string m_prefix;
	std::string m_path;
	int m_width;
	int m_height;
	double m_fps;
	uint64_t m_size_limit;
	std::vector<video_compress_task*> m_tasks;
	UTL_message_queue<video_compress_task*>* m_done;
	UTL_message_queue<video_compress_task*>* m_free;
	std::atomic<int> m_next_frame{0}; // frames may be sent from several workers at once
	std::atomic<int32_t> m_error{0};
	unsigned long m_thread = 0;
	unsigned long m_thread_id = 0;
	bool m_thread_started = false;
	UTL_counted_handle<UTL_continuation_group> m_in_flight;
	UTL_counted_handle<UTL_continuation_group> m_finished;
	UTL_counted_handle<UTL_continuation_group> m_thread_hold;

	// The writer thread's own.
	WIN_avi_writer* m_file = nullptr;
	int m_part = 0;
	mutable UTL_critical_section m_files_lock;
	std::vector<std::string> m_files;
};
