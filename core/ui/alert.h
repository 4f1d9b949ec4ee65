#pragma once
// The alert entry point lives beside the assertion handler; the framework installs its dialog.
#include "core/types/alert.h"

// Installs the alert dialog, the plain box and the orderly fatal shutdown as the alert's
// framework part (done at start-up; calling it again changes nothing).
void MACIBM_install_alert_dialog();
