/*
 * Detaches the new module from its owning handle, so nothing here releases it.
 */
#include "core/OGL/OGL_shader_module.h"

#include "core/gfx/gfx_assert.h"
#include "core/gfx/gfx_logical_device.h"
#include "core/gfx/gfx_shader_module.h"

gfx_shader_module* OGL_create_shader_module(const gfx_shader_module_desc& desc)
{
	// The cast also gives null for a null device, so one assert covers both cases.
	auto* factory = dynamic_cast<gfx_shader_module_factory*>(gfx_logical_device::get_tls_device());
	GFX_ASSERT_MSG(factory, "The device makes no shader modules");
	return factory->create_shader_module(desc, nullptr).detach();
}
