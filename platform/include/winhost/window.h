// Windows of the desktop, as far as the system's classes need them so far.
#pragma once

#include "winhost/types.h"

// Buttons and icons of a message box, and the buttons it answers with.
inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_OKCANCEL = 0x00000001;
inline constexpr UINT MB_YESNO = 0x00000004;
inline constexpr UINT MB_ICONSTOP = 0x00000010;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
inline constexpr UINT MB_ICONINFORMATION = 0x00000040;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

namespace winhost {

// The desktop window: the parent of prompts that belong to no window of their own.
HWND GetDesktopWindow();

} // namespace winhost
