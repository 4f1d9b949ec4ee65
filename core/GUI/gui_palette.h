#pragma once
// The eight-colour interface palette, read once from "palette.png" (colour k in the k-th of eight
// horizontal bands from the bottom, sampled in the second column from the right), and the GUI
// colour slot 89 that placards and table cells draw their text in.
#include <string>

// Colour 89 of the colour table becomes palette colour k; k outside 0..7 changes nothing.
void gui_set_color(int k);
// The 24 floats (eight RGB colours, 0..1), read on first use. An image that does not decode
// gives eight white colours.
const float* gui_palette_colors();

// How often the palette image was decoded (tests).
int gui_palette_decode_count();
// Forgets the palette; the next use reads path (tests point it at their own images).
void gui_palette_reset_for_tests(const std::string& path = "RESOURCE:palette.png");
