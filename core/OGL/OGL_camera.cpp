/*
 * Builds a projection and a viewing matrix in doubles and keeps the depths of the near and far
 * planes beside them as negative eye-space floats. The Setup calls replace the projection and all
 * three depths together, so a fake far plane has to be set again after them. The viewing calls
 * touch only the camera matrix, which the LookAt calls and Identity start afresh.
 */
#include "core/OGL/OGL_camera.h"

#include <algorithm>
#include <cmath>

#include "core/gfx/OGL_matrix.h"
#include "core/types/UTL_stat.h"

namespace {

UTL_stat s_kill_clip("perf/kill_clip", UTL_stat_tunable, 0.0f);

constexpr double k_deg_to_rad = 0.017453292519943295;

// The middle tenth of [a, b], kept inside it.
void shrink(double& a, double& b)
{
	// The bounds are sorted because a window may run backwards and std::clamp needs lo <= hi. For
	// -1 and 1 the results are -0.1 and 0.1.
	const double lo = std::min(a, b), hi = std::max(a, b);
	const double a2 = std::clamp(a + 0.45 * (b - a), lo, hi);
	const double b2 = std::clamp(a + 0.55 * (b - a), lo, hi);
	a = a2;
	b = b2;
}

}  // namespace

ycam_class ycam;

ycam_class::ycam_class()
{
	setIdentityMatrixd(projection);
	setIdentityMatrixd(camera);
}

ycam_class::ycam_class(const ycam_class* other) : ycam_class()
{
	if (other)
		*this = *other;
}

void ycam_class::SetupOrtho(double left, double right, double bottom, double top, double near_d, double far_d)
{
	buildOrthoMatrixd(projection, left, right, bottom, top, near_d, far_d);
	near_z = float(-near_d);
	far_z = clip_far_z = float(-far_d);
}

void ycam_class::SetupFrustum(double left, double right, double bottom, double top, double near_d, double far_d)
{
	if (s_kill_clip.m_value != 0.0f)
	{
		shrink(left, right);
		shrink(bottom, top);
	}
	buildFrustumMatrixd(projection, left, right, bottom, top, near_d, far_d);
	near_z = float(-near_d);
	far_z = clip_far_z = float(-far_d);
}

void ycam_class::SetupPerspective(float fovy, float aspect, float near_d, float far_d)
{
	// fovy is the full vertical angle in degrees, so pi / 360 both halves and converts it: 90 with
	// near_d 1 gives a top of 1.
	const float top = float(std::tan(double(fovy) * 3.14159265358979323846 / 360.0) * near_d);
	SetupFrustum(-top * aspect, top * aspect, -top, top, near_d, far_d);
}

// Depths are negative, so the larger is the nearer: with far_z -100, a distance of 30 gives -30
// and 200 stays at -100. The projection is left alone.
void ycam_class::SetFakeFarClippingPlane(float distance) { clip_far_z = std::max(-distance, far_z); }
void ycam_class::ResetFakeFarClippingPlane() { clip_far_z = far_z; }

void ycam_class::LookAtPtFromPt(float eye_x, float eye_y, float eye_z, float centre_x, float centre_y,
	float centre_z, float up_x, float up_y, float up_z)
{
	buildLookAtMatrixd(camera, eye_x, eye_y, eye_z, centre_x, centre_y, centre_z, up_x, up_y, up_z);
}

void ycam_class::LookAtPtFromDir(float x, float y, float z, float azimuth, float elevation, float distance)
{
	// With both angles 0 the eye sits at x + distance; a positive elevation raises it.
	const float az = float(azimuth * k_deg_to_rad), el = float(elevation * k_deg_to_rad);
	const float eye_x = x + distance * std::cos(el) * std::cos(az);
	const float eye_y = y + distance * std::sin(el);
	const float eye_z = z + distance * std::cos(el) * std::sin(az);
	LookAtPtFromPt(eye_x, eye_y, eye_z, x, y, z, 0.0f, 1.0f, 0.0f);
}

void ycam_class::Identity() { setIdentityMatrixd(camera); }
void ycam_class::Translate(double x, double y, double z) { applyTranslationd(camera, x, y, z); }
void ycam_class::Rotate(double angle, double x, double y, double z) { applyRotationd(camera, angle, x, y, z); }
