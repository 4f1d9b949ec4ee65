#pragma once
// The depth probe: grab(x, y) arms the drawing thread's command buffer; when its render pass
// ends, the 4 x 4 block of depth around the pixel is copied into one slot of a ring of small
// host-visible buffers; readback(slot) waits for that command buffer and unprojects the pixel's
// depth through the matrices and viewport saved at grab time. A multisampled depth image is first
// resolved by a tiny pass into a 4 x 4 single-sample r32f image, which is then copied.
#include <cstdint>
#include <vector>

#include "core/gfx/Vulkan/gfx_vk.h"
#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_command_buffer.h"

class gfx_bindable_image;
class gfx_descriptor_set_streaming;
class gfx_framebuffer;
class gfx_shader_module;
class gfx_texture_view;
class gfx_vk_allocation;
class gfx_vk_command_buffer;
class gfx_vk_logical_device;

class gfx_vk_depth_probe : public gfx_depth_probe
{
public:
	enum slot_state : uint32_t
	{
		slot_idle = 1,
		slot_armed = 2,
		slot_copied = 3,
	};

	struct slot
	{
		float projection[16] = {};
		float model_view[16] = {};
		int32_t viewport[4] = {};
		int32_t offset_in_block[2] = {};
		int32_t block_origin[2] = {};
		// The image row the armed command buffer copies the block from.
		int32_t block_row = 0;
		// Where the copied block starts in the image: moved inwards near the right and bottom edges.
		int32_t copy_origin[2] = {};
		bool reversed_depth = false;
		// 16 floats of host-visible memory the block is copied into.
		VkBuffer m_buffer = VK_NULL_HANDLE;
		gfx_vk_allocation* allocation = nullptr;
		float* mapped = nullptr;
		gfx_object_handle<gfx_command_buffer> command_buffer;
		uint32_t state = slot_idle;
	};

	gfx_vk_depth_probe(gfx_vk_logical_device* device, unsigned slots, gfx_render_surface_format format);
	~gfx_vk_depth_probe() override;

	unsigned grab(int x, int y) override;
	void readback(unsigned slot, float* point) override;

	// The armed pass ended with this depth image: a multisampled one is resolved first, a
	// single-sample one copied directly.
	void copy_at_end_of_pass(gfx_vk_command_buffer* cb, int32_t x, int32_t y, gfx_bindable_image* depth,
		uint32_t slot);
	// Resolves the block at (x, row) of a multisampled depth image into the resolve framebuffer
	// and records there where the block starts. Texture views are fatal.
	void pre_resolve_grab(gfx_vk_command_buffer* cb, int32_t x, int32_t y, gfx_bindable_image* depth, uint32_t slot);
	// Copies the block at (x, row) of image (a single-sample depth image or attachment), or with
	// image null the resolved block, into the slot. Texture views are fatal.
	void post_resolve_grab(gfx_vk_command_buffer* cb, int32_t x, int32_t y, gfx_bindable_image* image, uint32_t slot);

	// The format of a view that shows only the depth of a texture of this format, which has both
	// depth and stencil: a sampled view may not show the two together. None (the texture's own
	// format) for every other format.
	static gfx_render_surface_format depth_view_format(gfx_render_surface_format format);
	// 6 (depth and stencil) for the combined formats, else 2 (depth).
	uint32_t get_aspect() const { return m_aspect; }
	const slot& get_slot(uint32_t index) const { return m_ring[index]; }
	// The block's first texel (x, y) inside an image of that size, clamped so that the block fits.
	static void copy_origin(int32_t x, int32_t y, uint32_t width, uint32_t height, int32_t out[2]);
	// The depth read for a slot: the texel of the grabbed pixel inside the copied block.
	static float slot_depth(const float block[16], const slot& s);

private:
	gfx_vk_logical_device* m_vk_device;
	gfx_object_handle<gfx_framebuffer> m_resolve_framebuffer;
	gfx_bindable_image* m_cached_texture = nullptr;
	gfx_object_handle<gfx_texture_view> m_cached_view;
	std::vector<slot> m_ring;
	uint32_t m_next_slot = 0;
	uint32_t m_aspect = 2;
};

// Makes the pieces every depth probe of the device shares: the "depth resolve rp" render pass, the
// depth-resolve shader module and its pipelines now; the resolve's streaming descriptor set at the
// first resolve. Replaces earlier ones.
void gfx_vk_depth_probe_init(gfx_vk_logical_device* device);
// The resolve's streaming descriptor set, null until the first resolve after the init.
gfx_descriptor_set_streaming* GFX_vk_depth_resolve_set();
