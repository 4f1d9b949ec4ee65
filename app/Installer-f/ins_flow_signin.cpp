/*
 * Wraps the sign-in step in a fork whose test is constantly true, so its null second branch is
 * never taken.
 */
#include "app/Installer-f/ins_flow_signin.h"

#include "app/Installer-f/ins_step_identity.h"
#include "core/files/translate.h"

wizard_func_fork* ins_make_signin_fork(wizard_collection* flow, ins_install_type type)
{
	auto* fork = new wizard_func_fork(flow, UTL_translate_string("Authentication"), "Auth decision fork", [] { return true; });
	fork->set_steps(new any_identity_login(fork, type), nullptr);
	return fork;
}
