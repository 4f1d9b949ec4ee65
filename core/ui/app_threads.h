#pragma once
// The thread roles live with the threads; kept for the framework's own users.
#include "core/thread/app_threads.h"
