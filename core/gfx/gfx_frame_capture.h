#pragma once
// A single-shot capture of one frame: which passes ran in which command buffers and a copy of
// every image they touched. The device arms it at the start of a frame; command buffers feed it
// one operation at a time; once nothing is pending (the frame ended and every command buffer that
// fed it completed) it signals, and retrieve_report packages the result as an SQLite database
// ("meta") plus the image bytes in binary blobs.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_perf_report.h"
#include "core/gfx/gfx_transfer.h"
#include "core/thread/UTL_continuation.h"

class gfx_bindable_image;
class gfx_command_buffer;

// Kept by the capture; the device layer does not interpret it.
typedef uint32_t gfx_frame_capture_desc;

enum : uint32_t
{
	gfx_frame_capture_render_pass = 0,
	gfx_frame_capture_compute = 1,
};

// What a command buffer reports for one operation: a render pass (kind 0) or a compute pass (1)
// and the images it read and wrote. A texture view stands for the image it views.
struct gfx_frame_capture_operation_desc
{
	struct entry
	{
		gfx_bindable_image* image = nullptr;
		uint8_t read = 0;
		uint8_t written = 0;
		uint32_t index = 0;	 // attachment index
	};
	uint32_t kind = 0;
	std::string name;
	std::vector<entry> entries;
};

class gfx_frame_capture : public gfx_resource, public UTL_continuable
{
public:
	// One image of a captured operation. Images that cannot be copied (depth and stencil formats,
	// no copy_source usage) are kept with size 0.
	struct image_capture_operation
	{
		gfx_object_handle<gfx_bindable_image> image;
		uint8_t read = 0;
		uint8_t written = 0;
		uint32_t attachment = 0;
		std::vector<gfx_buffer_image_copy> regions;
		uint64_t offset = 0;  // in the operation's readback buffer
		uint64_t size = 0;
		// Set by the report when the bytes equal those of the image's previous copy.
		bool refers_to_earlier = false;
	};

	struct capture_operation
	{
		uint32_t kind = 0;
		std::string name;
		gfx_object_handle<gfx_transfer_buffer> readback;  // none when nothing is copied
		uint64_t size = 0;
		std::vector<image_capture_operation> images;
	};

	// Above this many bytes a new blob starts.
	static constexpr uint64_t k_max_blob_bytes = 0x1FFFFFFF;

	gfx_frame_capture(gfx_logical_device* device, gfx_frame_capture_desc desc);
	~gfx_frame_capture() override;

	// Arms the capture for a frame; a capture serves one frame only.
	void frame_started();
	// The frame ended; signals once nothing else is pending.
	void frame_finished();

	// Records one operation of cb and encodes the copies of its images before cb's later commands.
	virtual void capture_data(gfx_command_buffer* cb, gfx_frame_capture_operation_desc&& desc);
	// The captured frame as a report container: blobs "0.blob", "1.blob"... and "meta.sqlite".
	// Only meaningful once the capture signalled. Empty when the database cannot be made.
	gfx_object_handle<gfx_perf_report_container> retrieve_report();

	gfx_frame_capture_desc get_desc() const { return m_desc; }
	const std::unordered_map<gfx_command_buffer*, std::vector<capture_operation>>& get_command_buffer_operations() const
	{
		return m_command_buffer_operations;
	}

	gfx_frame_capture_desc m_desc;
	bool m_in_use = false;
	std::atomic<int32_t> m_pending{0};
	// Tests lower it to see blobs split without huge images.
	uint64_t m_max_blob_bytes = k_max_blob_bytes;

private:
	void append_operation(gfx_command_buffer* cb, gfx_frame_capture_operation_desc&& desc,
		std::vector<capture_operation>& list);
	void work_done();

	std::atomic<int32_t> m_lock{0};
	std::unordered_map<gfx_command_buffer*, std::vector<capture_operation>> m_command_buffer_operations;
	// Dense ids in order of first sight.
	std::unordered_map<gfx_bindable_image*, uint32_t> m_image_ids;
	// One retained entry per captured operation.
	std::vector<gfx_object_handle<gfx_command_buffer>> m_command_buffers;
};

class gfx_generic_frame_capture : public gfx_frame_capture
{
public:
	using gfx_frame_capture::gfx_frame_capture;
};

// The device's maker of frame captures.
class gfx_frame_capture_factory
{
public:
	virtual ~gfx_frame_capture_factory() = default;
	// A capture for device, not in use, with nothing captured.
	virtual gfx_object_handle<gfx_frame_capture> create_frame_capture(gfx_frame_capture_desc desc) = 0;
};

// "%.2f %s" of a byte count in b, kb, mb, gb, tb or pb.
std::string gfx_frame_capture_size_text(uint64_t bytes);
