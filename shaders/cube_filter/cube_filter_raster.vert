#version 450
// One triangle covering the face being drawn; face f draws vertices 3f to 3f + 2, so the face
// travels in the vertex index. uv runs from 0 to 2 across the face, row 0 at the top.
layout(location = 0) out vec2 v_uv;
layout(location = 1) flat out int v_face;

void main()
{
	int corner = gl_VertexIndex % 3;
	vec2 p = vec2(corner == 1 ? 3.0 : -1.0, corner == 2 ? 3.0 : -1.0);
	v_uv = p + 1.0;
	v_face = gl_VertexIndex / 3;
	gl_Position = vec4(p, 0.0, 1.0);
}
