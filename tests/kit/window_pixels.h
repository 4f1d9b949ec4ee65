#pragma once
// Reading back what a real window shows on the test display, for pixel tests under lavapipe.
#include <array>
#include <cstdint>
#include <cstdlib>

#include "core/gfx/gfx_command.h"
#include "core/gfx/gfx_command_buffer.h"
#include "core/gfx/gfx_pipeline_desc.h"
#include "core/gfx/gfx_shader_module.h"
#include "core/ui/wmgr.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace skv_test {

// Shader modules keep their pipelines and driver objects for the life of the process. Without the
// leak checker the guard is empty, and a test's guard would read as unused.
struct [[maybe_unused]] driver_objects_kept
{
#if defined(__SANITIZE_ADDRESS__)
	driver_objects_kept() { __lsan_disable(); }
	~driver_objects_kept() { __lsan_enable(); }
#endif
};

// Each of the three channels within tolerance.
inline bool near_colour(uint32_t a, uint32_t b, int tolerance = 2)
{
	for (int shift = 0; shift < 24; shift += 8)
		if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > tolerance)
			return false;
	return true;
}

// Encodes one command record.
template <class R>
void encode_record(gfx_command_buffer* cb, gfx_opcode op, R record)
{
	record.opcode = op;
	cb->encode_command(record, sizeof(record));
}

// The shader of a test module for coloured shapes (gfx_v3_c4) in pass, its pipelines built. The
// module is made on first use into module, which the caller keeps for the life of the process.
gfx_shader* coloured_shader(gfx_logical_device* device, gfx_render_pass* pass, const char* name,
	const std::array<unsigned char, 16>& digest, gfx_shader_module*& module);

// Draws count vertices of position and colour (gfx_v3_c4) with shader, blending and culling on:
// the records a test module's coloured shape needs.
void draw_coloured(gfx_command_buffer* cb, gfx_shader* shader, gfx_memory_ref vertices, gfx_primitive_type primitive,
	uint32_t count);

// The window's pixel (x right, y down) as the X server shows it, 0xRRGGBB. The driver hands the
// image to the server on a thread of its own: asks again until it is near expected or a few
// seconds have passed.
uint32_t screen_pixel(skyvane_window* w, int x, int y, uint32_t expected, int tolerance = 2);

} // namespace skv_test
