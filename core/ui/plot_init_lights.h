#pragma once
// Set when loading-progress lines are to be shown; nothing clears it.
extern bool plot_init_lights;
