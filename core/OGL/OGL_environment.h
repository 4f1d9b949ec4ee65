#pragma once
// The environment uniform block (colour table and other per-frame values) that draws read.

// Makes the current environment, colour table included, visible to the next draws.
void OGL_environment_flush();
