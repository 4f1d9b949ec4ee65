#pragma once
// Start-up of the 2D drawing layer: its shared draw context, the uniform blocks and the shader
// families whose pipelines are built on the pool while the main thread loads textures.
#include <cstddef>

#include "core/OGL/OGL_legacy_shader.h"
#include "core/OGL/OGL_memory_controller.h"

class UTL_continuation_group;
class gfx_logical_device;

// The draw context the main thread's 2D drawing records into (g_draw_context).
#include "core/OGL/OGL_draw_context.h"

// The text layer's fonts (OGL_font::init_once builds the font shader).
#include "core/OGL/OGL_font.h"

// Each queues its pipeline builds on the group, which completes once every build has run.
void OGL_blit_shader_init(UTL_continuation_group* group);
void OGL_minify_init(UTL_continuation_group* group);

// The uniform blocks every 2D shader reads.
void OGL_ubo_init();
