#pragma once
// The clip planes of the current view, laid out for testing bounding volumes four planes at a
// time. A plane is (x, y, z, w); a point p is inside when x p.x + y p.y + z p.z + w >= 0.
#include <cstdint>

struct cull_context
{
	// Group A, transposed (four x, then four y, z, w): near, far, left, right.
	float group_a[16];
	// Group B, transposed: bottom, top, the extra plane, top again. Without an extra plane lane 2
	// repeats a plane already present, so it never rejects more than the others.
	float group_b[16];
	// Per set: left, right, bottom, top, near, and far (or the extra plane when one was given).
	float frustum_planes[4][6][4];
	int32_t frustum_count;

	// mvp = projection x modelview. A non-zero far_clip (an eye-space z, negative in front of the
	// eye) adds the plane that keeps eye z >= far_clip.
	void setup(const double modelview[16], const double projection[16], float far_clip);
	void setup(const float modelview[16], const float projection[16], float far_clip);
	// Null extra: none.
	void setup_mvp(const double mvp[16], const float extra[4]);
	void setup_mvp(const float mvp[16], const float extra[4]);
	// count (1 to 4) combined matrices of 16 floats each; the groups get matrix 0's normals with
	// each plane pushed out to the loosest of the views, enclosing all of them when they share one
	// orientation; set i keeps view i's own planes.
	void setup_mvp_multi_ortho(int count, const float* mvps, const float extra[4]);
	// One frustum containing both eyes'; when the two cannot be merged, a volume that rejects
	// nothing.
	void setup_stereo(const double modelview[16], const double view0[16], const double view1[16],
		const double projection0[16], const double projection1[16]);
	// Every plane (0, 0, 0, 1).
	void setup_accept_all();

	// left, right, bottom, top, near, far; the extra plane in place of far when there is one.
	void extract_frustum_planes(float out[6][4]) const;
	void extract_individual_frustum_planes(float out[6][4], int index) const;
	// p0..p4, then p6 when given, else p5.
	static void pack_planes(const float* p0, const float* p1, const float* p2, const float* p3, const float* p4,
		const float* p5, const float* p6, float out[6][4]);
	void debug_dump() const {}
};

// The near and far distances a frustum or orthographic projection was built from; false for a
// matrix without their zero elements. Outputs are written only on success.
bool OGL_extract_near_far_clip_distance(const double projection[16], double& near_z, double& far_z);

// One perspective frustum containing both eyes' (side planes vertical, top and bottom
// horizontal): its apex as out_view's translation and its projection. False, with both outputs
// untouched, when the eyes' planes do not allow it.
bool OGL_calc_culling_frustum_from_stereo(const double view0[16], const double view1[16],
	const double projection0[16], const double projection1[16], double out_view[16], double out_projection[16]);
