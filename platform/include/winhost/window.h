// Windows of the desktop, as far as the system's classes need them so far.
#pragma once

#include "winhost/types.h"

namespace winhost {

// The desktop window: the parent of prompts that belong to no window of their own.
HWND GetDesktopWindow();

} // namespace winhost
