#include "core/OGL/OGL_context.h"

OGL_context* OGL_get_context()
{
	thread_local OGL_context t_context;
	return &t_context;
}
