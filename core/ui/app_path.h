#pragma once
// Where the running executable lives: a service of the file layer; kept for the framework's users.
#include "core/files/app_path.h"
