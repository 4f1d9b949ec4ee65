#pragma once
// The global rendering options, each bound to the tunable of its name. Start-up sets "reno/tex_res"
// from the command line and then calls reno_init, which fills the others from the device.
#include <cstdint>

// Not a command handler: it answers no command, and the command registry sits in a higher layer.
class reno_class
{
public:
	virtual ~reno_class() = default;

	// After the device exists: the options it supports; "reno/tex_res" is left as start-up set it.
	void reno_init();

	int32_t tex_res = 5;  // texture resolution level 0..5 (5 full size)
	int32_t aniso_filter = 0;
	int32_t default_view = 2;
	float rcas_rat = 0.0f;
	float LOD_bias_rat = 0.0f;
	int32_t draw_objs_06 = 0;
	int32_t draw_vecs_03 = 0;
	int32_t draw_detail_apt_03 = 0;
	int32_t draw_cars_05 = 0;
	int32_t draw_view_ind = 0;
	int32_t draw_gload = 0;
	int32_t comp_texes = 0;	 // prefer DDS files to PNG files
	int32_t reserved_a = 0;
	int32_t draw_volume_fog01 = 0;
	int32_t draw_HDR = 0;
	int32_t draw_fft_water = 0;
	int32_t draw_water3d = 0;
	int32_t use_bump_maps = 0;
	int32_t use_detail_textures = 0;
	int32_t reserved_b = 1;
	int32_t reserved_c = 0;
};

extern reno_class reno;
