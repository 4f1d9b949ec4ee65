#pragma once
// The vertices the recording backend was asked to draw, with their texture coordinates and
// colours, for GUI tests that must tell which cell of an image a plot used or what colour a
// solid quad had.
#include <cstddef>
#include <vector>

namespace skv_test {

class fake_command_buffer;

struct drawn_vertex
{
	float x = 0, y = 0;
	float s = 0, t = 0;                // 0 without texture coordinates
	float r = 1, g = 1, b = 1, a = 1;  // 1 without vertex colours
	int draw = 0;                      // which draw record, counted from the first one read
};

// Every indexed or plain draw from record `from` on, vertex by vertex in index order.
std::vector<drawn_vertex> drawn_vertices(const fake_command_buffer& cb, size_t from = 0);

} // namespace skv_test
