#include "core/ui/app_quit.h"

#include <atomic>

namespace {
std::atomic<bool> s_app_done{false};
}

void WIN_quit_app() { s_app_done.store(true); }
bool WIN_is_app_done() { return s_app_done.load(); }
