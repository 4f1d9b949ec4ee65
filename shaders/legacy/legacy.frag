#version 450
// The legacy drawing states' fragment stage: the colour times NUM_TU textures (each its own
// binding, never an indexed array). ALPHA_TEST 1 discards clear fragments, 2 those under half
// coverage. GAMMA writes to targets that encode sRGB on store (and to float targets): the colour
// is decoded first, so that an 8-bit colour is stored as the same 8-bit value it had.
// PHOTOMETRIC_AWARE scales by immediate attribute 12: x times the light storage scale plus y.
#include "environment_block.glsl"

#ifndef TEXTURE_SET
#define TEXTURE_SET 2
#endif

layout(std140, set = 0, binding = 1) uniform immediate_block
{
	vec4 u_immediate[13];
};

layout(location = 0) in vec4 v_color;
#if NUM_TU >= 1
layout(location = 1) in vec2 v_uv0;
layout(set = TEXTURE_SET, binding = 0) uniform sampler2D tex0;
#endif
#if NUM_TU >= 2
layout(location = 2) in vec2 v_uv1;
layout(set = TEXTURE_SET, binding = 1) uniform sampler2D tex1;
#endif
layout(location = 0) out vec4 o_color;

vec3 srgb_to_linear(vec3 c)
{
	c = clamp(c, 0.0, 1.0);
	return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), greaterThan(c, vec3(0.04045)));
}

void main()
{
	vec4 c = v_color;
#if NUM_TU >= 1
	c *= texture(tex0, v_uv0);
#endif
#if NUM_TU >= 2
	c *= texture(tex1, v_uv1);
#endif
#if ALPHA_TEST == 1
	if (c.a <= 0.0)
		discard;
#elif ALPHA_TEST == 2
	if (c.a < 0.5)
		discard;
#endif
#if GAMMA
	c.rgb = srgb_to_linear(c.rgb);
#endif
#if PHOTOMETRIC_AWARE
	vec2 photometric = u_immediate[11].xy;
	c.rgb *= photometric.x * u_light_storage_scale + photometric.y;
#endif
	o_color = c;
}
