// The port dialogs that the monitor shows itself when the spooler asks it to add or to
// configure a port, and the message box it shows when TCP/IP is missing. The dialogs
// belong to the user interface; the monitor reaches them through this one place, so that
// the module has one set of them and a test may put its own in place.
#pragma once

#include "winhost/types.h"

#include <string>

namespace PmDll::Gui {

class PortDialogs {
public:
    virtual ~PortDialogs() = default;

    // The add-port dialog, modal on the parent, working on an in-process UI API.
    virtual void RunAddPortDialog(HWND aParent) = 0;
    // The configure-port dialog for one port, likewise.
    virtual void RunConfigurePortDialog(HWND aParent, const std::string& aPortName) = 0;
    // A message box (MB_ flags of winhost/window.h); the button pressed.
    virtual int ShowMessageBox(HWND aParent, const std::string& aText, UINT aStyle) = 0;

    // The module's dialogs: the ones set last, else the built-in ones.
    static PortDialogs& Current();
    // Not owned; none restores the built-in dialogs.
    static void Set(PortDialogs* aDialogs);
};

} // namespace PmDll::Gui
