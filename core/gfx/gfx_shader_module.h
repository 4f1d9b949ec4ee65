#pragma once
// A shader module: the shaders of one archive with their descriptor-set layouts. Only what the
// descriptor-set objects need of it is here; loading and reflection build on it.
#include <string_view>

#include "core/gfx/gfx_object.h"

class gfx_shader_module : public gfx_resource
{
public:
	gfx_shader_module(gfx_logical_device* device, std::string_view name) : gfx_resource(device, name) {}
};
