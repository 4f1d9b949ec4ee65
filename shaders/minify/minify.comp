#version 450
// Mip-chain minification in one pass per six levels: workgroup (x, y) reduces the 64 x 64 tile of
// the source mip at that tile position, 2 x 2 texels at a time, into the 32, 16, 8, 4, 2 and 1
// texel blocks of the next six mips. Options: MODE (the reduction), CONFIG (6, 8 or 12 mips; the
// larger ones finish the chain in the last workgroup, found through a global counter), FORMAT
// (2-D or 2-D array, z selects the layer), COLOR (storage encoding), USE_SUBGROUP_OPS (quad
// operations for the exchange inside a workgroup).
#if USE_SUBGROUP_OPS == 1
#extension GL_KHR_shader_subgroup_quad : require
#endif
layout(local_size_x = 256, local_size_y = 1, local_size_z = 1) in;

#if COLOR == 0
#define IMG_FORMAT rgba8
#elif COLOR == 1
#define IMG_FORMAT r16ui
#elif COLOR == 2
#define IMG_FORMAT rgba16f
#else
#define IMG_FORMAT r32ui
#endif

// The two-channel encodings are packed into one unsigned integer per texel.
#if (COLOR == 1 || COLOR == 3) && FORMAT == 0
#define IMG_T uimage2D
#elif COLOR == 1 || COLOR == 3
#define IMG_T uimage2DArray
#elif FORMAT == 0
#define IMG_T image2D
#else
#define IMG_T image2DArray
#endif

#if FORMAT == 0
#define AT(p, layer) (p)
#else
#define AT(p, layer) ivec3(p, layer)
#endif

// Destination mips are indexed with constants only.
#if CONFIG == 0
#define DST_COUNT 6
layout(set = 0, binding = 1, IMG_FORMAT) uniform writeonly IMG_T img_dst_6[6];
#define DST img_dst_6
#elif CONFIG == 1
#define DST_COUNT 8
layout(set = 0, binding = 2, IMG_FORMAT) uniform coherent IMG_T img_dst_8[8];
#define DST img_dst_8
#else
#define DST_COUNT 12
layout(set = 0, binding = 0, IMG_FORMAT) uniform coherent IMG_T img_dst_12[12];
#define DST img_dst_12
#endif
layout(set = 0, binding = 3, IMG_FORMAT) uniform readonly IMG_T img_src;
layout(std140, set = 0, binding = 4) uniform u_minify_data
{
	uint mips;
	uint numWorkGroups;
	uvec2 workGroupOffset;
	vec2 invInputSize;
};
#if CONFIG != 0
layout(std430, set = 0, binding = 5) coherent buffer SpdGlobalAtomicBuffer
{
	uint counter;
};
shared uint spdLastGroup;
#endif

shared vec4 spdIntermediate[256];
#if USE_SUBGROUP_OPS == 0
shared vec4 spdQuad[256];
#endif

// ---- storage encoding ----

#if COLOR == 1
vec4 decode(uvec4 v)
{
	return vec4(float(v.r & 0xFFu), float((v.r >> 8) & 0xFFu), 0.0, 0.0) * (1.0 / 255.0);
}
uvec4 encode(vec4 v)
{
	uvec2 b = uvec2(clamp(v.rg, 0.0, 1.0) * 255.0);
	return uvec4(b.x | (b.y << 8), 0u, 0u, 0u);
}
#elif COLOR == 3
// Red in the low half, green in the high half.
vec4 decode(uvec4 v) { return vec4(unpackHalf2x16(v.r), 0.0, 0.0); }
uvec4 encode(vec4 v) { return uvec4(packHalf2x16(v.rg), 0u, 0u, 0u); }
#else
vec4 decode(vec4 v) { return v; }
vec4 encode(vec4 v) { return v; }
#endif

// ---- reductions ----

vec3 to_linear(vec3 c)
{
	return mix(pow((c + 0.055) / 1.055, vec3(2.4)), c / 12.92, lessThanEqual(c, vec3(0.04045)));
}

vec3 to_srgb(vec3 c)
{
	return mix(1.055 * pow(max(c, vec3(0.0)), vec3(0.41666)) - 0.055, 12.92 * c, lessThanEqual(c, vec3(0.0031308)));
}

// A zero vector stays zero instead of becoming NaN.
vec3 safe_normalize(vec3 v)
{
	float l = length(v);
	return l > 0.0 ? v / l : vec3(0.0);
}

vec3 normal_of(vec4 t)
{
#if MODE == 2
	return safe_normalize(vec3(t.rg * 2.0 - 1.0, t.b));
#else
	vec2 xy = t.rg * 2.0 - 1.0;
	return vec3(xy, clamp(sqrt(max(1.0 - dot(xy, xy), 0.0)), 0.0, 1.0));
#endif
}

vec4 reduce4(vec4 a, vec4 b, vec4 c, vec4 d)
{
#if MODE == 0
	return (a + b + c + d) * 0.25;
#elif MODE == 1
	vec3 rgb = (to_linear(a.rgb) + to_linear(b.rgb) + to_linear(c.rgb) + to_linear(d.rgb)) * 0.25;
	return vec4(to_srgb(rgb), (a.a + b.a + c.a + d.a) * 0.25);
#elif MODE == 2
	vec3 n = (normal_of(a) + normal_of(b) + normal_of(c) + normal_of(d)) * 0.25;
	float alpha = (a.a + b.a + c.a + d.a) * 0.25;
	float r = length(n);
	float k = r < 1.0 ? (3.0 * r - r * r * r) / (1.0 - r * r) : 10000.0;
	// Opposite normals (r = 0) mean no smoothness at all; 1 / k is never formed with k = 0.
	float smooth_alpha = 0.0;
	if (k > 0.0)
		smooth_alpha = max(0.0, 1.0 - sqrt(max((1.0 - alpha) * (1.0 - alpha) + 1.0 / k, 0.0)));
	vec3 v = safe_normalize(n);
	return vec4((v.xy + 1.0) * 0.5, v.z, smooth_alpha);
#elif MODE == 3
	vec3 v = safe_normalize(normal_of(a) + normal_of(b) + normal_of(c) + normal_of(d));
	return vec4((v.xy + 1.0) * 0.5, (a.b + b.b + c.b + d.b) * 0.25, (a.a + b.a + c.a + d.a) * 0.25);
#else
	return vec4(min(min(a.r, b.r), min(c.r, d.r)), max(max(a.g, b.g), max(c.g, d.g)),
		min(min(a.b, b.b), min(c.b, d.b)), max(max(a.a, b.a), max(c.a, d.a)));
#endif
}

// ---- access ----

ivec2 mip_size(ivec2 src_size, int level)
{
	return max(src_size >> level, ivec2(1));
}

vec4 load_source(bool from_last, ivec2 p, ivec2 size, int layer)
{
	// Never outside the image: a tile may reach past the mip's edges.
	p = min(p, size - 1);
#if CONFIG != 0
	if (from_last)
		return decode(imageLoad(DST[5], AT(p, layer)));
#endif
	return decode(imageLoad(img_src, AT(p, layer)));
}

void store_mip(int slot, ivec2 p, ivec2 size, int layer, vec4 v)
{
	if (any(greaterThanEqual(p, size)))
		return;
	switch (slot)
	{
	case 0: imageStore(DST[0], AT(p, layer), encode(v)); break;
	case 1: imageStore(DST[1], AT(p, layer), encode(v)); break;
	case 2: imageStore(DST[2], AT(p, layer), encode(v)); break;
	case 3: imageStore(DST[3], AT(p, layer), encode(v)); break;
	case 4: imageStore(DST[4], AT(p, layer), encode(v)); break;
	case 5: imageStore(DST[5], AT(p, layer), encode(v)); break;
#if DST_COUNT > 6
	case 6: imageStore(DST[6], AT(p, layer), encode(v)); break;
	case 7: imageStore(DST[7], AT(p, layer), encode(v)); break;
#endif
#if DST_COUNT > 8
	case 8: imageStore(DST[8], AT(p, layer), encode(v)); break;
	case 9: imageStore(DST[9], AT(p, layer), encode(v)); break;
	case 10: imageStore(DST[10], AT(p, layer), encode(v)); break;
	case 11: imageStore(DST[11], AT(p, layer), encode(v)); break;
#endif
	}
}

// Thread t stands at Z-order position (bits 0, 2, 4, 6 in x; 1, 3, 5, 7 in y): the four threads of
// a quad are a 2 x 2 block, numbered left to right, top to bottom.
ivec2 z_order(uint t)
{
	uint x = (t & 1u) | ((t >> 1u) & 2u) | ((t >> 2u) & 4u) | ((t >> 3u) & 8u);
	uint y = ((t >> 1u) & 1u) | ((t >> 2u) & 2u) | ((t >> 3u) & 4u) | ((t >> 4u) & 8u);
	return ivec2(x, y);
}

// Reduces the 2 x 2 block of the quad; every thread of the quad gets the result. A level that has
// shrunk to one texel in a direction repeats that texel instead of its missing neighbour.
vec4 quad_reduce(vec4 v, ivec2 level_size)
{
#if USE_SUBGROUP_OPS == 1
	vec4 a = subgroupQuadBroadcast(v, 0u);
	vec4 b = subgroupQuadBroadcast(v, 1u);
	vec4 c = subgroupQuadBroadcast(v, 2u);
	vec4 d = subgroupQuadBroadcast(v, 3u);
#else
	uint t = gl_LocalInvocationIndex;
	barrier();
	spdQuad[t] = v;
	barrier();
	uint q = t & ~3u;
	vec4 a = spdQuad[q];
	vec4 b = spdQuad[q + 1u];
	vec4 c = spdQuad[q + 2u];
	vec4 d = spdQuad[q + 3u];
#endif
	if (level_size.x == 1)
	{
		b = a;
		d = c;
	}
	if (level_size.y == 1)
	{
		c = a;
		d = b;
	}
	return reduce4(a, b, c, d);
}

// Up to six levels below a source level of the given size, for the tile of this workgroup.
void downsample(bool from_last, ivec2 tile, ivec2 src_size, int first_slot, int levels, int layer)
{
	uint t = gl_LocalInvocationIndex;
	ivec2 m = z_order(t);

	// Level 1: four texels per thread, one in each 16 x 16 quarter of the 32 x 32 block.
	ivec2 size1 = mip_size(src_size, 1);
	vec4 v[4];
	for (int q = 0; q < 4; ++q)
	{
		ivec2 p = tile * 32 + m + 16 * ivec2(q & 1, q >> 1);
		v[q] = reduce4(load_source(from_last, 2 * p, src_size, layer),
			load_source(from_last, 2 * p + ivec2(1, 0), src_size, layer),
			load_source(from_last, 2 * p + ivec2(0, 1), src_size, layer),
			load_source(from_last, 2 * p + ivec2(1, 1), src_size, layer));
		store_mip(first_slot, p, size1, layer, v[q]);
	}
	if (levels < 2)
		return;

	// Level 2: each quad reduces its four quarters; thread q of the quad keeps quarter q.
	ivec2 size2 = mip_size(src_size, 2);
	vec4 mine = vec4(0.0);
	for (int q = 0; q < 4; ++q)
	{
		vec4 r = quad_reduce(v[q], size1);
		if (int(t & 3u) == q)
			mine = r;
	}
	int q = int(t & 3u);
	store_mip(first_slot + 1, tile * 16 + z_order(t >> 2u) + 8 * ivec2(q & 1, q >> 1), size2, layer, mine);
	barrier();
	spdIntermediate[(t >> 2u) | (uint(q) << 6u)] = mine;
	barrier();
	vec4 w = spdIntermediate[t];  // level 2 at z_order(t) of the 16 x 16 block

	for (int level = 3; level <= levels; ++level)
	{
		int side = 64 >> level;
		w = quad_reduce(w, mip_size(src_size, level - 1));
		if ((t & 3u) == 0u && (t >> 2u) < uint(side * side))
			store_mip(first_slot + level - 1, tile * side + z_order(t >> 2u), mip_size(src_size, level), layer, w);
		barrier();
		if ((t & 3u) == 0u)
			spdIntermediate[t >> 2u] = w;
		barrier();
		w = spdIntermediate[t];
	}
}

void main()
{
	int layer = int(gl_WorkGroupID.z);
	ivec2 tile = ivec2(gl_WorkGroupID.xy + workGroupOffset);
#if FORMAT == 0
	ivec2 src_size = imageSize(img_src);
#else
	ivec2 src_size = imageSize(img_src).xy;
#endif
	int levels = int(min(mips, 6u));
	downsample(false, tile, src_size, 0, levels, layer);

#if CONFIG != 0
	if (mips <= 6u)
		return;
	// The last workgroup to finish carries the chain on from mip 6.
	memoryBarrierImage();
	barrier();
	if (gl_LocalInvocationIndex == 0u)
	{
		uint total = numWorkGroups * gl_NumWorkGroups.z;
		spdLastGroup = atomicAdd(counter, 1u) == total - 1u ? 1u : 0u;
	}
	barrier();
	if (spdLastGroup == 0u)
		return;
	if (gl_LocalInvocationIndex == 0u)
		counter = 0u;
	memoryBarrierImage();
	int rest = int(min(mips, uint(DST_COUNT))) - 6;
	for (int z = 0; z < int(gl_NumWorkGroups.z); ++z)
	{
		downsample(true, ivec2(0), mip_size(src_size, 6), 6, rest, z);
		barrier();
	}
#endif
}
