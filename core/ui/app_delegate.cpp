#include "core/ui/app_delegate.h"

#include <atomic>

namespace {
std::atomic<skyvane_app_delegate*> s_delegate{nullptr};
}

void WIN_set_app_deleate(skyvane_app_delegate* delegate) { s_delegate = delegate; }

skyvane_app_delegate* WIN_get_app_deleate() { return s_delegate; }
