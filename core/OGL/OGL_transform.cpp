/*
 * Keeps the modelview, the per-view projections and slices, and their stacks in the current
 * OGL_context. Loads and multiplications change the matrices in place and set the stale flags,
 * while a push only copies and leaves the flags alone. Single projections are built once and
 * copied to every effective view; the multi calls read one block of values per view. Pushes and
 * pops must pair up, and the view count at a projection pop must equal that of its push. The local
 * and eye matrices at the end are separate globals that touch neither context nor flags.
 */
#include "core/OGL/OGL_transform.h"

#include <cstring>

#include "core/OGL/OGL_context.h"
#include "core/gfx/OGL_matrix.h"
#include "core/types/assert.h"

namespace {

const char* const k_src = "core/OGL/OGL_transform";

// The stack limits are part of the contract: their texts name the field as callers know it.
#define OGL_TRANSFORM_CHECK(cond) \
	do { if (!(cond)) [[unlikely]] __yq_assert_handler(#cond, k_src, __LINE__); } while (0)

constexpr uint32_t k_changed = OGL_context::k_transform_changed | OGL_context::k_cull_stale;

OGL_context* current()
{
	OGL_context* gl = OGL_get_context();
	OGL_TRANSFORM_CHECK(gl);
	return gl;
}

void copy(double dst[16], const double src[16]) { std::memcpy(dst, src, 16 * sizeof(double)); }

void widen(double dst[16], const float* src)
{
	for (int i = 0; i < 16; ++i)
		dst[i] = src[i];
}

// Sets the flags and hands back the context in one step, so the modelview calls below cannot write
// the matrix without marking it changed.
OGL_context* changed_modelview()
{
	OGL_context* gl = current();
	gl->flags |= k_changed;
	return gl;
}

// The current matrix is the left operand and m the right one. The product is built aside because
// gl->modelview is still being read while it is computed.
void mult_modelview(const double m[16])
{
	OGL_context* gl = changed_modelview();
	double product[16];
	multMatricesd(product, gl->modelview, m);
	copy(gl->modelview, product);
}

// projection[0] = m, copied into every further view.
void load_projection(const double m[16])
{
	OGL_context* gl = current();
	const int n = OGL_effective_view_count(gl);
	gl->flags |= k_changed;
	for (int i = 0; i < n; ++i)
		copy(gl->projection[i], m);
}

// The packed position of a stack level.
int level_start(const OGL_context* gl, int level)
{
	// Each level takes only as many matrices as it had views, so the start is the sum over the
	// levels below: after pushes with 1 and 2 views, level 2 starts at 3.
	int start = 0;
	for (int i = 0; i < level; ++i)
		start += gl->proj_stack_views[i];
	return start;
}

// One copy for the whole program, not one per context or thread. The setters copy 16 floats in,
// but the getters return the live array, so a later set also changes what an earlier pointer
// shows.
float g_local_transform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
float g_eye_to_wrl[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
float g_eye_to_int[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

void OGL_LoadIdentity() { setIdentityMatrixd(changed_modelview()->modelview); }
void OGL_LoadMatrixf(const float* m) { widen(changed_modelview()->modelview, m); }
void OGL_LoadMatrixd(const double* m) { copy(changed_modelview()->modelview, m); }

void OGL_MultMatrixf(const float* m)
{
	double d[16];
	widen(d, m);
	mult_modelview(d);
}

void OGL_MultMatrixd(const double* m) { mult_modelview(m); }

void OGL_Rotatef(float angle, float x, float y, float z) { applyRotationd(changed_modelview()->modelview, angle, x, y, z); }
void OGL_Translatef(float x, float y, float z) { applyTranslationd(changed_modelview()->modelview, x, y, z); }
void OGL_Translated(double x, double y, double z) { applyTranslationd(changed_modelview()->modelview, x, y, z); }
void OGL_Scalef(float x, float y, float z) { applyScaled(changed_modelview()->modelview, x, y, z); }

void OGL_PushMatrix()
{
	OGL_context* gl = current();
	OGL_TRANSFORM_CHECK(gl->mv_stack_top < 40);
	// mv_stack_top is the next free level: the 40th push fills index 39 and leaves it at 40, where
	// the check stops a further one.
	copy(gl->mv_stack[gl->mv_stack_top++], gl->modelview);
}

void OGL_PopMatrix()
{
	OGL_context* gl = current();
	OGL_TRANSFORM_CHECK(gl->mv_stack_top > 0);
	copy(gl->modelview, gl->mv_stack[--gl->mv_stack_top]);
	gl->flags |= k_changed;
}

void glMatrix_depth(int, const char*) {}

void glProjLoadIdentity()
{
	double m[16];
	setIdentityMatrixd(m);
	load_projection(m);
}

void glProjLoadMatrixf(const float* m)
{
	double d[16];
	widen(d, m);
	load_projection(d);
}

void glProjLoadMatrixd(const double* m) { load_projection(m); }

void glProjFrustumf(float left, float right, float bottom, float top, float near_z, float far_z)
{
	double m[16];
	buildFrustumMatrixd(m, left, right, bottom, top, near_z, far_z);
	load_projection(m);
}

void glProjOrthof(float left, float right, float bottom, float top, float near_z, float far_z)
{
	double m[16];
	buildOrthoMatrixd(m, left, right, bottom, top, near_z, far_z);
	load_projection(m);
}

// Each view reads six floats in the order left, right, bottom, top, near, far. The loop runs over
// the effective views, so with two of them p must hold 12 values whatever the first argument says.
void glMultiProjFrustumf(int, const float* p)
{
	OGL_context* gl = current();
	const int n = OGL_effective_view_count(gl);
	gl->flags |= k_changed;
	for (int i = 0; i < n; ++i, p += 6)
		buildFrustumMatrixd(gl->projection[i], p[0], p[1], p[2], p[3], p[4], p[5]);
}

void glMultiProjLoadMatrixf(int, const float* m)
{
	OGL_context* gl = current();
	const int n = OGL_effective_view_count(gl);
	gl->flags |= k_changed;
	// View i starts at m[16 * i], so m must hold 16 floats for every effective view.
	for (int i = 0; i < n; ++i)
		widen(gl->projection[i], m + 16 * i);
}

void glMultiProjLoadMatrixd(int, const double* m)
{
	OGL_context* gl = current();
	const int n = OGL_effective_view_count(gl);
	gl->flags |= k_changed;
	for (int i = 0; i < n; ++i)
		copy(gl->projection[i], m + 16 * i);
}

void glMultiSliceLoadMatrixf(int count, const float* m)
{
	OGL_context* gl = current();
	// There are four slice slots; more would write past them.
	OGL_TRANSFORM_CHECK(count <= OGL_context::k_max_views);
	gl->flags |= k_changed;
	// Here count does decide how many are read. Slots from count upward keep their old matrices,
	// and a count of 0 only sets the flags.
	for (int i = 0; i < count; ++i)
		widen(gl->slice[i], m + 16 * i);
}

void glMultiSliceLoadMatrixd(int count, const double* m)
{
	OGL_context* gl = current();
	// There are four slice slots; more would write past them.
	OGL_TRANSFORM_CHECK(count <= OGL_context::k_max_views);
	gl->flags |= k_changed;
	for (int i = 0; i < count; ++i)
		copy(gl->slice[i], m + 16 * i);
}

void glProjPushMatrix()
{
	OGL_context* gl = current();
	OGL_TRANSFORM_CHECK(gl->proj_stack_top < 3);
	const int n = OGL_effective_view_count(gl);
	const int start = level_start(gl, gl->proj_stack_top);
	for (int i = 0; i < n; ++i)
	{
		copy(gl->proj_stack[start + i], gl->projection[i]);
		// Slices are saved only with several views. The pop tests the same condition on an equal
		// view count, so it never reads a slice entry that its push left unwritten.
		if (n >= 2)
			copy(gl->slice_stack[start + i], gl->slice[i]);
	}
	// Recorded last, together with the new depth; level_start needs this count to place the levels
	// above.
	gl->proj_stack_views[gl->proj_stack_top++] = n;
}

void glProjPopMatrix()
{
	OGL_context* gl = current();
	OGL_TRANSFORM_CHECK(gl->proj_stack_top > 0);
	const int n = OGL_effective_view_count(gl);
	const int level = gl->proj_stack_top - 1;
	// Restoring fewer or more views than were saved would leave views from another level.
	OGL_TRANSFORM_CHECK(gl->proj_stack_views[level] == n);
	// The depth drops only after both checks. level_start then sums the same lower levels as at
	// the push, which leads back to the same entries.
	gl->proj_stack_top = level;
	const int start = level_start(gl, level);
	for (int i = 0; i < n; ++i)
	{
		copy(gl->projection[i], gl->proj_stack[start + i]);
		if (n >= 2)
			copy(gl->slice[i], gl->slice_stack[start + i]);
	}
	gl->flags |= k_changed;
}

void glAllPushMatrix()
{
	// The projection limit is checked before anything is saved.
	const OGL_context* gl = current();
	OGL_TRANSFORM_CHECK(gl->proj_stack_top < 3);
	glProjPushMatrix();
	OGL_PushMatrix();
}

// The two stacks have separate depths, so each pops its own newest level. A push on either stack
// left open since glAllPushMatrix would be restored here in place of the pair's.
void glAllPopMatrix()
{
	glProjPopMatrix();
	OGL_PopMatrix();
}

void OGL_set_cull_far_clip(float far_clip)
{
	OGL_context* gl = current();
	gl->cull_far_clip = far_clip;
	// No matrix changes here, but the far distance shapes the culling volume, so that has to be
	// marked stale too.
	gl->flags |= k_changed;
}

void OGL_set_local_transform(const float* m) { std::memcpy(g_local_transform, m, sizeof(g_local_transform)); }
void OGL_reset_local_transform() { setIdentityMatrixf(g_local_transform); }
const float* OGL_get_local_transform() { return g_local_transform; }
void OGL_set_eye_to_wrl(const float* m) { std::memcpy(g_eye_to_wrl, m, sizeof(g_eye_to_wrl)); }
const float* OGL_get_eye_to_wrl() { return g_eye_to_wrl; }
void OGL_set_eye_to_int(const float* m) { std::memcpy(g_eye_to_int, m, sizeof(g_eye_to_int)); }
const float* OGL_get_eye_to_int() { return g_eye_to_int; }
