#version 450
// The atlas's first channel is the coverage of the text colour (immediate attribute 2); with
// BORDER its second channel is the coverage of the effect colour (immediate attribute 7), which
// the glyph effect keeps apart from the first. PHOTOMETRIC_AWARE scales by immediate attribute
// 12 as the legacy states do: x times the light storage scale plus y.
#include "environment_block.glsl"

layout(constant_id = 0) const int BORDER = 0;
layout(constant_id = 1) const int PHOTOMETRIC_AWARE = 0;

// Immediate attribute n is entry n - 1.
layout(std140, set = 0, binding = 1) uniform immediate_block
{
	vec4 u_immediate[13];
};
layout(set = 1, binding = 0) uniform sampler2D tex_atlas;

layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

void main()
{
	vec2 coverage = texture(tex_atlas, v_uv).rg;
	vec4 text = u_immediate[1];
	float a = text.a * coverage.x;
	vec3 rgb = text.rgb;
	if (BORDER != 0)
	{
		vec4 effect = u_immediate[6];
		float b = effect.a * coverage.y;
		float sum = a + b;
		rgb = sum > 0.0 ? (text.rgb * a + effect.rgb * b) / sum : text.rgb;
		a = min(sum, 1.0);
	}
	if (PHOTOMETRIC_AWARE != 0)
	{
		vec2 photometric = u_immediate[11].xy;
		rgb *= photometric.x * u_light_storage_scale + photometric.y;
	}
	o_color = vec4(rgb, a);
}
