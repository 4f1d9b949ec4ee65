#pragma once
// GPU-crash checkpoints: as a command buffer records, its allocator writes small checkpoint
// objects into an arena and places a marker for each into the command stream (a breadcrumb
// buffer write, or the driver's diagnostic checkpoints). After a device loss the allocator maps
// what the GPU reached back to its checkpoints, and each checkpoint describes itself.
#include <cstdint>
#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/Vulkan/gfx_vk_descriptor_utilities.h"
#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_command.h"
#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_pipeline_desc.h"
#include "core/types/UTL_memory_pool.h"

class gfx_bindable_image;
class gfx_vk_buffer_static;
class gfx_vk_command_buffer;
class gfx_vk_compute_shader;
class gfx_vk_descriptor_set_wrapper;
class gfx_vk_graphics_shader;

std::ostream& operator<<(std::ostream& out, const gfx_memory_ref& ref);
std::ostream& operator<<(std::ostream& out, gfx_bindable_image* image);

class gfx_vk_checkpoint
{
public:
	gfx_vk_checkpoint() = default;
	gfx_vk_checkpoint(gfx_vk_checkpoint* previous, gfx_vk_command_buffer* cb, uint32_t id)
		: m_sequence(id), m_previous(previous), m_command_buffer(cb)
	{
	}
	virtual ~gfx_vk_checkpoint() = default;
	virtual std::string describe() const = 0;

	// The allocator's sequence number: 1 for its first checkpoint.
	uint32_t m_sequence = 0;
	gfx_vk_checkpoint* m_previous = nullptr;
	gfx_vk_command_buffer* m_command_buffer = nullptr;

protected:
	// "Checkpoint: ..., id: ..., queue generation: ..." and, unless this is a marker, the
	// nearest marker recorded before it.
	std::string base_text(bool is_marker) const;
};

class gfx_vk_marker_checkpoint : public gfx_vk_checkpoint
{
public:
	gfx_vk_marker_checkpoint(gfx_vk_checkpoint* previous, gfx_vk_command_buffer* cb, uint32_t id, std::string name)
		: gfx_vk_checkpoint(previous, cb, id), m_name(std::move(name))
	{
	}
	std::string describe() const override;
	void update_name(std::string&& name) { m_name = std::move(name); }

	std::string m_name;
};

class gfx_vk_draw_or_dispatch_checkpoint : public gfx_vk_checkpoint
{
public:
	using gfx_vk_checkpoint::gfx_vk_checkpoint;

	void set_descriptor_wrapper(gfx_vk_descriptor_set_wrapper* wrapper, uint32_t set, uint32_t dynamic_count);
	void set_push_descriptor_data(const gfx_vk_descriptor_slot* slots, uint32_t set);
	// The template that wrote a pushed set: the recorded shader's for that set, none without one.
	virtual const gfx_vk_descriptor_update_template* get_update_template(uint32_t set) const = 0;

	gfx_vk_descriptor_set_wrapper* m_wrappers[4] = {};
	uint32_t m_dynamic_offsets[4][32] = {};
	gfx_vk_descriptor_slot m_push_slots[4] = {};
	int32_t m_push_set = -1;

protected:
	std::string describe_descriptors() const;
};

class gfx_vk_draw_checkpoint : public gfx_vk_draw_or_dispatch_checkpoint
{
public:
	enum kind : uint32_t
	{
		kind_draw,
		kind_draw_indexed,
		kind_draw_indirect,
		kind_draw_indexed_indirect,
	};

	gfx_vk_draw_checkpoint(gfx_vk_checkpoint* previous, gfx_vk_command_buffer* cb, uint32_t id,
		const gfx_command_draw& draw);
	gfx_vk_draw_checkpoint(gfx_vk_checkpoint* previous, gfx_vk_command_buffer* cb, uint32_t id,
		const gfx_command_draw_indexed& draw);
	// Indexed or not, by the flag.
	gfx_vk_draw_checkpoint(gfx_vk_checkpoint* previous, gfx_vk_command_buffer* cb, uint32_t id,
		const gfx_command_draw_indirect& draw, bool indexed);

	void set_shader(gfx_vk_graphics_shader* shader, uint32_t variant)
	{
		m_shader = shader;
		m_variant = variant;
	}
	void set_pipeline_desc(gfx_graphics_pipeline_desc desc) { m_pipeline = desc; }
	void set_mesh_data(const gfx_memory_ref& vertices, const gfx_memory_ref& indices)
	{
		m_vertices = vertices;
		m_indices = indices;
	}
	const gfx_vk_descriptor_update_template* get_update_template(uint32_t set) const override;
	std::string describe() const override;

	kind m_kind;
	gfx_command_draw m_draw{};
	gfx_command_draw_indexed m_draw_indexed{};
	gfx_command_draw_indirect m_draw_indirect{};
	gfx_memory_ref m_vertices{};
	gfx_memory_ref m_indices{};
	gfx_graphics_pipeline_desc m_pipeline;
	gfx_vk_graphics_shader* m_shader = nullptr;
	uint32_t m_variant = 0;
};

class gfx_vk_dispatch_checkpoint : public gfx_vk_draw_or_dispatch_checkpoint
{
public:
	gfx_vk_dispatch_checkpoint(gfx_vk_checkpoint* previous, gfx_vk_command_buffer* cb, uint32_t id, uint32_t x,
		uint32_t y, uint32_t z)
		: gfx_vk_draw_or_dispatch_checkpoint(previous, cb, id), m_x(x), m_y(y), m_z(z)
	{
	}
	void set_shader(gfx_vk_compute_shader* shader) { m_shader = shader; }
	const gfx_vk_descriptor_update_template* get_update_template(uint32_t set) const override;
	std::string describe() const override;

	uint32_t m_x, m_y, m_z;
	gfx_vk_compute_shader* m_shader = nullptr;
};

class gfx_vk_fill_buffer_checkpoint : public gfx_vk_checkpoint
{
public:
	gfx_vk_fill_buffer_checkpoint(gfx_vk_checkpoint* previous, gfx_vk_command_buffer* cb, uint32_t id,
		const gfx_memory_ref& ref, uint8_t value)
		: gfx_vk_checkpoint(previous, cb, id), m_ref(ref), m_value(value)
	{
	}
	std::string describe() const override;

	gfx_memory_ref m_ref;
	uint8_t m_value;
};

class gfx_vk_copy_buffer_checkpoint : public gfx_vk_checkpoint
{
public:
	gfx_vk_copy_buffer_checkpoint(gfx_vk_checkpoint* previous, gfx_vk_command_buffer* cb, uint32_t id,
		const gfx_memory_ref& source, const gfx_memory_ref& destination, uint64_t size)
		: gfx_vk_checkpoint(previous, cb, id), m_source(source), m_destination(destination), m_size(size)
	{
	}
	std::string describe() const override;

	gfx_memory_ref m_source, m_destination;
	uint64_t m_size;
};

class gfx_vk_copy_buffer_image_checkpoint : public gfx_vk_checkpoint
{
public:
	gfx_vk_copy_buffer_image_checkpoint(gfx_vk_checkpoint* previous, gfx_vk_command_buffer* cb, uint32_t id,
		bool to_image, const gfx_memory_ref& buffer, gfx_bindable_image* image)
		: gfx_vk_checkpoint(previous, cb, id), m_to_image(to_image), m_buffer(buffer), m_image(image)
	{
	}
	std::string describe() const override;

	bool m_to_image;
	gfx_memory_ref m_buffer;
	gfx_bindable_image* m_image;
};

class gfx_vk_copy_image_to_image_checkpoint : public gfx_vk_checkpoint
{
public:
	gfx_vk_copy_image_to_image_checkpoint(gfx_vk_checkpoint* previous, gfx_vk_command_buffer* cb, uint32_t id,
		gfx_bindable_image* source, gfx_bindable_image* destination)
		: gfx_vk_checkpoint(previous, cb, id), m_source(source), m_destination(destination)
	{
	}
	std::string describe() const override;

	gfx_bindable_image* m_source;
	gfx_bindable_image* m_destination;
};

class gfx_vk_blit_image_checkpoint : public gfx_vk_checkpoint
{
public:
	gfx_vk_blit_image_checkpoint(gfx_vk_checkpoint* previous, gfx_vk_command_buffer* cb, uint32_t id,
		gfx_bindable_image* source, gfx_bindable_image* destination, uint32_t filter)
		: gfx_vk_checkpoint(previous, cb, id), m_source(source), m_destination(destination), m_filter(filter)
	{
	}
	std::string describe() const override;

	gfx_bindable_image* m_source;
	gfx_bindable_image* m_destination;
	uint32_t m_filter;  // 0 nearest, 1 linear
};

struct gfx_vk_executing_checkpoints
{
	gfx_vk_checkpoint* top_of_pipe = nullptr;
	std::vector<gfx_vk_checkpoint*> between;
	gfx_vk_checkpoint* bottom_of_pipe = nullptr;

	bool empty() const { return between.empty(); }
};

class gfx_vk_checkpoint_allocator
{
public:
	static constexpr size_t k_arena_size = 356000;

	gfx_vk_checkpoint_allocator() = default;
	explicit gfx_vk_checkpoint_allocator(gfx_vk_command_buffer* cb);
	// Runs every checkpoint's destructor, newest first.
	virtual ~gfx_vk_checkpoint_allocator();

	virtual void begin() {}
	virtual void end() { m_last = nullptr; }
	// Read while the GPU may still run the command buffer: no locks, on the way to the exit.
	virtual gfx_vk_executing_checkpoints get_executing_checkpoints() const = 0;
	virtual void insert_checkpoint(gfx_vk_checkpoint*) {}

	template <class T, class... A>
	T* encode_checkpoint(A&&... args)
	{
		++m_sequence;
		void* room = m_scope->alloc_with_destructor(sizeof(T), 8, [](void* p) { static_cast<T*>(p)->~T(); });
		T* checkpoint = new (room) T(m_last, m_command_buffer, m_sequence, std::forward<A>(args)...);
		m_last = checkpoint;
		insert_checkpoint(checkpoint);
		return checkpoint;
	}
	gfx_vk_marker_checkpoint* encode_marker(std::string name)
	{
		return encode_checkpoint<gfx_vk_marker_checkpoint>(std::move(name));
	}
	void repeat_last_checkpoint()
	{
		if (m_last)
			insert_checkpoint(m_last);
	}

	gfx_vk_checkpoint* get_last() const { return m_last; }
	uint32_t get_sequence() const { return m_sequence; }

protected:
	gfx_vk_command_buffer* m_command_buffer = nullptr;
	std::unique_ptr<UTL_linear_alloc> m_arena;
	std::unique_ptr<UTL_scope_alloc> m_scope;
	gfx_vk_checkpoint* m_last = nullptr;
	uint32_t m_sequence = 0;
};

// The driver's diagnostic checkpoints: the marker is the checkpoint's address.
class gfx_vk_checkpoint_allocator_nvidia : public gfx_vk_checkpoint_allocator
{
public:
	using gfx_vk_checkpoint_allocator::gfx_vk_checkpoint_allocator;

	void end() override;
	gfx_vk_executing_checkpoints get_executing_checkpoints() const override;
	void insert_checkpoint(gfx_vk_checkpoint* checkpoint) override;
};

// Breadcrumbs: each checkpoint's id goes into one of 32 slots of a small host-readable buffer at
// the top of the pipe, and the one before it at offset 128 at the bottom.
class gfx_vk_checkpoint_allocator_amd : public gfx_vk_checkpoint_allocator
{
public:
	static constexpr uint32_t k_slots = 32;
	static constexpr uint32_t k_bottom_offset = 128;

	using gfx_vk_checkpoint_allocator::gfx_vk_checkpoint_allocator;
	~gfx_vk_checkpoint_allocator_amd() override;

	static constexpr uint64_t get_buffer_size() { return 132; }

	void begin() override;
	void end() override;
	gfx_vk_executing_checkpoints get_executing_checkpoints() const override;
	void insert_checkpoint(gfx_vk_checkpoint* checkpoint) override;

	const std::vector<gfx_vk_buffer_static*>& get_old_buffers() const { return m_old_buffers; }
	gfx_vk_buffer_static* get_current_buffer() const { return m_current; }

private:
	std::vector<gfx_vk_buffer_static*> m_old_buffers;
	gfx_vk_buffer_static* m_current = nullptr;
	gfx_vk_checkpoint* m_previous_inserted = nullptr;
	uint32_t m_marker_counter = 0;
};

// The allocator a command buffer of the device gets: breadcrumbs where buffer markers are on,
// the driver's checkpoints where those are, else none.
std::unique_ptr<gfx_vk_checkpoint_allocator> GFX_vk_make_checkpoint_allocator(gfx_vk_command_buffer* cb);
