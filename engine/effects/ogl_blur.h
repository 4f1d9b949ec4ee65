#pragma once
// The blur effect's pipelines, built at start-up with the drawing layer's; no blur pass exists
// yet, so nothing is queued.
class UTL_continuation_group;

void ogl_blur_init(UTL_continuation_group* group);
