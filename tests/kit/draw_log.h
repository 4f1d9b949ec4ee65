#pragma once
// What the 2D drawing layer drew on the recording backend, as lines of text for GUI tests, in
// the order it happened:
//   "scissor x y w h"                        every scissor rectangle set
//   "draw <texture> p<primitive> n<count> [x0 y0 x1 y1]"   every draw, with the texture bound
//                                            for it (its given name, else t1, t2, ... in order
//                                            of first use) and the bounds of its positions;
//                                            with `colours` set, " rgba r g b a" of the first
//                                            vertex follows for formats with a vertex colour
//   "text L<layer> f<size> c<colour> e<effect> a<alpha> (x, y) w<wrap> j<just> \"string\""
//                                            every string the draw context flushed
#include <map>
#include <string>
#include <utility>
#include <vector>

class gfx_bindable_image;

namespace skv_test {

class fake_command_buffer;

class draw_log
{
public:
	// Listens to the draw context's flushes while it lives.
	explicit draw_log(const fake_command_buffer* cb);
	~draw_log();
	draw_log(const draw_log&) = delete;
	draw_log& operator=(const draw_log&) = delete;

	// What the log calls an image.
	void name(const gfx_bindable_image* image, std::string name);
	std::vector<std::string> lines() const;
	// The lines that start with prefix.
	std::vector<std::string> lines_starting(const std::string& prefix) const;

	bool colours = false;

private:
	const fake_command_buffer* m_cb;
	// Text runs with the number of records the command buffer held when each was drawn.
	std::vector<std::pair<size_t, std::string>> m_text;
	std::map<const gfx_bindable_image*, std::string> m_names;
};

} // namespace skv_test
