#pragma once
// 3D polylines or segments drawn as ribbons of a constant width in pixels. Every point becomes
// two vertices carrying the reference points of its segment and a side sign; the "line3d" vertex
// program pushes each vertex sideways across the segment's screen direction by half the width, so
// the CPU never needs the projection. Points are kept in runs, each with its width and tint.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/gfx/gfx_object.h"
#include "core/gfx/gfx_pipeline_desc.h"

class gfx_buffer;
class gfx_constant_buffer_streaming;
class gfx_shader_module;
class UTL_continuation_group;

// The record the line block's descriptor template reads: the constant stream first.
struct gfx_line3d_descriptor_set
{
	gfx_buffer* constants = nullptr;
	int32_t reserved = 0;
	gfx_object_handle<gfx_object> objects[3];
};

class OGL_lines3d
{
public:
	// 0 independent segments (points 0-1, 2-3, ...), 1 one connected strip; anything else draws
	// nothing.
	typedef int line_mode;
	static constexpr line_mode k_segments = 0;
	static constexpr line_mode k_strip = 1;

	struct draw_range
	{
		float width = 1.0f;
		float tint[4] = {1.0f, 1.0f, 1.0f, 1.0f};
		std::vector<std::array<float, 3>> points;
	};

	OGL_lines3d(line_mode mode, gfx_depth_mode depth);

	// Back to one empty run of width 1, white.
	void reset();
	// Changes the last run while it has no points; otherwise starts a run that keeps the other
	// setting of the last one.
	void set_line_width(float w);
	void set_tint(float r, float g, float b, float a);
	void add_point(float x, float y, float z);
	void add_point(const float* xyz);

	// Draws every run with points, face culling off meanwhile; the runs stay for the next plot.
	// Nothing before init.
	void plot();
	// The shader, blend and depth state and the constant block of a run (the last one without an
	// argument). More than two active viewports is fatal.
	void bind_for_draw();
	void bind_for_draw(const draw_range& run);
	// Stream and draw one run with the shader already bound. Segments ignore an odd last point.
	void plot_lines(const draw_range& run);
	void plot_line_strip(const draw_range& run);

	const std::vector<draw_range>& runs() const { return m_runs; }

	// Makes the module and builds its pipelines for every pass of the ui and 3D solid and depth
	// sample categories, now and as they appear.
	static void init(UTL_continuation_group* group);
	static gfx_shader_module* shader_module() { return s_3d_line_shader_module; }
	// Tests: forgets the module (the caller releases it) and the constant stream.
	static void reset_for_tests();

private:
	line_mode m_mode;
	std::vector<draw_range> m_runs;
	gfx_depth_mode m_depth;

	static gfx_shader_module* s_3d_line_shader_module;
	static std::unique_ptr<gfx_constant_buffer_streaming> stream;
};
