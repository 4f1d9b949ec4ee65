#pragma once
// Storage for render targets and transient objects. A storage provider collects framebuffers,
// textures and aliasing views and the backend gives them memory together when it commits. An
// aliasing view places transient textures and buffers that are alive only in some phases of a
// frame in as few memory blocks as possible, letting objects of disjoint phases share bytes.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_framebuffer.h"
#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_sampler.h"
#include "core/gfx/gfx_texture_format.h"
#include "core/thread/UTL_continuation.h"

class gfx_aliasing_storage_view;
class gfx_command_buffer;
class gfx_framebuffer_attachment;
class gfx_logical_device;
class gfx_texture;

struct gfx_memory_requirements
{
	uint64_t size = 0;
	uint64_t alignment = 0;
	uint32_t memory_type_bits = 0;
};

// Phases first .. first + count - 1; count 0 until set.
struct gfx_phase_range
{
	uint32_t first = 0;
	uint32_t count = 0;

	bool is_valid() const { return count != 0; }
	uint32_t last() const { return first + count - 1; }
	bool contains(uint32_t phase) const { return is_valid() && phase >= first && phase - first < count; }
	bool overlaps(const gfx_phase_range& o) const { return first <= o.last() && o.first <= last(); }
};

struct gfx_aliasing_storage_view_desc
{
	struct object
	{
		bool is_texture = false;
		std::string name;
		gfx_phase_range range;
		gfx_texture_desc texture_desc;
		gfx_sampler_desc sampler_desc;
		uint64_t buffer_size = 0;
		gfx_buffer_usage buffer_usage = gfx_buffer_usage_none;
		uint32_t tag = 0;
	};

	// Both return the object's tag, its index in m_objects.
	unsigned add_texture(const gfx_texture_desc& desc, const gfx_sampler_desc& sampler_desc, std::string_view name);
	unsigned add_buffer(uint64_t size, gfx_buffer_usage usage, std::string_view name);
	// Live from first_phase to last_phase inclusive; one range per object.
	void set_object_phase(unsigned tag, unsigned first_phase, unsigned last_phase);
	void set_object_phase(unsigned tag, unsigned phase);

	std::string name;
	std::vector<object> m_objects;
};

class gfx_storage_provider : public gfx_object, public UTL_continuable
{
public:
	explicit gfx_storage_provider(gfx_logical_device* device);
	// Everything collected must have been committed.
	~gfx_storage_provider() override;

	// Hand the collected objects to the backend; the continuable is signalled once all have storage.
	virtual void commit() = 0;
	virtual void commit_now_or_fail() = 0;
	virtual void add_framebuffer(gfx_framebuffer* framebuffer);
	virtual void add_texture(gfx_texture* texture, bool flag);
	virtual void add_aliasing_storage_view(gfx_aliasing_storage_view* view);
	virtual bool need_attachment(gfx_framebuffer_attachment*) const { return true; }
	virtual bool need_texture(gfx_texture*) const { return true; }
	virtual bool need_aliasing_storage_view(gfx_aliasing_storage_view*) const { return true; }

	// Nothing waits but perhaps attachments; nothing at all.
	bool is_empty() const;
	bool empty() const;

	gfx_logical_device* get_device() const { return m_device; }

protected:
	gfx_logical_device* m_device;

public:
	std::vector<gfx_object_handle<gfx_framebuffer>> m_framebuffers;
	std::set<gfx_framebuffer_attachment*> m_attachments;
	std::vector<std::pair<gfx_object_handle<gfx_texture>, bool>> m_textures;
	std::vector<gfx_object_handle<gfx_aliasing_storage_view>> m_aliasing_storage;
};

class gfx_storage_factory
{
public:
	virtual ~gfx_storage_factory() = default;

	virtual gfx_object_handle<gfx_storage_provider> create_storage_provider() = 0;
	// The view is registered with the provider for its commit.
	virtual gfx_object_handle<gfx_aliasing_storage_view> create_aliasing_storage_with_desc(
		const gfx_aliasing_storage_view_desc& desc, gfx_storage_provider* provider, std::string_view name) = 0;
	virtual gfx_memory_requirements calculate_texture_requirements(const gfx_texture_desc& desc) = 0;
	virtual gfx_memory_requirements calculate_buffer_requirements(uint64_t size, gfx_buffer_usage usage) = 0;
	// What separates linear buffers from images in one memory block.
	virtual uint64_t get_image_buffer_alignment() = 0;
};

class gfx_aliasing_storage_view : public gfx_memory_resource, public UTL_continuable
{
public:
	struct object_descriptor
	{
		gfx_object_handle<gfx_texture> texture;
		gfx_object_handle<gfx_buffer_static> buffer;
		gfx_phase_range range;
		uint64_t offset = 0;
		uint64_t size = 0;
	};

	// An object as the placement sees it: its description, requirements and place in its block.
	struct placed_object
	{
		bool is_texture = false;
		gfx_texture_desc texture_desc;
		gfx_sampler_desc sampler_desc;
		uint64_t buffer_size = 0;
		gfx_buffer_usage buffer_usage = gfx_buffer_usage_none;
		std::string name;
		gfx_phase_range range;
		gfx_memory_requirements requirements;
		uint64_t offset = ~uint64_t(0);
		uint32_t tag = 0;

		uint64_t end() const { return offset + requirements.size; }
	};

	// Called once per memory block: allocate it, create its objects and fill their descriptors;
	// the block is done when the last copy of the group handle goes.
	typedef std::function<void(const std::vector<placed_object>& objects, unsigned memory_type_bits,
		uint64_t alignment, uint64_t size, UTL_counted_handle<UTL_continuation_group> group)>
		allocate_function;

	gfx_aliasing_storage_view(gfx_logical_device* device, std::string_view name,
		const gfx_aliasing_storage_view_desc& desc);
	// Releases buffers and textures from the last object to the first.
	~gfx_aliasing_storage_view() override;

	// Places the objects and calls allocate for each block, in block order. max_size 0: no limit
	// on the size of one block.
	void calculate_object_placement(const gfx_aliasing_storage_view_desc& desc, uint64_t max_size,
		allocate_function&& allocate);

	// Drops the contents of every texture that becomes live in phase; true when any did.
	virtual bool activate_phase(unsigned phase, gfx_command_buffer* cb);

	uint64_t get_object_offset(unsigned tag) const { return m_descriptors[tag].offset; }
	uint64_t get_object_size(unsigned tag) const { return m_descriptors[tag].size; }
	gfx_phase_range get_object_range(unsigned tag) const { return m_descriptors[tag].range; }
	gfx_object_handle<gfx_texture> get_texture(unsigned tag) const;
	gfx_object_handle<gfx_buffer_static> get_buffer(unsigned tag) const { return m_descriptors[tag].buffer; }
	gfx_texture* get_texture_promise_no_use(unsigned tag) const { return m_descriptors[tag].texture.get(); }
	gfx_buffer_static* get_buffer_promise_no_use(unsigned tag) const { return m_descriptors[tag].buffer.get(); }
	unsigned get_active_phase() const { return m_active_phase; }

	// Filled by the backend's allocate function.
	std::vector<object_descriptor> m_descriptors;
	// What the view was made from; the backend's commit places it.
	gfx_aliasing_storage_view_desc m_desc;

protected:
	unsigned m_active_phase = 0;
};
