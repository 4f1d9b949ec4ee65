#pragma once
// The analytics recorder is an interface of the install engine; the application's session implements it.
#include "core/installer/analytics_recorder.h"
