/*
 * Forwards the commands' calls through one static table of function pointers, testing each pointer
 * first, so a partly filled table works too. Installing swaps the whole table: a slot left null
 * does not keep its earlier service.
 */
#include "core/CLI/CLI_framework.h"

#include <utility>

namespace {
CLI_framework_services s_services;
}  // namespace

CLI_framework_services CLI_set_framework_services(CLI_framework_services services)
{
	return std::exchange(s_services, services);
}

void CLI_quit_app()
{
	if (s_services.quit_app)
		s_services.quit_app();
}

bool CLI_is_app_done() { return s_services.is_app_done && s_services.is_app_done(); }

bool CLI_is_recording_movie() { return s_services.is_recording_movie && s_services.is_recording_movie(); }

void CLI_start_movie(const std::string& name)
{
	if (s_services.start_movie)
		s_services.start_movie(name);
}

void CLI_stop_movie()
{
	if (s_services.stop_movie)
		s_services.stop_movie();
}

void CLI_halt_all_capture()
{
	if (s_services.halt_all_capture)
		s_services.halt_all_capture();
}
