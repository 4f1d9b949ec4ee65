#pragma once
// What a dynamic-rendering pass is begun with. So far only what the GPU frame timing needs: the
// timestamp entries the backend writes at the pass's start and end.
#include "core/gfx/gfx_command.h"

struct gfx_rendering_info
{
	gfx_timestamp_entries timestamps;
};
