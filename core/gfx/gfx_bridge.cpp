/*
 * Defines the OpenGL bridge's two globals, both empty until something fills them.
 */
#include "core/gfx/gfx_bridge.h"

std::vector<void*> s_gfx_dispatch_handles;
std::function<void*(const char*)> s_retrieve_func;
