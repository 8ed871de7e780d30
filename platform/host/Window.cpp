// The windows of the desktop, as far as the system needs them so far.

#include "winhost/window.h"

namespace winhost {
namespace {

// The desktop is one window that always exists; its handle is the address of this
// object, which no other window can take.
char theDesktop;

} // namespace

HWND GetDesktopWindow() {
    return reinterpret_cast<HWND>(&theDesktop);
}

} // namespace winhost
