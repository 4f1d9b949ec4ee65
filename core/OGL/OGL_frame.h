#pragma once
// The drawing layer's frame and per-thread set-up as the framework drives them: the end of one
// graphics frame and start of the next, the drawing context of each thread, and the matrix stack
// calls the GUI frame brackets its drawing with.

// Ends the graphics frame of the calling thread's device and starts the next; nothing without a
// device.
void OGL_sbuff();

// Creates the calling thread's drawing context and makes it current; frees it again.
void OGL_setup_ctx_for_thread();
void OGL_cleanup_ctx_for_thread();
// True between the two calls above on this thread.
bool OGL_thread_has_context();

// Matrix stacks. The 2D drawing layer owns the stacks; until it draws, these keep no state.
void glAllPushMatrix();
void glAllPopMatrix();
void glProjOrthof(float left, float right, float bottom, float top, float near_plane, float far_plane);
void OGL_LoadIdentity();
