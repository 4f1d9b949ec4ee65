#version 450
// One radix-2 pass of a batch of N x N FFTs: invocation (x, y, z) writes element (x, y) of grid z.
// An element's four floats are two complex values, (x + iy) and (z + iw), transformed side by side.
// Butterfly entry i * log2(N) + s holds the twiddle t (re, im) and the two inputs j0, j1 of element i
// at pass s: out = in[j0] + t * in[j1] along the row (DIRECTION 0) or the column (DIRECTION 1).
// MODE 1 (row passes of an inverse): conjugated twiddles, and pass 0 reads its rows in reversed
// order, (N - y) mod N, so that the forward column passes that follow make the inverse along y too.
// TARGET 1 / 2: the pass also writes the result to a 2-D image / to layer z of an array image.
// PERMUTE 1: the result is multiplied by (-1)^(x + y), moving frequency 0 to the grid's centre.
// The caller's three values in the constants are not used by these variants.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(std430, set = 0, binding = 0) readonly buffer fft_source { vec4 src[]; };
layout(std430, set = 0, binding = 1) writeonly buffer fft_destination { vec4 dst[]; };
#if TARGET == 1
layout(set = 0, binding = 2, rgba32f) uniform writeonly image2D img_output;
#elif TARGET == 2
layout(set = 0, binding = 3, rgba32f) uniform writeonly image2DArray img_output_array;
#endif
layout(std430, set = 0, binding = 4) readonly buffer fft_butterfly { vec4 butterfly[]; };
layout(std140, set = 0, binding = 5) uniform compute_fft_data
{
	uint u_size;
	uint u_pass;
	uint u_log2_size;
	uvec3 u_values;
};

vec2 cmul(vec2 a, vec2 b) { return vec2(a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x); }

void main()
{
	uint x = gl_GlobalInvocationID.x;
	uint y = gl_GlobalInvocationID.y;
	uint z = gl_GlobalInvocationID.z;
	uint n = u_size;
	if (x >= n || y >= n)
		return;
	uint grid = z * n * n;
#if DIRECTION == 0
	vec4 entry = butterfly[x * u_log2_size + u_pass];
	uint row = y;
#if MODE == 1
	if (u_pass == 0u)
		row = (n - y) % n;
#endif
	uint i0 = grid + row * n + uint(entry.z);
	uint i1 = grid + row * n + uint(entry.w);
#else
	vec4 entry = butterfly[y * u_log2_size + u_pass];
	uint i0 = grid + uint(entry.z) * n + x;
	uint i1 = grid + uint(entry.w) * n + x;
#endif
	vec2 t = entry.xy;
#if MODE == 1
	t.y = -t.y;
#endif
	vec4 a = src[i0];
	vec4 b = src[i1];
	vec4 r = vec4(a.xy + cmul(t, b.xy), a.zw + cmul(t, b.zw));
#if PERMUTE == 1
	if (((x + y) & 1u) != 0u)
		r = -r;
#endif
	dst[grid + y * n + x] = r;
#if TARGET == 1
	if (z == 0u)
		imageStore(img_output, ivec2(x, y), r);
#elif TARGET == 2
	imageStore(img_output_array, ivec3(x, y, z), r);
#endif
}
