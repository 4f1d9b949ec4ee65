#pragma once
// The flag that ends the main loop after the current frame.
void WIN_quit_app();
// True once the application has been asked to quit.
bool WIN_is_app_done();
