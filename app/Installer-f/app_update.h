#pragma once
// The installer's part of every frame: the main window is drawn and presented, and the frame
// rate is capped near 30 frames a second.
void APP_update();
// Milliseconds the frame sleeps for a running average of frame durations `period` (seconds):
// under 0.03 s the frame is stretched towards 0.033 s, otherwise none.
int APP_frame_cap_ms(float period);
