#pragma once
// Bounding spheres, the light view and projection of one shadow-map cascade fitted to a slice of
// a camera's frustum, a rectangle-to-quadrilateral projective mapping and two orientation
// helpers. Matrices are 16 doubles, column-major; a sphere is centre x, y, z and squared radius.

void sphere_for_two_points(const double a[3], const double b[3], double out[4]);
// Centred in the plane of the three points. Collinear points give the two-point sphere of the
// farthest pair.
void sphere_for_three_points(const double a[3], const double b[3], const double c[3], double out[4]);
// Strictly inside: a point on the surface is outside.
bool point_in_sphere(const double p[3], const double sphere[4]);
// p0, p1 opposite corners of the far rectangle, p2, p3 of the near one.
void sphere_for_trapezoid(const double p0[3], const double p1[3], const double p2[3], const double p3[3],
	double out[4]);
// light_dir: the direction light travels. resolution > 0 snaps the box to texels of the world's
// grid. combined maps the camera's eye space to the light's clip space.
void OGL_calc_shadow_slice(const double view[16], const double projection[16], const double light_dir[3],
	double slice_near, double slice_far, int resolution, double out_light_view[16], double out_light_projection[16],
	double out_combined[16]);
// Maps the rectangle's corners (x0, y0), (x0, y1), (x1, y1), (x1, y0) onto quad's four points;
// the identity for a degenerate rectangle or a singular system.
void make_affine_matrix(const float quad[8], float x0, float y0, float x1, float y1, double out[16]);
void correct_euler(float heading, float& first, float& second, const float up[3]);
// Rotates x and z by angle degrees; y unchanged.
void rotate_normal_vector(float v[3], float angle);
