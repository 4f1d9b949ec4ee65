#pragma once
// Down-sampling of a mip chain on the GPU: the lower levels of a destination tree from a level
// of the source tree, up to six levels per compute dispatch, with one of five reductions.
#include <cstdint>

#include "core/gfx/gfx_buffer.h"
#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_texture.h"

class UTL_continuation_group;
class gfx_command_buffer;
class gfx_shader_module;
class gfx_texture_mip_tree;

enum gfx_minify_mode : uint32_t
{
	minify_average = 0,
	minify_srgb_average = 1,       // colour averaged in linear light, alpha plainly
	minify_normal_smoothness = 2,  // normal map with smoothness in alpha
	minify_normal_xy = 3,          // two-channel normal map
	minify_min_max = 4,            // red and blue minimum, green and alpha maximum
};

// The values the start-up build walks.
inline constexpr uint32_t gfx_minify_mode_range[] = {0, 1, 2, 3, 4};
inline constexpr uint32_t gfx_minify_config_range[] = {0, 1, 2};
inline constexpr uint32_t gfx_minify_format_range[] = {0, 1};

// The shader's constant block.
struct u_minify_data
{
	uint32_t mips;           // levels this dispatch writes (1 to 6)
	uint32_t numWorkGroups;  // workgroups in x times y
	uint32_t workGroupOffset[2];
	float invInputSize[2];   // of the dispatch's source mip
	uint32_t pad[2];
};
static_assert(sizeof(u_minify_data) == 32);

// Set 0 of "minify", fields in the order of the binding names.
struct gfx_minify_descriptor_set
{
	gfx_memory_ref SpdGlobalAtomicBuffer;  // unused by the recorded configuration
	gfx_object_handle<gfx_bindable_image> img_dst_12[12];
	gfx_object_handle<gfx_bindable_image> img_dst_6[6];
	gfx_object_handle<gfx_bindable_image> img_dst_8[8];
	gfx_object_handle<gfx_bindable_image> img_src;
	gfx_buffer* u_minify_data = nullptr;
};

// The module, made once by OGL_minify_init; null before.
extern gfx_shader_module* s_minify_module;

// Creates the module and queues the build of its 120 compute pipelines on the group.
void OGL_minify_init(UTL_continuation_group* group);

// Barriers around OGL_minify_internal; a null command buffer is the thread's active one. A count
// of 0 takes every level below the first.
void OGL_minify(gfx_command_buffer* cb, gfx_texture_mip_tree* source, gfx_texture_mip_tree* destination,
	gfx_minify_mode mode, int count);
// The dispatches only: source mip 6k to destination mips 6k + 1 .. 6k + 6.
void OGL_minify_internal(gfx_command_buffer* cb, gfx_texture_mip_tree* source, gfx_texture_mip_tree* destination,
	gfx_minify_mode mode, int count);
