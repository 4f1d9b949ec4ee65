#pragma once
// 4 x 4 matrices as 16 values in column-major order: row r, column c at 4c + r, translation in
// elements 12 to 14. Points are column vectors, p' = M p. Eye space is right-handed, looking
// down -z with +y up; projections map the near plane to clip depth -1 and the far plane to +1.
// Angles are degrees. Every builder writes all 16 elements of its output.

void setIdentityMatrixd(double m[16]);
void setIdentityMatrixf(float m[16]);

// out = a x b: maps a point through b first, then a. out must not share storage with a or b.
void multMatricesd(double out[16], const double a[16], const double b[16]);
void multMatricesf(float out[16], const float a[16], const float b[16]);

// False, with out untouched, when m is singular (an exactly zero pivot).
bool invertMatrixd(double out[16], const double m[16]);
bool invertMatrixf(float out[16], const float m[16]);

void buildFrustumMatrixd(double m[16], double left, double right, double bottom, double top, double near_z,
	double far_z);
void buildFrustumMatrixf(float m[16], float left, float right, float bottom, float top, float near_z, float far_z);
// Symmetric, from the vertical field of view.
void buildPerspectiveMatrixd(double m[16], double fovy, double aspect, double near_z, double far_z);
void buildPerspectiveMatrixf(float m[16], float fovy, float aspect, float near_z, float far_z);
// Asymmetric, from the four edge angles (below or left of the view axis negative).
void buildPerspectiveMatrixd(double m[16], double bottom_angle, double top_angle, double left_angle,
	double right_angle, double near_z, double far_z);
void buildOrthoMatrixd(double m[16], double left, double right, double bottom, double top, double near_z,
	double far_z);
void buildOrthoMatrixf(float m[16], float left, float right, float bottom, float top, float near_z, float far_z);
// The viewing transform of a camera at eye looking at centre, up roughly up.
void buildLookAtMatrixd(double m[16], double eye_x, double eye_y, double eye_z, double centre_x, double centre_y,
	double centre_z, double up_x, double up_y, double up_z);
void buildLookAtMatrixf(float m[16], float eye_x, float eye_y, float eye_z, float centre_x, float centre_y,
	float centre_z, float up_x, float up_y, float up_z);
// Counter-clockwise seen from the axis tip; an axis of length 0.0001 or less gives the identity.
void buildRotationd(double m[16], double angle, double x, double y, double z);
void buildRotationf(float m[16], float angle, float x, float y, float z);

// In place, post-multiplied: m = m x T, m x R, m x S.
void applyTranslationd(double m[16], double x, double y, double z);
void applyTranslationf(float m[16], float x, float y, float z);
void applyRotationd(double m[16], double angle, double x, double y, double z);
void applyRotationf(float m[16], float angle, float x, float y, float z);
void applyScaled(double m[16], double x, double y, double z);
void applyScalef(float m[16], float x, float y, float z);
