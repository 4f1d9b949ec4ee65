#version 450
// A triangle strip of four vertices that covers the whole target; no vertex buffer.
void main()
{
	vec2 corner = vec2(float(gl_VertexIndex & 1), float((gl_VertexIndex >> 1) & 1));
	gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
