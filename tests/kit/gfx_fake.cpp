/*
 * Implements the graphics device and its objects on heap memory, so code above the device layer
 * can run while its commands, transfers and window calls are kept as readable records. The device
 * creates the fakes and notes what was asked for; command buffer stacks and streaming allocators
 * are kept per thread under one mutex. Transfer work collects in an encoder per pipe, moves to a
 * submitted list on a flush and signals when the test calls complete(). Storage works alike: a
 * provider gathers objects until commit(), which gives them images or holds them back for the
 * test. come_to_life() has to run before the device has a transfer coordinator.
 */
#include "kit/gfx_fake.h"
#include "core/types/UTL_stat.h"

#include <algorithm>

#include "core/gfx/gfx_assert.h"

namespace skv_test {

namespace {

// One format's facts. The format number doubles as the index into m_info, so the rows may leave
// gaps: 14 is followed by 18.
struct format_row
{
	uint8_t format;
	uint8_t channels;
	uint8_t block;  // square blocks: 1 or 4
	uint8_t bytes;
};

// Depth and stencil formats have no channels and no bytes per block.
const format_row k_rows[] = {{1, 0, 1, 0}, {2, 0, 1, 0}, {3, 0, 1, 0}, {4, 0, 1, 0}, {5, 0, 1, 0}, {6, 0, 1, 0},
	{7, 1, 1, 1}, {8, 2, 1, 2}, {9, 3, 1, 3}, {10, 4, 1, 4}, {11, 4, 1, 4}, {12, 3, 1, 3}, {13, 4, 1, 4},
	{14, 4, 1, 4}, {18, 1, 1, 2}, {19, 2, 1, 4}, {20, 4, 1, 8}, {21, 1, 1, 4}, {22, 2, 1, 8}, {23, 4, 1, 16},
	{24, 1, 1, 2}, {25, 1, 1, 2}, {26, 1, 1, 2}, {27, 1, 1, 4}, {28, 2, 1, 4}, {29, 3, 1, 4}, {30, 4, 1, 4},
	{31, 4, 1, 4}, {32, 1, 1, 1}, {33, 3, 1, 3}, {34, 4, 1, 4}, {35, 3, 1, 3}, {36, 4, 1, 4}, {37, 0, 1, 0},
	{38, 0, 1, 0}, {39, 0, 1, 0}, {40, 1, 4, 8}, {41, 2, 4, 16}, {42, 3, 4, 8}, {43, 3, 4, 8}, {44, 4, 4, 16},
	{45, 4, 4, 16}, {46, 3, 4, 8}, {47, 4, 4, 8}, {48, 4, 4, 16}, {49, 4, 4, 16}, {50, 3, 4, 8}, {51, 4, 4, 8},
	{52, 4, 4, 16}, {53, 4, 4, 16}, {54, 1, 4, 8}, {55, 2, 4, 16}, {60, 3, 4, 8}, {61, 4, 4, 16}, {62, 4, 4, 8},
	{63, 3, 4, 8}, {64, 4, 4, 16}, {65, 4, 4, 8}};

// Adding or dropping a row fails the build until this count is changed with it.
static_assert(sizeof(k_rows) / sizeof(k_rows[0]) == 58);

} // namespace

fake_texture_formats::fake_texture_formats()
{
	for (const format_row& r : k_rows)
	{
		gfx_texture_format_info& i = m_info[r.format];
		i.format = gfx_render_surface_format(r.format);
		i.channel_count = r.channels;
		i.block_width = r.block;
		i.block_height = r.block;
		i.bytes_per_block = r.bytes;
		// Derived from the format number so that each format gets a distinct value: format 10
		// becomes 1010.
		i.native_format = 1000 + r.format;
	}
}

// Searches the table and not m_info, so a number in a gap, such as 15, counts as unknown even
// though it could be an index.
bool fake_texture_formats::is_known(gfx_render_surface_format format)
{
	for (const format_row& r : k_rows)
		if (r.format == uint8_t(format))
			return true;
	return false;
}

// The check comes before the index, so asking for a format without a row aborts instead of
// returning an entry the constructor did not fill.
const gfx_texture_format_info& fake_texture_formats::get_texture_format_info(gfx_render_surface_format format) const
{
	if (!is_known(format))
		GFX_ABORT("Unknown texture format %s", gfx_render_surface_format_to_str(format));
	return m_info[uint8_t(format)];
}

// Replaces the format's whole capability set; nothing is merged with the earlier value. The table
// holds no capabilities, so a test that needs some has to set them here.
void fake_texture_formats::set_capabilities(gfx_render_surface_format format, gfx_texture_capability caps)
{
	if (!is_known(format))
		GFX_ABORT("Unknown texture format %s", gfx_render_surface_format_to_str(format));
	m_info[uint8_t(format)].capabilities = caps;
}

} // namespace skv_test

namespace skv_test {

namespace {

// Writes buffer, offset and size as one word: buffer 4096, offset 16, size 64 gives "4096@16+64".
// Tests compare these strings, so a change of format here changes the expected records too.
std::string ref_text(const gfx_memory_ref& r)
{
	return std::to_string(r.buffer) + "@" + std::to_string(r.offset) + "+" + std::to_string(r.size);
}

// Staging memory on the heap.
class fake_transfer_buffer : public gfx_transfer_buffer
{
public:
	// The host pointer and the memory ref both name the storage of m_bytes. The vector must keep
	// its size after this, since a reallocation would leave both pointing at freed memory.
	fake_transfer_buffer(gfx_logical_device* device, std::string_view name, gfx_buffer_usage usage,
		gfx_transfer_buffer_mode mode, uint64_t size)
		: gfx_transfer_buffer(device, name, usage, mode, size), m_bytes(size)
	{
		m_host_data = m_bytes.data();
		m_ref = gfx_memory_ref{reinterpret_cast<uintptr_t>(m_bytes.data()), size, 0, 0};
	}

private:
	std::vector<uint8_t> m_bytes;
};

} // namespace

// Only the record is made; the memory behind the ref keeps its bytes. The same holds for the
// copies below, so a test checks what was asked for and not the resulting contents.
void fake_transfer_encoder::fill_buffer(const gfx_memory_ref& ref, uint8_t value)
{
	records.push_back("fill " + ref_text(ref) + " " + std::to_string(value));
}

void fake_transfer_encoder::copy_buffer(const gfx_memory_ref& source, const gfx_memory_ref& destination, uint64_t size)
{
	records.push_back("copy " + ref_text(source) + " " + ref_text(destination) + " " + std::to_string(size));
}

// The record has the number of regions but not their contents, and the texture is not recorded.
void fake_transfer_encoder::copy_buffer_to_texture(const gfx_memory_ref& source, gfx_texture*,
	const std::vector<gfx_buffer_image_copy>& regions)
{
	records.push_back("buffer to texture " + ref_text(source) + " " + std::to_string(regions.size()));
}

// The text gives just the region count; the regions themselves are appended to readbacks, one
// entry per call, so the nth entry belongs to the nth "image to buffer" record.
void fake_transfer_encoder::copy_image_to_buffer(gfx_bindable_image*, const gfx_memory_ref& destination,
	const std::vector<gfx_buffer_image_copy>& regions)
{
	records.push_back("image to buffer " + ref_text(destination) + " " + std::to_string(regions.size()));
	readbacks.push_back(regions);
}

void fake_transfer_encoder::copy_image_to_texture(gfx_bindable_image*, gfx_texture*, const std::vector<gfx_image_copy>& regions)
{
	records.push_back("image to texture " + std::to_string(regions.size()));
	image_copies.push_back(regions);
}

// The filter appears in the text as its enum number, after the region count. The regions go to
// blits, one entry per call.
void fake_transfer_encoder::blit_image_to_texture(gfx_bindable_image*, gfx_texture*,
	const std::vector<gfx_image_blit>& regions, gfx_filter_type filter)
{
	records.push_back("blit " + std::to_string(regions.size()) + " " + std::to_string(filter));
	blits.push_back(regions);
}

void fake_transfer_encoder::set_event(gfx_event*) { records.push_back("set event"); }

gfx_object_handle<gfx_transfer_buffer> fake_transfer_coordinator::create_transfer_buffer(gfx_buffer_usage usage,
	gfx_transfer_buffer_mode mode, uint64_t size, std::string_view name)
{
	return gfx_object_handle<gfx_transfer_buffer>::adopt(new fake_transfer_buffer(m_device, name, usage, mode, size));
}

// Picks a pipe by execution kind and lets fn write into that pipe's open encoder. Without a
// transfer queue, transfer-queue work joins the root pipe, after whatever is already recorded
// there.
void fake_transfer_coordinator::encode_transfers(gfx_transfer_execution execution,
	std::function<void(gfx_transfer_encoder*)>&& fn)
{
	std::vector<std::unique_ptr<fake_transfer_encoder>>* pipe = nullptr;
	if (execution == gfx_transfer_execution_root)
		pipe = &root_pipe;
	else if (execution == gfx_transfer_execution_transfer_queue)
		pipe = m_has_transfer_queue ? &transfer_pipe : &root_pipe;
	// For other execution kinds fn is dropped without being called, so nothing is recorded.
	if (!pipe)
		return;
	// A pipe has one open encoder between flushes: two calls before a flush append to the same
	// records, and the first call after a flush starts a new encoder.
	if (pipe->empty())
		pipe->push_back(std::make_unique<fake_transfer_encoder>());
	fn(pipe->back().get());
}

// Work tied to a command buffer skips the pipes, so flush() and complete() do not affect it. Its
// encoder signals when the command buffer's submit continuation runs.
void fake_transfer_coordinator::encode_transfers(gfx_command_buffer* cb, std::function<void(gfx_transfer_encoder*)>&& fn)
{
	auto* encoder = new fake_transfer_encoder;
	fn(encoder);
	// The records and blits are copied out now because the encoder is deleted on submission, while
	// tests may read them later.
	command_buffer_records.push_back(encoder->records);
	command_buffer_blits.push_back(encoder->blits);
	// Visibility is signalled as soon as encoding is done, whereas the encoder's own signal waits
	// for the submission.
	encoder->m_visibility->signal();
	// Lives until the command buffer is submitted.
	cb->add_submit_continuation(UTL_make_continuation(ctx_inline, [encoder] {
		// The signal has to come before the delete, as it is a call on the encoder itself.
		encoder->signal();
		delete encoder;
	}));
}

// Submits the root pipe's encoder before the transfer pipe's, so submitted keeps that order.
// Nothing is signalled here; that is left to complete().
void fake_transfer_coordinator::flush()
{
	++flushes;
	for (auto* pipe : {&root_pipe, &transfer_pipe})
	{
		for (auto& e : *pipe)
			submitted.push_back(std::move(e));
		// Moving the pointers out leaves null entries behind. Without the clear the pipe would not
		// look empty, and the next encode_transfers() would hand fn a null encoder.
		pipe->clear();
	}
}

// Submits the root pipe alone: the transfer pipe stays open for more work, and the flushes counter
// does not change.
void fake_transfer_coordinator::flush_sync_pipe()
{
	for (auto& e : root_pipe)
		submitted.push_back(std::move(e));
	root_pipe.clear();
}

// Plays the part of the GPU finishing. It reaches only encoders that were flushed; work still in a
// pipe stays unsignalled. For each encoder visibility is signalled first, then the encoder itself.
void fake_transfer_coordinator::complete()
{
	for (auto& e : submitted)
	{
		e->m_visibility->signal();
		e->signal();
	}
	submitted.clear();
}

} // namespace skv_test

namespace skv_test {

namespace {

// A readback that copies nothing: the bytes start as zeros and stay so unless someone writes
// through the address in fetch_ref().
class fake_readback_buffer : public gfx_readback_buffer
{
public:
	fake_readback_buffer(gfx_logical_device* device, std::string_view name, uint64_t size)
		: gfx_readback_buffer(device, name, nullptr), m_bytes(size)
	{
		m_size = size;
	}
	gfx_memory_ref fetch_ref() override
	{
		return gfx_memory_ref{reinterpret_cast<uintptr_t>(m_bytes.data()), m_bytes.size(), 0, 0};
	}
	// Calls done before returning, so the caller's continuation runs inside this call and must not
	// count on running later.
	void readback_buffer(gfx_command_buffer*, gfx_buffer*, uint64_t, UTL_continuation&& done) override
	{
		done.call();
	}

protected:
	const void* get_ptr_internal() override { return m_bytes.data(); }

private:
	std::vector<uint8_t> m_bytes;
};

// Gives fixed answers: grab() returns 0 for any position, and readback() yields a depth of 1.0 for
// any slot.
class fake_depth_probe : public gfx_depth_probe
{
public:
	using gfx_depth_probe::gfx_depth_probe;
	unsigned grab(int, int) override { return 0; }
	void readback(unsigned, float* out) override { *out = 1.0f; }
};

} // namespace

// The memory region follows the behaviour alone: gfx_allocation_host gives the host region, other
// values the device region. The pool has no effect here and is kept for tests to read.
fake_buffer_static::fake_buffer_static(gfx_logical_device* device, std::string_view name, gfx_buffer_usage usage,
	uint64_t size, gfx_memory_pool pool_, gfx_allocation_behavior behavior_)
	: gfx_buffer_static(device, name, nullptr,
		  behavior_ == gfx_allocation_host ? gfx_memory_region_host : gfx_memory_region_device, usage, size),
	  bytes(size), pool(pool_), behavior(behavior_)
{
}

gfx_memory_ref fake_buffer_static::fetch_ref()
{
	return gfx_memory_ref{reinterpret_cast<uintptr_t>(bytes.data()), bytes.size(), 0, 0};
}

// After an earlier end_specify() the buffer is still signalled. Resetting it makes new waiters
// wait for the new contents; a buffer that is not signalled is left as it is.
void* fake_buffer_static::begin_specify_internal()
{
	if (is_signalled())
		unsignal();
	return bytes.data();
}

// The count goes up before the signal, so code that the signal runs already sees this specify
// counted.
void fake_buffer_static::end_specify()
{
	++specifies;
	signal();
}

// The root queue is made in any case, the other two only on request. Slot 1 is kept for async
// compute and slot 2 for transfer, and a slot not asked for stays null.
fake_device::fake_device(bool async_compute_queue, bool transfer_queue, gfx_physical_device* physical,
	gfx_diagnostic diagnostics)
	: gfx_logical_device(physical, 0, diagnostics)
{
	m_queues[0] = std::make_unique<gfx_queue>(gfx_queue_class_generic);
	m_root_queue = m_queues[0].get();
	if (async_compute_queue)
	{
		m_queues[1] = std::make_unique<gfx_queue>(gfx_queue_class_async_compute);
		m_async_compute_queue = m_queues[1].get();
		m_async_compute = true;
	}
	if (transfer_queue)
	{
		m_queues[2] = std::make_unique<gfx_queue>(gfx_queue_class_transfer);
		m_transfer_queue = m_queues[2].get();
	}
}

fake_device::~fake_device()
{
	// Held buffers go before the queues that may still track command buffers.
	for (auto& b : m_index_buffers)
		b.reset();
	// The coordinator object is owned by m_coordinator. The plain pointer is cleared so that the
	// rest of the teardown cannot reach the coordinator after it is destroyed.
	m_transfer_coordinator = nullptr;
}

// Null slots are skipped, so a position in the result is not a slot number: with a transfer queue
// but no async compute queue, the transfer queue is at index 1, not 2.
std::vector<gfx_queue*> fake_device::get_all_queues()
{
	std::vector<gfx_queue*> out;
	for (auto& q : m_queues)
		if (q)
			out.push_back(q.get());
	return out;
}

// Calling this again keeps the first coordinator, and with it the records made so far. Whether a
// transfer queue exists is passed on once, at creation, and decides if transfer work gets a pipe
// of its own.
void fake_device::come_to_life()
{
	if (!m_coordinator)
		m_coordinator = std::make_unique<fake_transfer_coordinator>(this, m_transfer_queue != nullptr);
	m_transfer_coordinator = m_coordinator.get();
}

gfx_object_handle<gfx_depth_probe> fake_device::create_depth_probe(unsigned slots, gfx_render_surface_format format)
{
	return gfx_object_handle<gfx_depth_probe>::adopt(new fake_depth_probe(this, slots, format));
}

gfx_object_handle<gfx_event> fake_device::create_event(std::string_view)
{
	return gfx_object_handle<gfx_event>::adopt(new fake_event(this));
}

gfx_object_handle<gfx_buffer_static> fake_device::create_buffer(uint64_t size, gfx_buffer_usage usage,
	gfx_memory_pool pool, std::string_view name, gfx_allocation_behavior behavior)
{
	// gfx_allocation_host is the highest behaviour accepted; a larger value aborts before a buffer
	// is made or recorded.
	if (behavior > gfx_allocation_host)
		GFX_ABORT("Invalid buffer allocation behavior");
	auto* b = new fake_buffer_static(this, name, usage, size, pool, behavior);
	buffers_made.push_back(b);
	return gfx_object_handle<gfx_buffer_static>::adopt(b);
}

gfx_object_handle<gfx_readback_buffer> fake_device::create_readback_buffer(uint64_t size, gfx_buffer_usage,
	std::string_view name)
{
	return gfx_object_handle<gfx_readback_buffer>::adopt(new fake_readback_buffer(this, name, size));
}

// The request is noted even when an existing allocator answers it, so allocator_requests counts
// calls, not allocators. The flag is true for host requests and false for device ones.
gfx_buffer_allocator* fake_device::get_host_buffer_allocator(gfx_buffer_usage usage)
{
	allocator_requests.push_back({true, usage});
	return find_allocator(true, usage);
}

gfx_buffer_allocator* fake_device::get_device_buffer_allocator(gfx_buffer_usage usage)
{
	allocator_requests.push_back({false, usage});
	return find_allocator(false, usage);
}

gfx_object_handle<gfx_query> fake_device::create_query(std::string_view name, gfx_query_type type, uint32_t slots)
{
	return gfx_object_handle<gfx_query>::adopt(new fake_query(slots, 1.0f, type, this, name));
}

// A type whose queue the device lacks falls back to the root queue, so asking for a transfer
// command buffer works on a device made without a transfer queue.
gfx_object_handle<gfx_command_buffer> fake_device::create_command_buffer(uint32_t type, std::string_view name)
{
	gfx_queue* queue = m_root_queue;
	if (type == gfx_queue_type_transfer && m_transfer_queue)
		queue = m_transfer_queue;
	else if (type == gfx_queue_type_async_compute && m_async_compute_queue)
		queue = m_async_compute_queue;
	auto* cb = new fake_command_buffer(queue, this, name);
	command_buffers_made.push_back(cb);
	return gfx_object_handle<gfx_command_buffer>::adopt(cb);
}

// Each thread has its own stack, keyed by thread id. The retain keeps the command buffer alive
// while it is on the stack and is paired with the release in pop_command_buffer(), so pushes and
// pops must balance on the same thread.
void fake_device::push_command_buffer(gfx_command_buffer* cb)
{
	cb->retain();
	std::lock_guard<std::mutex> lock(m_stacks_mutex);
	m_stacks[std::this_thread::get_id()].push_back(cb);
}

void fake_device::pop_command_buffer()
{
	gfx_command_buffer* top;
	{
		std::lock_guard<std::mutex> lock(m_stacks_mutex);
		auto& stack = m_stacks[std::this_thread::get_id()];
		GFX_ASSERT(!stack.empty());
		top = stack.back();
		stack.pop_back();
	}
	// Released after the lock is gone: this may be the last reference, and a destructor that
	// called back into the device would block on m_stacks_mutex, which a thread cannot take twice.
	top->release();
}

// Returns null when this thread has nothing pushed. The lookup inserts an empty stack for a new
// thread, so even this query changes the map and needs the lock. No reference is added for the
// caller.
gfx_command_buffer* fake_device::get_active_command_buffer()
{
	std::lock_guard<std::mutex> lock(m_stacks_mutex);
	auto& stack = m_stacks[std::this_thread::get_id()];
	return stack.empty() ? nullptr : stack.back();
}

gfx_object_handle<gfx_timeline_semaphore> fake_device::create_timeline_semaphore(std::string_view name)
{
	return gfx_object_handle<gfx_timeline_semaphore>::adopt(new fake_timeline_semaphore(this, name));
}

} // namespace skv_test

namespace skv_test {

// Updates the tracked state first, then keeps the command in records. The size comes from the
// caller and must cover the whole derived record, because the parameter's type shows only the
// base.
void fake_command_buffer::encode_command(const gfx_command& record, size_t size)
{
	track(record);
	if (record.opcode == gfx_op_execute_barriers)
	{
		// The barrier data is kept as a typed copy in barriers, while records gets a single opcode
		// byte. That keeps the command's place in the order for opcodes(), but such an entry must
		// not be read as a full record.
		barriers.push_back(static_cast<const gfx_command_execute_barriers&>(record).data);
		records.push_back({record.opcode});
		return;
	}
	const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
	// This is a shallow copy: pointers inside the record are kept as they are, so their targets
	// must still exist when a test follows them.
	records.emplace_back(bytes, bytes + size);
	run_pass_hooks(records.back());
}

// Relies on the opcode being the first byte of a record and on no entry being empty.
std::vector<uint8_t> fake_command_buffer::opcodes() const
{
	std::vector<uint8_t> out;
	for (const auto& r : records)
		out.push_back(r[0]);
	return out;
}

void fake_command_buffer::run_pass_hooks(std::vector<uint8_t>& bytes)
{
	// A backend calls the pass hooks while it encodes a begin-pass record; the timestamps they
	// append land in the kept copy.
	if (bytes[0] == gfx_op_begin_render_pass && bytes.size() >= sizeof(gfx_command_begin_render_pass))
	{
		// The hook needs a real object with proper alignment, which a byte vector does not
		// promise, so the bytes are copied into a local first.
		gfx_command_begin_render_pass r{};
		std::memcpy(static_cast<void*>(&r), bytes.data(), sizeof(r));
		will_begin_render_pass(r.name.text, r.desc);
		// Without this copy back, what the hook put into desc would be lost with the local.
		std::memcpy(bytes.data(), static_cast<const void*>(&r), sizeof(r));
	}
	else if (bytes[0] == gfx_op_begin_compute_pass && bytes.size() >= sizeof(gfx_command_begin_compute_pass))
	{
		gfx_command_begin_compute_pass r{};
		std::memcpy(static_cast<void*>(&r), bytes.data(), sizeof(r));
		will_begin_compute_pass(r.name.text, r.desc);
		std::memcpy(bytes.data(), static_cast<const void*>(&r), sizeof(r));
	}
}

// Acquires ('a'), releases ('r'), waits ('w') and signals ('s') share the one list sync_ops, so a
// test can check their order relative to each other.
void fake_command_buffer::image_acquire(gfx_bindable_image* image, gfx_queue* from)
{
	sync_ops.push_back({'a', image, from, 0});
}

void fake_command_buffer::image_release(gfx_bindable_image* image, gfx_queue* to)
{
	sync_ops.push_back({'r', image, to, 0});
}

// Only records the wait; nothing blocks here, even when the value has not been reached.
void fake_command_buffer::semaphore_wait(gfx_timeline_semaphore* semaphore, uint64_t value)
{
	sync_ops.push_back({'w', semaphore, nullptr, value});
}

// The counter rises when the signal is recorded, not when the command buffer is submitted: at 4,
// this records and returns 5. The semaphore must be a fake_timeline_semaphore, as the cast is
// unchecked.
uint64_t fake_command_buffer::semaphore_signal(gfx_timeline_semaphore* semaphore)
{
	auto* fake = static_cast<fake_timeline_semaphore*>(semaphore);
	const uint64_t value = ++fake->signalled;
	sync_ops.push_back({'s', semaphore, nullptr, value});
	return value;
}

// These statics are shared by the whole process, so values set by one test stay for the next one
// until they are set again.
gfx_capability_report fake_backend::report;
gfx_logical_device* fake_backend::device = nullptr;
int fake_backend::init_calls = 0;

// With no device set, this only counts the call and returns the prepared report.
gfx_capability_report fake_backend::init()
{
	++init_calls;
	if (device)
	{
		device->initialize();
		// Earlier tests of the process may have made the first device already.
		gfx_logical_device::set_tls_device(device);
	}
	return report;
}

} // namespace skv_test

namespace skv_test {

fake_buffer_allocator::~fake_buffer_allocator() = default;

namespace {

// A chunk over heap bytes; its buffer handle is their address.
class fake_chunk : public gfx_buffer_allocator::buffer_allocation
{
public:
	// A capacity of 0 still gets one byte, so the handle names real storage. Any sort class other
	// than 0 puts the chunk in the host region, yet the host pointer is set for both regions.
	fake_chunk(gfx_logical_device* device, std::string_view name, uint64_t capacity, int sort_class)
		: buffer_allocation(device, name, sort_class ? gfx_memory_region_host : gfx_memory_region_device, capacity),
		  m_bytes(new uint8_t[capacity ? capacity : 1])
	{
		m_buffer = reinterpret_cast<uintptr_t>(m_bytes.get());
		m_host_base = m_bytes.get();
		m_sort_class = sort_class;
	}

private:
	std::unique_ptr<uint8_t[]> m_bytes;
};

} // namespace

// Sizes over max_chunk are noted in tries and then refused with null, which lets a test exercise
// the caller's failure path. A size equal to max_chunk still succeeds.
gfx_buffer_allocator::buffer_allocation* fake_buffer_allocator::allocate_buffer(uint64_t size)
{
	tries.push_back(size);
	if (size > max_chunk)
		return nullptr;
	return new fake_chunk(m_device, get_name(), size, sort_class);
}

void fake_buffer_allocator::free_buffer(buffer_allocation* chunk)
{
	// The capacity is read before the release, which may delete the chunk.
	freed.push_back(chunk->m_capacity);
	chunk->release();
}

// Returns this thread's first allocator whose usage covers every requested bit, or makes one. An
// allocator for bits 0b011 serves a request for 0b001, but a request for 0b100 gets a new one.
// Host and device allocators live in separate lists, at index 0 and 1.
gfx_buffer_allocator* fake_device::find_allocator(bool host, gfx_buffer_usage usage)
{
	std::lock_guard<std::mutex> lock(m_stacks_mutex);
	auto& list = m_allocators[host ? 0 : 1][std::this_thread::get_id()];
	for (auto& a : list)
		if ((a->m_usage & usage) == usage)
			return a.get();
	list.push_back(gfx_object_handle<fake_buffer_allocator>::adopt(new fake_buffer_allocator(this, usage)));
	// Applied only when an allocator is made: a later change of streaming_alignment does not reach
	// existing ones, and 0 keeps the allocator's own alignment.
	if (streaming_alignment)
		list.back()->m_alignment = streaming_alignment;
	return list.back().get();
}

// Lists the calling thread's allocators only. The pointers are borrowed; the device's handles keep
// the objects alive.
std::vector<fake_buffer_allocator*> fake_device::streaming_allocators(bool host)
{
	std::vector<fake_buffer_allocator*> out;
	std::lock_guard<std::mutex> lock(m_stacks_mutex);
	for (auto& a : m_allocators[host ? 0 : 1][std::this_thread::get_id()])
		out.push_back(a.get());
	return out;
}

void fake_device::mark_end_of_frame()
{
	// Runs before the lock is taken, because a call from the base class into find_allocator()
	// would otherwise block on the mutex this thread already holds.
	gfx_logical_device::mark_end_of_frame();
	std::lock_guard<std::mutex> lock(m_stacks_mutex);
	// Covers the allocators of every thread, not just the caller's.
	for (auto& kind : m_allocators)
		for (auto& [thread, list] : kind)
			for (auto& a : list)
				a->mark_end_of_frame();
}

gfx_object_handle<gfx_descriptor_set_static> fake_device::create_descriptor_set(gfx_descriptor_set_layout* layout,
	uint32_t set)
{
	return gfx_object_handle<gfx_descriptor_set_static>::adopt(new gfx_descriptor_set_static(this, layout, set));
}

gfx_object_handle<gfx_descriptor_set_layout> fake_device::create_descriptor_set_layout(gfx_shader_module* module,
	const gfx_descriptor_set_layout_desc& desc)
{
	return gfx_object_handle<gfx_descriptor_set_layout>::adopt(new gfx_descriptor_set_layout(desc, module));
}

gfx_object_handle<gfx_descriptor_set_update_template> fake_device::create_descriptor_set_update_template(
	gfx_descriptor_set_layout* layout, const gfx_descriptor_set_update_template_desc& desc)
{
	++templates_made;
	return gfx_object_handle<gfx_descriptor_set_update_template>::adopt(new fake_update_template(layout, desc));
}

// Keeps the state that later code asks the command buffer for, by following the commands that
// change it. Other opcodes leave it alone.
void fake_command_buffer::track(const gfx_command& record)
{
	switch (record.opcode)
	{
	case gfx_op_viewport:
		m_viewports.assign(1, static_cast<const gfx_command_set_viewport&>(record).viewport);
		break;
	case gfx_op_multi_viewport:
	{
		const auto& r = static_cast<const gfx_command_set_multi_viewport&>(record);
		// Takes at most 4 viewports: a count of 6 keeps the first 4. As with a single viewport,
		// the earlier list is replaced.
		m_viewports.assign(r.viewports, r.viewports + std::min<uint32_t>(r.count, 4));
		break;
	}
	case gfx_op_scissor:
		m_scissors.assign(1, static_cast<const gfx_command_set_scissor&>(record).rect);
		break;
	case gfx_op_scissor_enable:
		m_scissor_enabled = static_cast<const gfx_command_set_scissor_enabled&>(record).enabled;
		break;
	case gfx_op_bind_shader:
		m_shader = static_cast<const gfx_command_bind_shader&>(record).shader;
		break;
	case gfx_op_resume_render_pass:
		// A pass that cannot resume is ended for good.
		if (m_resumable)
			break;
		[[fallthrough]];
	case gfx_op_end_render_pass:
		m_in_render_pass = false;
		m_render_pass = nullptr;
		m_framebuffer = nullptr;
		break;
	default:
		break;
	}
}

} // namespace skv_test

namespace skv_test {

// Runs the continuations of builds still pending, so whoever waits for them is not left waiting
// when the module goes away.
fake_shader_module::~fake_shader_module() { finish_builds(); }

// Parks the request with its continuation, which stays uncalled until finish_builds(); a test can
// thus look at the state while a build is pending. The counters add pipelines, not requests:
// requests with 3 and 2 pipelines add 5.
void fake_shader_module::build_pipelines(gfx_shader_pipeline_desc& request, UTL_continuation&& done)
{
	pipelines_built += uint32_t(request.pipelines.size());
	if (m_pipeline_count)
		m_pipeline_count->m_value += float(request.pipelines.size());
	requests.push_back(
		{request.pipelines, {request.rendering_infos.begin(), request.rendering_infos.end()}, std::move(done),
			request.specialization, request.owner});
}

// Unlike the render pipelines above, a compute build completes within the call. The continuation
// may be empty.
void fake_shader_module::build_compute_pipelines(const void* tag, const gfx_shader_specialization_info& info,
	UTL_continuation&& done)
{
	compute_tags.push_back(tag);
	compute_specializations.push_back(info);
	if (done)
		done.call();
}

// Each lookup is logged, even when make_shaders is off and the answer is null. Shaders are made on
// first use and cached by specializations and variant, so equal requests get the same pointer; the
// module keeps ownership.
gfx_shader* fake_shader_module::get_shader(const gfx_shader_specialization_info& info, gfx_render_pass*)
{
	shader_lookups.push_back(info);
	if (!make_shaders)
		return nullptr;
	std::unique_ptr<fake_shader>& shader = shaders[{info.specializations, info.variant}];
	if (!shader)
	{
		gfx_vertex_format format;
		if (!m_mapping_sets.empty())
		{
			const gfx_shader_mapping_set& set = get_mapping_for_shader_for_build(info, false);
			// Only the first mapping decides the vertex format. Without a mapping set, or with one
			// that is absent or empty, the default format stays.
			if (set.present && !set.mappings.empty())
				format = gfx_vertex_format(set.mappings[0].vertex_layout.value);
		}
		shader = std::make_unique<fake_shader>(this, info.specializations, info.variant, format);
	}
	return shader.get();
}

gfx_object_handle<gfx_shader_module> fake_device::create_shader_module(const gfx_shader_module_desc& desc,
	gfx_shader_module::draw_failure_hook)
{
	auto* module = new fake_shader_module(this, desc);
	// With this flag off, get_shader() would return null for every lookup.
	module->make_shaders = true;
	modules_made.push_back(module);
	return gfx_object_handle<gfx_shader_module>::adopt(module);
}

// Keeps what the write refers to in several forms: the raw pointers, a copy of the data block, the
// refs of bound buffers and handles on bound images. The block's length is not passed in, so it is
// worked out from the bindings as the furthest end of any of them.
void fake_update_template::write_descriptor_set(gfx_descriptor_set* set, const void* data)
{
	writes.push_back({set, data});
	size_t end = 0;
	std::vector<gfx_memory_ref> refs;
	std::vector<gfx_object_handle<gfx_bindable_image>> images;
	for (const gfx_binding_desc& b : m_bindings)
	{
		// The type test sits in the loop condition, so bindings of another type make no pass. A
		// count of 0 is read as one element, here and in the size below.
		for (uint32_t i = 0; b.type == 4 && i < std::max<uint32_t>(b.element_count, 1); ++i)
		{
			gfx_bindable_image* image = nullptr;
			std::memcpy(&image, static_cast<const uint8_t*>(data) + b.data_offset + 8 * i, sizeof(image));
			images.emplace_back(image);
		}
		const size_t element = b.type == 6 || b.type == 8 ? 32 : 8;
		// A binding of type 6 at offset 16 with 2 elements ends at 16 + 32 * 2 = 80; one of type 4
		// there would end at 16 + 8 * 2 = 32.
		end = std::max(end, size_t(b.data_offset) + element * std::max<uint32_t>(b.element_count, 1));
		if (b.type == 5 || b.type == 7)
		{
			gfx_buffer* buffer = nullptr;
			std::memcpy(&buffer, static_cast<const uint8_t*>(data) + b.data_offset, sizeof(buffer));
			// The ref is fetched at the time of the write, so the entry shows where the buffer was
			// then. A null buffer gives a default ref, which keeps later entries in step with
			// their bindings.
			refs.push_back(buffer ? buffer->fetch_ref() : gfx_memory_ref{});
		}
	}
	const auto* bytes = static_cast<const uint8_t*>(data);
	// The entry in writes has only the caller's pointer; this copy can be read after the caller's
	// block is gone.
	blocks.emplace_back(bytes, bytes + end);
	buffer_refs.push_back(std::move(refs));
	storage_images.push_back(std::move(images));
}

// Calls the pending continuations in request order. The requests stay in the list, so tests can
// still inspect them afterwards.
void fake_shader_module::finish_builds()
{
	for (build_request& r : requests)
		if (r.done)
			r.done.call();
}

gfx_object_handle<gfx_texture_view> fake_texture::create_texture_view(gfx_render_surface_format format,
	gfx_channel_mapping mapping, uint32_t base_mip, uint32_t mip_count, uint32_t base_layer, uint32_t layer_count,
	bool array, gfx_texture_usage usage)
{
	return gfx_object_handle<gfx_texture_view>::adopt(new fake_texture_view(m_device, this, format, mapping,
		base_mip, mip_count, base_layer, layer_count, array, usage));
}

// An empty staging vector tells get_transfer_buffer() to size it anew for this transfer. Regions
// of earlier transfers remain in uploads.
void fake_texture::begin_image_transfer(bool immediate)
{
	gfx_texture::begin_image_transfer(immediate);
	staging.clear();
	regions.clear();
}

void fake_texture::set_image(const unsigned char* pixels, uint32_t layer, uint32_t mip, gfx_render_surface_format format)
{
	gfx_buffer_image_copy region;
	region.width = region.height = region.depth = 1;
	copy_image_data(pixels, layer, mip, format, region);
	// A second image for the same mip and layer within a transfer replaces the earlier region, so
	// each pair is listed once.
	for (gfx_buffer_image_copy& r : regions)
	{
		if (r.mip_level == mip && r.array_layer == layer)
		{
			r = region;
			return;
		}
	}
	regions.push_back(region);
}

void fake_texture::end_image_transfer()
{
	// Read before the base class ends the transfer, so the value is the one this transfer ran
	// with.
	immediate_at_end = m_immediate;
	uploads.push_back(regions);
	// The first finished upload makes the texture its own image and signals it. Later uploads find
	// the image set and skip this.
	if (!m_image)
	{
		m_image = this;
		if (!is_signalled())
			signal();
	}
	gfx_texture::end_image_transfer();
}

// Hands out the place for one mip of one layer in a shared staging block. The first call of a
// transfer sizes the block for all layers, so bytes_per_layer must cover a layer's whole mip chain
// and stay the same between calls; the vector is then not resized and earlier pointers remain
// valid.
void* fake_texture::get_transfer_buffer(const gfx_texture_format_info& info, uint32_t layer, uint32_t mip,
	uint64_t bytes_per_layer, uint64_t& offset)
{
	if (staging.empty())
	{
		// Cube faces are layers of their own, as on the device.
		const bool cube = m_desc.type == gfx_texture_type_cube || m_desc.type == gfx_texture_type_cube_array;
		// A cube with 1 layer and 100 bytes per layer gets 600 bytes, and face 2 starts at 200.
		staging.resize(bytes_per_layer * m_desc.layers * (cube ? 6 : 1));
	}
	offset = layer * bytes_per_layer;
	// Passing mip as the level count adds the size of levels 0 to mip - 1, which lie before this
	// one in the layer.
	if (mip > 0)
		offset += gfx_texture_get_total_bytes_needed(info, static_cast<uint32_t>(m_desc.width),
			static_cast<uint32_t>(m_desc.height), static_cast<uint32_t>(m_desc.depth), mip, 1);
	return staging.data() + offset;
}

// The storage provider is ignored here; fake_storage_device overrides this to register the texture
// with it.
gfx_object_handle<gfx_texture> fake_device::create_texture_with_desc(const gfx_texture_desc& desc,
	const gfx_sampler_desc& sampler_desc, const std::string_view& name, gfx_storage_provider*, bool)
{
	return gfx_object_handle<gfx_texture>::adopt(new fake_texture(this, name, desc, sampler_desc));
}

// An equal description returns the cached sampler, so samplers_made counts cache misses and not
// calls.
gfx_object_handle<gfx_sampler> fake_device::create_sampler(const gfx_sampler_desc& desc)
{
	if (gfx_object_handle<gfx_sampler> cached = sampler_cache.retrieve_sampler(desc))
		return cached;
	auto made = gfx_object_handle<gfx_sampler>::adopt(new gfx_sampler(this, desc));
	++samplers_made;
	sampler_cache.insert_sampler(made.get());
	return made;
}

gfx_object_handle<gfx_render_pass> fake_device::create_render_pass(const gfx_render_pass_desc& desc,
	std::string_view name)
{
	return gfx_object_handle<gfx_render_pass>::adopt(new gfx_render_pass(this, name, desc));
}

} // namespace skv_test

namespace skv_test {

namespace {

// Pointing the image at the texture itself marks it as having storage without any real image. A
// texture that is already signalled is not signalled twice.
void give_image(gfx_texture* texture)
{
	texture->m_image = texture;
	if (!texture->is_signalled())
		texture->signal();
}

} // namespace

fake_desc_framebuffer::fake_desc_framebuffer(gfx_logical_device* device, std::string_view name,
	const gfx_framebuffer_desc& desc)
	: gfx_framebuffer(device, name)
{
	// A given attachment wins over a texture description. With neither, that is with format none,
	// the slot stays empty.
	for (int i = 0; i < gfx_framebuffer_desc::k_slot_count; ++i)
	{
		const gfx_framebuffer_attachment_desc& d = desc.slots[i];
		if (d.attachment)
			slots[i] = d.attachment;
		else if (d.texture_desc.format != gfx_render_surface_format::none)
			slots[i] = gfx_object_handle<gfx_framebuffer_attachment>::adopt(
				new fake_framebuffer_attachment(device, name, d.texture_desc));
	}
}

gfx_object_handle<gfx_framebuffer> fake_device::create_framebuffer(const gfx_framebuffer_desc& desc,
	gfx_storage_provider* provider, std::string_view name)
{
	// The entry holds a handle on the provider, which keeps it alive as long as the entry exists.
	framebuffers_made.push_back({desc, std::string(name), gfx_object_handle<gfx_storage_provider>(provider)});
	auto framebuffer = gfx_object_handle<gfx_framebuffer>::adopt(new fake_desc_framebuffer(this, name, desc));
	if (provider)
		provider->add_framebuffer(framebuffer.get());
	return framebuffer;
}

gfx_object_handle<gfx_framebuffer_attachment> fake_device::create_framebuffer_attachment(const gfx_texture_desc& desc,
	std::string_view name)
{
	return gfx_object_handle<gfx_framebuffer_attachment>::adopt(new fake_framebuffer_attachment(this, name, desc));
}

gfx_object_handle<gfx_framebuffer_attachment> fake_device::create_framebuffer_attachment(const gfx_texture_desc& desc,
	const gfx_sampler_desc&, std::string_view name)
{
	return create_framebuffer_attachment(desc, name);
}

fake_storage_provider::fake_storage_provider(fake_device* device)
	: gfx_storage_provider(device), m_fake_device(device)
{
}

// Places the objects of each aliasing view, creates them in the callback, then takes over the
// plain textures. The provider itself signals at the end even when hold_textures keeps those
// textures waiting.
void fake_storage_provider::commit()
{
	++commits;
	for (auto& view : m_aliasing_storage)
	{
		gfx_aliasing_storage_view* v = view.get();
		v->calculate_object_placement(v->m_desc, m_fake_device->max_allocation_size,
			[this, v](const std::vector<gfx_aliasing_storage_view::placed_object>& objects, unsigned bits,
				uint64_t alignment, uint64_t size, UTL_counted_handle<UTL_continuation_group> group) {
				for (const auto& o : objects)
				{
					// The tag leads from a placed object back to the descriptor it was made for,
					// so the result does not depend on the order of placement.
					auto& d = v->m_descriptors[o.tag];
					if (o.is_texture)
					{
						d.texture = gfx_object_handle<gfx_texture>::adopt(
							new fake_texture(m_fake_device, o.name, o.texture_desc, o.sampler_desc));
						give_image(d.texture.get());
					}
					else
						d.buffer = m_fake_device->create_buffer(o.buffer_size, o.buffer_usage, gfx_memory_pool(0),
							o.name, gfx_allocation_behavior(0));
				}
				// With hold_blocks set the block keeps a handle on the group; otherwise it stores
				// an empty one and does not hold the group past the callback.
				blocks.push_back(block{objects, bits, alignment, size, hold_blocks ? group : UTL_counted_handle<UTL_continuation_group>()});
			});
	}
	// The callbacks use plain pointers to the views, so the list that holds them is cleared only
	// after the loop.
	m_aliasing_storage.clear();
	for (auto& t : m_textures)
		waiting_textures.push_back(t.first);
	m_textures.clear();
	m_framebuffers.clear();
	m_attachments.clear();
	if (!hold_textures)
		grant_storage();
	if (!is_signalled())
		signal();
}

// Gives waiting textures their images; a test calls it when hold_textures is set. The list is
// moved out first, so code run by a signal may add new waiting textures without disturbing the
// loop, and those wait for the next call.
void fake_storage_provider::grant_storage()
{
	std::vector<gfx_object_handle<gfx_texture>> textures = std::move(waiting_textures);
	waiting_textures.clear();
	for (auto& t : textures)
		give_image(t.get());
}

gfx_object_handle<gfx_storage_provider> fake_device::create_storage_provider()
{
	auto p = gfx_object_handle<fake_storage_provider>::adopt(new fake_storage_provider(this));
	// Copied at creation, so changing the device's flag later does not affect providers that
	// already exist.
	p->hold_textures = providers_hold_textures;
	providers.push_back(p);
	return p;
}

gfx_object_handle<gfx_aliasing_storage_view> fake_device::create_aliasing_storage_with_desc(
	const gfx_aliasing_storage_view_desc& desc, gfx_storage_provider* provider, std::string_view name)
{
	auto v = gfx_object_handle<gfx_aliasing_storage_view>::adopt(new gfx_aliasing_storage_view(this, name, desc));
	if (provider)
		provider->add_aliasing_storage_view(v.get());
	return v;
}

// The size is computed from the description, while alignment and type bits are the device's own
// fields, which a test can set to steer the placement.
gfx_memory_requirements fake_device::calculate_texture_requirements(const gfx_texture_desc& desc)
{
	return gfx_memory_requirements{gfx_texture_get_bytes_for_desc(this, desc), texture_alignment, texture_type_bits};
}

gfx_memory_requirements fake_device::calculate_buffer_requirements(uint64_t size, gfx_buffer_usage)
{
	return gfx_memory_requirements{size, buffer_alignment, buffer_type_bits};
}

gfx_object_handle<gfx_texture> fake_storage_device::create_texture_with_desc(const gfx_texture_desc& desc,
	const gfx_sampler_desc& sampler_desc, const std::string_view& name, gfx_storage_provider* provider, bool flag)
{
	// The base version makes the texture and ignores the provider; registering it afterwards lets
	// the provider's commit() give it an image.
	gfx_object_handle<gfx_texture> t = fake_device::create_texture_with_desc(desc, sampler_desc, name, provider, flag);
	if (provider)
		provider->add_texture(t.get(), flag);
	return t;
}

fake_managed_buffer::fake_managed_buffer(gfx_logical_device* device, gfx_managed_buffer_controller* controller,
	uint64_t size, std::string_view name)
	: gfx_managed_buffer(device, name, controller, gfx_buffer_usage_vertex, size)
{
	// A new buffer starts out in host memory, so the first move to expect is one to the device.
	m_ref = gfx_memory_ref{host_buffer, size, 0, 0};
}

void* fake_managed_buffer::begin_specify_internal()
{
	m_bytes.resize(m_size);
	return m_bytes.data();
}

// Nothing is moved yet. The queued handle keeps the buffer alive until finish_transfer() takes it
// off, even if its other owners let go.
void fake_managed_buffer::transfer_to_device(const gfx_memory_ref& ref)
{
	transfers.push_back({true, ref});
	m_running.emplace_back(true, gfx_object_handle<fake_managed_buffer>(this));
}

void fake_managed_buffer::transfer_to_host(const gfx_memory_ref& ref)
{
	transfers.push_back({false, ref});
	m_running.emplace_back(false, gfx_object_handle<fake_managed_buffer>(this));
}

// Completes the oldest running transfer; one must be running. The entry leaves the queue before
// the updates, so a transfer started by them is queued behind the others and not mistaken for this
// one.
void fake_managed_buffer::finish_transfer()
{
	GFX_ASSERT(!m_running.empty());
	auto running = std::move(m_running.front());
	m_running.erase(m_running.begin());
	const bool to_device = running.first;
	// The new ref names the side the transfer went to, with the buffer's full size. What
	// update_memory() returns is kept in probes.
	probes.push_back(update_memory(gfx_memory_ref{to_device ? device_buffer : host_buffer, m_size, 0, 0}));
	update_state(to_device ? state_device : state_host);
	// Last: this may delete the buffer.
	running.second.reset();
}

} // namespace skv_test

namespace skv_test {

void fake_memory_backend::clear_memory_pool(gfx_memory_pool pool)
{
	gfx_memory_controller_backend::clear_memory_pool(pool);
	cleared_pools.push_back(pool);
}

void fake_memory_backend::destroy_memory_pool(gfx_memory_pool pool)
{
	gfx_memory_controller_backend::destroy_memory_pool(pool);
	destroyed_pools.push_back(pool);
}

void fake_memory_backend::receive_memory_pressure_notification(gfx_memory_pressure pressure)
{
	notifications.push_back(pressure);
	gfx_memory_controller_backend_generic::receive_memory_pressure_notification(pressure);
}

// With serve off, the attempt is counted but the request stays pending. With it on, 3 pending
// requests become 2 and served goes up by one.
bool fake_memory_backend::handle_one_pending_allocation(UTL_continuable*)
{
	++attempts;
	if (!serve)
		return false;
	--pending;
	++served;
	return true;
}

// The lock is taken here because the launch call does not take it. The count is raised first, so
// the handler finds the new requests.
void fake_memory_backend::add_requests(int n)
{
	UTL_spin_locker lock(m_lock);
	pending += n;
	launch_allocation_handler_NO_LOCK();
}

} // namespace skv_test

namespace skv_test {
namespace {

std::string rect_text(const int* r)
{
	return std::to_string(r[0]) + " " + std::to_string(r[1]) + " " + std::to_string(r[2]) + " " + std::to_string(r[3]);
}

} // namespace

// The hook runs last, when the new style is already stored and logged.
void fake_window::set_style(gfx_window_style style)
{
	m_style = style;
	calls.push_back("style " + std::to_string(style));
	if (on_set_style)
		on_set_style(*this);
}

void fake_window::set_position(const int* bounds)
{
	std::memcpy(position, bounds, sizeof(position));
	calls.push_back("position " + rect_text(bounds));
}

// The stored position is four edges, so the top left corner stays put: from (10, 20), a size of
// 300 by 200 gives right 310 and bottom 220.
void fake_window::set_size(int width, int height)
{
	position[2] = position[0] + width;
	position[3] = position[1] + height;
	calls.push_back("size " + std::to_string(width) + " " + std::to_string(height));
}

void fake_window::set_resizing_limits(int a, int b, int c, int d)
{
	gfx_window::set_resizing_limits(a, b, c, d);
	const int limits[4] = {a, b, c, d};
	calls.push_back("limits " + rect_text(limits));
}

void fake_window::move_mouse(int x, int y) { calls.push_back("mouse " + std::to_string(x) + " " + std::to_string(y)); }

// Matches on leading characters and keeps call order: "s" finds both style and size entries, and
// an empty prefix returns every call.
std::vector<std::string> fake_window::calls_starting(const std::string& prefix) const
{
	std::vector<std::string> out;
	for (const std::string& c : calls)
		if (c.compare(0, prefix.size(), prefix) == 0)
			out.push_back(c);
	return out;
}

gfx_object_handle<gfx_window> fake_window_device::create_window(int x, int y, int width, int height, int min_width,
	int min_height, int max_width, int max_height, gfx_window_style style, gfx_window* parent,
	const std::string& title)
{
	// Lets a test exercise the failure path: the caller gets an empty handle and no window is
	// made.
	if (fail_windows)
		return {};
	auto* w = new fake_window(this, x, y, width, height, min_width, min_height, max_width, max_height, style, parent,
		title);
	w->focused = focus_new_windows;
	return gfx_object_handle<gfx_window>::adopt(w);
}

} // namespace skv_test
