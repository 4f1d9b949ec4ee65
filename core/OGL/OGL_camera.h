#pragma once
// A camera: projection and viewing matrices with the eye-space z of its near and far planes.

class ycam_class
{
public:
	// Both matrices identity, the three depths 0.
	ycam_class();
	// A copy of other when it is non-null.
	explicit ycam_class(const ycam_class* other);
	ycam_class(const ycam_class&) = default;
	ycam_class& operator=(const ycam_class&) = default;

	void SetupOrtho(double left, double right, double bottom, double top, double near_d, double far_d);
	// With "perf/kill_clip" non-zero the window shrinks to its middle tenth.
	void SetupFrustum(double left, double right, double bottom, double top, double near_d, double far_d);
	void SetupPerspective(float fovy, float aspect, float near_d, float far_d);
	// A fake far plane can only come nearer than the real one.
	void SetFakeFarClippingPlane(float distance);
	void ResetFakeFarClippingPlane();

	void LookAtPtFromPt(float eye_x, float eye_y, float eye_z, float centre_x, float centre_y, float centre_z,
		float up_x, float up_y, float up_z);
	// Looks at (x, y, z) from distance along azimuth and elevation (degrees), y up.
	void LookAtPtFromDir(float x, float y, float z, float azimuth, float elevation, float distance);
	void Identity();
	void Translate(double x, double y, double z);
	void Rotate(double angle, double x, double y, double z);
	// Becomes the shadow camera of the slice [start, end] (fractions of near to far; start -1
	// from the eye) of cam for light travelling along light_dir; the pointers and the float are
	// not used. out_view receives the light view.
	void LookAtCamera(const ycam_class& cam, const void* unused0, const double light_dir[3], float unused1,
		float start, float end, int resolution, const void* unused2, double out_combined[16], double out_view[16]);

	float near_z = 0.0f;  // eye-space z of the near plane (the negated distance)
	float far_z = 0.0f;
	float clip_far_z = 0.0f;  // far_z or nearer
	double projection[16];
	double camera[16];  // world to eye
};

// The camera of the standard 2D viewport.
extern ycam_class ycam;
