#pragma once
// The sign-in session lives with the install engine's web side; the browser signs users in to it.
#include "core/web/yq_account_mgr.h"
