#pragma once
// Whether the graphics layer can still be trusted to draw an alert. False until the first OS
// window exists and again after any graphics failure.
void GFX_enter_error_state();
void GFX_enter_sane_state();
bool GFX_is_in_error_state();
