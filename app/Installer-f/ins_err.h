#pragma once
// The install engine keeps this record; the application fills and reads it.
#include "core/installer/ins_err.h"
