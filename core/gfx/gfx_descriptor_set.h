#pragma once
// Descriptor sets around the shaders' resources: the layout made from a module's reflection,
// update templates that fill one set of a layout from a block of client data, pipeline layouts
// (a layout with one template per set), and the sets themselves: streaming ones, rewritten per
// command buffer as draws need them, and static ones, long-lived resources.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/gfx/gfx_object.h"

class gfx_command_buffer;
class gfx_descriptor_set;
class gfx_descriptor_set_layout;
class gfx_descriptor_set_static;
class gfx_descriptor_set_update_template;
class gfx_queue;
class gfx_shader_module;

// 1 to 8; the backend maps each to its descriptor type.
typedef int32_t gfx_binding_type;

// One binding of a layout, as reflection describes it.
struct gfx_binding_desc
{
	std::string name;
	gfx_binding_type type = 0;
	uint32_t set = 0;
	uint32_t slot = 0;
	uint32_t bind_point = 0;  // for back ends that bind buffers by index
	uint32_t element_count = 0;
	uint32_t first_element = 0;
	int32_t data_offset = 0;  // in the client data block of its set
	int32_t dynamic_index = -1;
	uint8_t stage_mask = 0;  // 1 vertex, 2 fragment, 4 compute
};

struct gfx_descriptor_set_layout_desc
{
	uint32_t dynamic_binding_count[4] = {};
	uint32_t element_count[4] = {};
	std::vector<gfx_binding_desc> bindings;  // sorted by set, then slot
};

struct gfx_descriptor_set_object_template_desc
{
	uint32_t slot = 0;
	uint32_t type = 0;
};

struct gfx_descriptor_set_update_template_desc
{
	uint8_t flag = 0;  // 1: read from a mapping file, 0: made for one set of a layout
	uint32_t set = 0;
	std::vector<gfx_descriptor_set_object_template_desc> entries;
};

class gfx_descriptor_set_factory
{
public:
	virtual ~gfx_descriptor_set_factory() = default;

	// A new static set for one set of the layout.
	virtual gfx_object_handle<gfx_descriptor_set_static> create_descriptor_set(gfx_descriptor_set_layout* layout,
		uint32_t set) = 0;
	virtual gfx_object_handle<gfx_descriptor_set_layout> create_descriptor_set_layout(gfx_shader_module* module,
		const gfx_descriptor_set_layout_desc& desc) = 0;
	virtual gfx_object_handle<gfx_descriptor_set_update_template> create_descriptor_set_update_template(
		gfx_descriptor_set_layout* layout, const gfx_descriptor_set_update_template_desc& desc) = 0;
};

// What a pipeline layout would be made from. Pipeline layouts come from the shader modules'
// mapping sets (gfx_descriptor_set_pipeline_layout); nothing describes one on its own yet.
struct gfx_pipeline_layout_desc;

class gfx_descriptor_set_pipeline_layout;

class gfx_pipeline_factory
{
public:
	virtual ~gfx_pipeline_factory() = default;

	virtual gfx_object_handle<gfx_descriptor_set_pipeline_layout> create_pipeline_layout(
		const gfx_pipeline_layout_desc* desc) = 0;
};

class gfx_descriptor_set_layout : public gfx_object
{
public:
	gfx_descriptor_set_layout(const gfx_descriptor_set_layout_desc& desc, gfx_shader_module* module)
		: gfx_object("gfx_descriptor_set_layout"), m_desc(desc), m_module(module)
	{
	}

	// The first binding of that name, or null.
	const gfx_binding_desc* lookup_binding_desc(std::string_view name) const;
	const gfx_binding_desc* lookup_binding_desc(uint32_t set, uint32_t slot) const;
	// A template writing every binding of the set; empty when the set has no binding.
	gfx_object_handle<gfx_descriptor_set_update_template> create_update_template_for_set(uint32_t set);

	const gfx_descriptor_set_layout_desc& get_desc() const { return m_desc; }
	gfx_shader_module* get_module() const { return m_module; }

	gfx_descriptor_set_layout_desc m_desc;
	gfx_shader_module* m_module;
};

class gfx_descriptor_set_update_template : public gfx_object
{
public:
	gfx_descriptor_set_update_template(gfx_descriptor_set_layout* layout,
		const gfx_descriptor_set_update_template_desc& desc);

	// True when the set already holds what the data block describes.
	virtual bool can_reuse_descriptor_set(gfx_descriptor_set* set, const void* data) = 0;
	// Writes the set from the data block, laid out at the bindings' data offsets.
	virtual void write_descriptor_set(gfx_descriptor_set* set, const void* data) = 0;

	void set_descriptor_set_handle(gfx_descriptor_set* set, uint64_t handle);

	gfx_object_handle<gfx_descriptor_set_layout> m_layout;
	uint8_t m_flag;
	uint32_t m_set;
	std::vector<gfx_descriptor_set_object_template_desc> m_entries;
	std::vector<gfx_binding_desc> m_bindings;  // the layout's bindings the entries name, in layout order
};

struct gfx_descriptor_set_pipeline_layout_desc
{
	gfx_object_handle<gfx_descriptor_set_layout> layout;
	gfx_object_handle<gfx_descriptor_set_update_template> templates[4];  // empty where no template writes the set
};

class gfx_descriptor_set_pipeline_layout : public gfx_object
{
public:
	explicit gfx_descriptor_set_pipeline_layout(const gfx_descriptor_set_pipeline_layout_desc& desc)
		: gfx_object("gfx_descriptor_set_pipeline_layout"), m_layout(desc.layout)
	{
		for (int i = 0; i < 4; ++i)
			m_templates[i] = desc.templates[i];
	}

	gfx_object_handle<gfx_descriptor_set_layout> m_layout;
	gfx_object_handle<gfx_descriptor_set_update_template> m_templates[4];
};

class gfx_descriptor_set
{
public:
	gfx_descriptor_set(gfx_queue* queue, uint32_t is_static) : m_queue(queue), m_static(is_static) {}
	virtual ~gfx_descriptor_set() {}

	void set_handle(uint64_t handle) { m_handle = handle; }

	uint64_t m_handle = 0;
	gfx_queue* m_queue;
	uint32_t m_static;  // 0 streaming, 1 static
};

class gfx_descriptor_set_streaming : public gfx_descriptor_set
{
public:
	gfx_descriptor_set_streaming(gfx_descriptor_set_factory* factory, gfx_queue* queue)
		: gfx_descriptor_set(queue, 0), m_factory(factory)
	{
	}

	// The calling thread's active command buffer.
	static gfx_command_buffer* get_command_buffer();
	// Writes the set through the layout's template of that set, at most once per command-buffer
	// generation unless the data differ.
	void write_descriptor_set(gfx_command_buffer* cb, const gfx_descriptor_set_pipeline_layout* layout,
		const void* data, uint32_t set);
	// The pipeline layout is not part of the record.
	void bind(gfx_command_buffer* cb, const gfx_descriptor_set_pipeline_layout* layout);

	gfx_descriptor_set_factory* m_factory;
	uint64_t m_generation = 0;  // command-buffer generation of the last write
};

class gfx_descriptor_set_static : public gfx_descriptor_set, public gfx_resource
{
public:
	// The layout is not retained: the creator keeps it alive.
	gfx_descriptor_set_static(gfx_logical_device* device, gfx_descriptor_set_layout* layout, uint32_t set);

	gfx_descriptor_set_layout* m_layout;
	uint32_t m_set;
};
