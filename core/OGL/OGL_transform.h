#pragma once
// The calling thread's matrix stacks, in the manner of the fixed-function matrix calls. Matrices
// are kept in double precision; every change of a matrix or the view count marks the transform
// and the culling volume stale (flags 8 and 16). Single-projection loads fill every view.

// Modelview.
void OGL_LoadIdentity();
void OGL_LoadMatrixf(const float* m);
void OGL_LoadMatrixd(const double* m);
void OGL_MultMatrixf(const float* m);
void OGL_MultMatrixd(const double* m);
void OGL_Rotatef(float angle, float x, float y, float z);
void OGL_Translatef(float x, float y, float z);
void OGL_Translated(double x, double y, double z);
void OGL_Scalef(float x, float y, float z);
// 40 levels; more, or a pop with none saved, is a fatal assertion.
void OGL_PushMatrix();
void OGL_PopMatrix();
void glMatrix_depth(int depth, const char* where);

// Projection.
void glProjLoadIdentity();
void glProjLoadMatrixf(const float* m);
void glProjLoadMatrixd(const double* m);
void glProjFrustumf(float left, float right, float bottom, float top, float near_z, float far_z);
void glProjOrthof(float left, float right, float bottom, float top, float near_z, float far_z);
// One matrix (or six frustum values) per view, for every effective view; the count is not used.
void glMultiProjFrustumf(int count, const float* p);
void glMultiProjLoadMatrixf(int count, const float* m);
void glMultiProjLoadMatrixd(int count, const double* m);
void glMultiSliceLoadMatrixf(int count, const float* m);
void glMultiSliceLoadMatrixd(int count, const double* m);
// 3 levels of every view's projection (and slice, with several views); a pop must see the view
// count of its push.
void glProjPushMatrix();
void glProjPopMatrix();
void glAllPushMatrix();
void glAllPopMatrix();

// The far distance handed to the culling volume.
void OGL_set_cull_far_clip(float far_clip);

// Plain global matrices outside any context; nothing in the drawing layer reads them.
void OGL_set_local_transform(const float* m);
void OGL_reset_local_transform();
const float* OGL_get_local_transform();
void OGL_set_eye_to_wrl(const float* m);
const float* OGL_get_eye_to_wrl();
void OGL_set_eye_to_int(const float* m);
const float* OGL_get_eye_to_int();
