#version 450
// Separable 7-texel box blur of an RGBA8 storage image, written back into the same image.
// Invocation x owns one line: a column (DIRECTION 0) or a row (DIRECTION 1). Reading runs at
// least 16 positions ahead of writing, so writing in place never clobbers an unread texel.
layout(local_size_x = 16, local_size_y = 1, local_size_z = 1) in;

layout(set = 0, binding = 0, rgba8) uniform image2D img_image;
layout(set = 0, binding = 1) uniform u_in_place_data
{
	int u_width;
	int u_height;
};

// Line position j lives in entry (j + 16) mod 64; positions outside the line hold 0.
vec4 ring[64];

ivec2 texel_of(int line, int j)
{
#if DIRECTION == 0
	return ivec2(line, j);
#else
	return ivec2(j, line);
#endif
}

void read_chunk(int line, int start, int len)
{
	for (int k = 0; k < 16; ++k)
	{
		int j = start + k;
		ring[(j + 16) & 63] = j < len ? imageLoad(img_image, texel_of(line, j)) : vec4(0.0);
	}
}

void main()
{
	int line = int(gl_GlobalInvocationID.x);
#if DIRECTION == 0
	if (line >= u_width)
		return;
	int len = u_height;
#else
	if (line >= u_height)
		return;
	int len = u_width;
#endif

	for (int k = 0; k < 16; ++k)
		ring[k] = vec4(0.0);
	read_chunk(line, 0, len);
	read_chunk(line, 16, len);

	for (int s = 0; s < len; s += 16)
	{
		int e = min(s + 16, len);
		for (int j = s; j < e; ++j)
		{
			vec4 sum = vec4(0.0);
			for (int d = -3; d <= 3; ++d)
				sum += ring[(j + d + 16) & 63];
			// Positions outside the line count as 0 and the divisor stays 7: the border darkens.
			imageStore(img_image, texel_of(line, j), sum * 0.142857149);
		}
		if (s + 16 < len)
			read_chunk(line, s + 32, len);
	}
}
