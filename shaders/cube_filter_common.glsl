// The environment-map filter shared by the compute and raster kernels. A destination texel of
// face f at (u, v), both running from 0 to 2 across the face, looks along
// normalize(origin[f] + u s[f] + v t[f]); the view direction is taken equal to that normal.
//
// Samples are Hammersley points (i / total, radical inverse of i) over the block's total sample
// count:
// - GGX (USE_COS 0): half vectors importance-sampled for alpha = max(roughness, GGX floor)^2 (the
//   floor keeps the lobe from collapsing, so a rough-0 mip still averages a few texels); the
//   reflected direction L is weighted by N.L.
// - Cosine (USE_COS 1): L sampled on the cosine lobe around N, each weight 1; samples with N.L
//   below the cosine floor are left out (grazing samples reach far from the texel).
// Each sample reads the source at the mip whose texel covers the sample's solid angle:
// lod = 0.5 (bias - log2(4 pi pdf)) + scale_log2, clamped to 0 .. mip limit. The weighted sum
// is divided by the total weight; when no sample counts, the source is read along N.
// USE_ALPHA 0 writes alpha 1; 1 filters alpha like the colour.
#ifndef SKV_CUBE_FILTER_COMMON_GLSL
#define SKV_CUBE_FILTER_COMMON_GLSL

layout(std140, set = CUBE_BLOCK_SET, binding = CUBE_BLOCK_BINDING) uniform cube_blur_data
{
	int u_total_samples;
	float u_inverse_total;
	float u_roughness;
	int u_face_size;
	float u_inverse_face_size;
	int u_mip_index;
	int u_specular;
	float u_mip_limit;
	float u_source_level_bias;
	float u_cos_floor;
	float u_ggx_floor;
	float u_pad;
	vec4 u_face_origin[6];
	vec4 u_face_s[6];
	vec4 u_face_t[6];
	vec4 u_points[128];
};

const float k_pi = 3.14159265358979;

vec3 cube_direction(int face, vec2 uv)
{
	return normalize(u_face_origin[face].xyz + uv.x * u_face_s[face].xyz + uv.y * u_face_t[face].xyz);
}

vec2 hammersley(uint i)
{
	return vec2(float(i) * u_inverse_total, float(bitfieldReverse(i)) * 2.3283064365386963e-10);
}

// One sample's weighted colour (rgb * w, alpha * w) and weight.
void cube_filter_sample(samplerCube source, vec3 n, uint i, float bias, float scale_log2, float max_lod,
	inout vec4 sum, inout float weight)
{
	vec2 xi = hammersley(i);
	vec3 up = abs(n.z) < 0.999 ? vec3(0.0, 0.0, 1.0) : vec3(1.0, 0.0, 0.0);
	vec3 tx = normalize(cross(up, n));
	vec3 ty = cross(n, tx);
	float phi = 2.0 * k_pi * xi.x;
#if USE_COS == 1
	float cos_t = sqrt(max(1.0 - xi.y, 0.0));
	float sin_t = sqrt(max(1.0 - cos_t * cos_t, 0.0));
	vec3 l = normalize(tx * (sin_t * cos(phi)) + ty * (sin_t * sin(phi)) + n * cos_t);
	float n_dot_l = dot(n, l);
	if (n_dot_l < u_cos_floor)
		return;
	float pdf = n_dot_l / k_pi;
	float w = 1.0;
#else
	float alpha = max(u_roughness, u_ggx_floor);
	alpha *= alpha;
	float a = alpha * alpha;
	float cos_t = sqrt((1.0 - xi.y) / (1.0 + (a - 1.0) * xi.y));
	float sin_t = sqrt(max(1.0 - cos_t * cos_t, 0.0));
	vec3 h = normalize(tx * (sin_t * cos(phi)) + ty * (sin_t * sin(phi)) + n * cos_t);
	vec3 l = 2.0 * dot(n, h) * h - n;
	float n_dot_l = dot(n, l);
	if (n_dot_l <= 0.0)
		return;
	float n_dot_h = max(dot(n, h), 0.0);
	float d = n_dot_h * n_dot_h * (a - 1.0) + 1.0;
	float pdf = a / (k_pi * d * d) * 0.25;
	float w = n_dot_l;
#endif
	float lod = clamp(0.5 * (bias - log2(4.0 * k_pi * max(pdf, 1e-20))) + scale_log2, 0.0, max_lod);
	vec4 c = textureLod(source, l, lod);
	sum += c * w;
	weight += w;
}

vec4 cube_filter_result(samplerCube source, vec3 n, vec4 sum, float weight)
{
	vec4 c = weight > 0.0 ? sum / weight : textureLod(source, n, 0.0);
#if USE_ALPHA == 0
	c.a = 1.0;
#endif
	return c;
}

#endif
