#pragma once
// The drawing layer's frame as the framework drives it: the end of one graphics frame and the
// start of the next. Threads started for graphics work get their drawing state here too.

// Ends the graphics frame of the calling thread's device and starts the next; nothing without a
// device.
void OGL_sbuff();
