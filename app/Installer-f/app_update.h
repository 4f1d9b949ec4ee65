#pragma once
// The installer's part of every frame: the main window is drawn and presented, and the frame
// rate is capped near 30 frames a second.
void APP_update();
