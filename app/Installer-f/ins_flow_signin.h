#pragma once
// The "Authentication" fork the signed-in flows share: it always stands for the sign-in step.
#include "app/Installer-f/ins_install_type.h"
#include "app/Installer-f/wizard.h"

wizard_func_fork* ins_make_signin_fork(wizard_collection* flow, ins_install_type type);
