/*
 * Tracks which environment is in force and writes it into the uniform block that draws use. One
 * pointer selects either the default environment or the top of a stack; push and pop repoint it
 * and rewrite the block at once. Before the streaming buffer exists they change only the
 * selection, and the first write then happens on a flush, a push or pop, or when the buffer is
 * asked for while stale.
 */
#include "core/OGL/OGL_environment.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/OGL/OGL_context.h"
#include "core/gfx/gfx_buffer_streaming.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/types/UTL_stat.h"
#include "core/types/assert.h"

namespace {

const char* const k_src = "engine/effects/environment";

UTL_stat s_light_storage_scale("photometric/light_storage_scale", UTL_stat_tunable, 1.0f);
UTL_stat s_num_write("ubo/num_write/environment", UTL_stat_per_frame, 0.0f);

// Tunables of the shared engine's drawing that nothing here reads, registered with the block so
// that preference files and the console find them under their usual names (the blur registers
// "tone_map/filter_nan" and the exposure speeds).
UTL_stat s_csm_pad_near_const("shadow/csm/pad_near_const", UTL_stat_tunable, 100.0f);
UTL_stat s_csm_pad_near_ratio("shadow/csm/pad_near_ratio", UTL_stat_tunable, 1.0f);
UTL_stat s_shadow_extra_near("shadow/extra_near", UTL_stat_tunable, 0.0f);
UTL_stat s_cube_map_extra_samples("cube_map/extra samples", UTL_stat_tunable, 1.0f);
UTL_stat s_ibl_filter_specular("ibl/filter_specular", UTL_stat_tunable, 1.0f);
UTL_stat s_ibl_filter_mip_limit("ibl/filter_mip_limit", UTL_stat_tunable, 6.0f);
UTL_stat s_ibl_ggx_floors_nts("ibl/ggx/floors_nts", UTL_stat_tunable, 0.005f);
UTL_stat s_ibl_cos_floors_nts("ibl/cos/floors_nts", UTL_stat_tunable, 0.02f);
UTL_stat s_E_sun_lx("lighting/E_sun_lx", UTL_stat_tunable, 133000.0f);
UTL_stat s_E_moon_lx("lighting/E_moon_lx", UTL_stat_tunable, 0.6f);

environment_class s_environment;
std::vector<environment_class> s_environment_stack;
// Can point into the vector's storage, which push_back may move. set_in_force therefore has to
// follow every change to the stack, and a reference from OGL_environment_current must not be kept
// across one.
const environment_class* g_environment = &s_environment;
// Lives to the end of the process, like the device it was made on.
gfx_constant_buffer_streaming* s_environment_ubo = nullptr;

void write_block()
{
	if (!s_environment_ubo)
		return;
	void* p = s_environment_ubo->map_internal(k_environment_block_bytes);
	if (p)
		OGL_environment_fill_block(*g_environment, s_light_storage_scale.m_value, p);
	s_environment_ubo->unmap();
	s_num_write.m_value += 1.0f;
	// The draw's descriptor set must pick up the new range.
	if (OGL_context* gl = OGL_get_context())
		gl->flags |= OGL_context::k_immediates_changed;
}

void set_in_force()
{
	g_environment = s_environment_stack.empty() ? &s_environment : &s_environment_stack.back();
}

}  // namespace

void environment_class::reset_to_default()
{
	// Sets all 26 elements: the scalar at 10 is 1.5e-5, the direction at 11 to 13 is (0, 0, 1),
	// the colour at 19 to 21 is black and the angle at 24 is 0.
	const float defaults[26] = {10, 100000, 10, 100000, 10, 100000, 1, 100000, 75000, 100000, 1.5e-5f, 0, 0, 1, 0, 0,
		0, 1, 0, 0, 0, 0, 0, 1, 0, 0};
	std::memcpy(v, defaults, sizeof(v));
}

// Builds fifteen 4-byte slots locally and copies them out in one go, as dst may be mapped memory.
// An angle of 0 gives -1 and 0 in slots 12 and 13. s must not be 0, because its reciprocal is
// stored.
void OGL_environment_fill_block(const environment_class& env, float s, void volatile* dst)
{
	const float a = env.v[24];
	float f[15] = {env.v[19], env.v[20], env.v[21], env.v[10], env.v[11], env.v[12], env.v[13], 1000.0f, 0.0f,
		env.v[25], s, 1.0f / s, -std::cos(a), std::sin(a), a};
	const int32_t zero = 0;
	// Slot 8 is an integer in the block, so its bits are copied in rather than converted to a
	// float.
	std::memcpy(&f[8], &zero, sizeof(zero));
	volatile_memcpy(dst, f, sizeof(f));
}

// Does nothing on a thread without a device. A second call replaces the buffer, which leaves
// pointers returned earlier by OGL_environment_get_ubo dangling.
void OGL_environment_ubo_init()
{
	gfx_logical_device* device = gfx_logical_device::get_tls_device();
	if (!device)
		return;
	delete s_environment_ubo;
	s_environment_ubo = new gfx_constant_buffer_streaming(device, gfx_buffer_usage_constant);
}

void OGL_environment_flush() { write_block(); }

void environment_push(const environment_class& env)
{
	// The stack keeps a copy, so env need not outlive the call.
	s_environment_stack.push_back(env);
	set_in_force();
	write_block();
}

void environment_pop()
{
	// Checked first because pop_back on an empty vector is undefined.
	if (s_environment_stack.empty())
		__yq_assert_handler("!s_environment_stack.empty()", k_src, __LINE__);
	s_environment_stack.pop_back();
	set_in_force();
	write_block();
}

gfx_buffer_streaming* OGL_environment_get_ubo()
{
	if (!s_environment_ubo)
		return nullptr;
	if (!s_environment_ubo->is_valid())
		write_block();
	if (!s_environment_ubo->is_valid())
		__yq_assert_handler("s_environment_ubo->is_valid()", k_src, __LINE__);
	return s_environment_ubo;
}

// Refreshes a stale block like the getter, but does not check that the write succeeded.
void OGL_assert_environment_ready()
{
	if (s_environment_ubo && !s_environment_ubo->is_valid())
		write_block();
}

const environment_class& OGL_environment_current() { return *g_environment; }

void OGL_environment_reset_for_tests()
{
	delete s_environment_ubo;
	s_environment_ubo = nullptr;
	// Clearing the stack can leave g_environment pointing at a destroyed element until
	// set_in_force runs below.
	s_environment_stack.clear();
	s_environment.reset_to_default();
	set_in_force();
}
