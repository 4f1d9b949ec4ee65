#pragma once
// The GUI's side of the framework's hooks (core/ui/gui_hooks.h): roots, the modal frame's draw,
// garbage collection and input go to the controllers, the event dispatcher and the focus chain.
// Installed from a static initialiser of the commander, which every part of the GUI links.
void GUI_install_framework_hooks();
