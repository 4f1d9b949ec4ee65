/*
 * Defines the global rendering options and binds them to tunables while static objects are
 * constructed. reno_init() later writes the starting values into the same fields, taking the
 * anisotropy from the current thread's device. The tunables hold the addresses of those fields, so
 * both sides work on one copy of each value.
 */
#include "core/gfx/reno.h"

#include <algorithm>

#include "core/gfx/gfx_logical_device.h"
#include "core/types/UTL_stat.h"

// Must stay above the UTL_stat objects: statics in one source file are constructed in order, so
// reno already holds its defaults when they receive its addresses.
reno_class reno;

namespace {

UTL_stat s_tex_res(&reno.tex_res, "reno/tex_res", UTL_stat_tunable);
UTL_stat s_aniso_filter(&reno.aniso_filter, "reno/aniso_filter", UTL_stat_tunable);
UTL_stat s_default_view(&reno.default_view, "reno/default_view", UTL_stat_tunable);
UTL_stat s_rcas_rat(&reno.rcas_rat, "reno/rcas_rat", UTL_stat_tunable);
UTL_stat s_LOD_bias_rat(&reno.LOD_bias_rat, "reno/LOD_bias_rat", UTL_stat_tunable);
UTL_stat s_draw_objs_06(&reno.draw_objs_06, "reno/draw_objs_06", UTL_stat_tunable);
UTL_stat s_draw_vecs_03(&reno.draw_vecs_03, "reno/draw_vecs_03", UTL_stat_tunable);
UTL_stat s_draw_detail_apt_03(&reno.draw_detail_apt_03, "reno/draw_detail_apt_03", UTL_stat_tunable);
UTL_stat s_draw_cars_05(&reno.draw_cars_05, "reno/draw_cars_05", UTL_stat_tunable);
UTL_stat s_draw_view_ind(&reno.draw_view_ind, "reno/draw_view_ind", UTL_stat_tunable);
UTL_stat s_draw_gload(&reno.draw_gload, "reno/draw_gload", UTL_stat_tunable);
UTL_stat s_comp_texes(&reno.comp_texes, "reno/comp_texes", UTL_stat_tunable);
UTL_stat s_draw_volume_fog01(&reno.draw_volume_fog01, "reno/draw_volume_fog01", UTL_stat_tunable);
UTL_stat s_draw_HDR(&reno.draw_HDR, "reno/draw_HDR", UTL_stat_tunable);
UTL_stat s_draw_fft_water(&reno.draw_fft_water, "reno/draw_fft_water", UTL_stat_tunable);
UTL_stat s_draw_water3d(&reno.draw_water3d, "reno/draw_water3d", UTL_stat_tunable);
UTL_stat s_use_bump_maps(&reno.use_bump_maps, "reno/use_bump_maps", UTL_stat_tunable);
UTL_stat s_use_detail_textures(&reno.use_detail_textures, "reno/use_detail_textures", UTL_stat_tunable);

}  // namespace

// Overwrites the other fields without looking at their current values, so a setting made before
// this call is lost.
void reno_class::reno_init()
{
	// tex_res is not reset here: it already holds 5 or the "--tex_res" level, and 0 would load
	// every texture at 1/32 scale.
	float max_aniso = 1.0f;
	int32_t bucket = 0;
	// Without a device on the calling thread, the fallbacks give an anisotropy of 1.
	if (gfx_logical_device* device = gfx_logical_device::get_tls_device())
	{
		max_aniso = device->m_max_anisotropy;
		bucket = device->m_device_bucket;
	}
	const int32_t limit = bucket == 2 ? 16 : 4;
	// The lower of the two limits wins: a device maximum of 8 in bucket 2 gives 8, while 16 in
	// another bucket gives 4. The cast drops any fraction.
	aniso_filter = std::min(limit, int32_t(max_aniso));
	default_view = 2;
	rcas_rat = 0.0f;
	LOD_bias_rat = 1.0f;
	draw_objs_06 = 1;
	draw_vecs_03 = 1;
	draw_detail_apt_03 = 1;
	draw_cars_05 = 0;
	draw_view_ind = 1;
	draw_gload = 1;
	comp_texes = 1;
	// The reserved fields have no tunable above, so they are set only through the object.
	reserved_a = 0;
	draw_volume_fog01 = 1;
	draw_HDR = 0;
	draw_fft_water = 1;
	draw_water3d = 1;
	use_bump_maps = 1;
	use_detail_textures = 1;
	reserved_b = 1;
	reserved_c = 0;
}
