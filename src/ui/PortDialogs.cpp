#include "ui/PortDialogs.h"

#include "foundation/LogBlock.h"
#include "winhost/window.h"

#include <atomic>

namespace PmDll::Gui {
namespace {

using Zorvik::Util::LogBlock;

// The dialogs of this build. The add-port and configure-port dialogs are not part of it
// yet: the monitor's requests to show them are logged and end as if the user had closed
// the dialog at once.
class BuiltInPortDialogs : public PortDialogs {
public:
    void RunAddPortDialog(HWND) override {
        LogBlock log("PortDialogs::RunAddPortDialog");
        log.Write_E("No add-port dialog in this build");
    }
    void RunConfigurePortDialog(HWND, const std::string& aPortName) override {
        LogBlock log("PortDialogs::RunConfigurePortDialog");
        log.Write_E("No configure-port dialog in this build, port '%s'", aPortName.c_str());
    }
    int ShowMessageBox(HWND, const std::string& aText, UINT) override {
        LogBlock log("PortDialogs::ShowMessageBox");
        log.Write_E("No message box in this build: %s", aText.c_str());
        return IDCANCEL;
    }
};

BuiltInPortDialogs theBuiltInDialogs;
std::atomic<PortDialogs*> theDialogs{nullptr};

} // namespace

PortDialogs& PortDialogs::Current() {
    PortDialogs* dialogs = theDialogs.load(std::memory_order_acquire);
    return dialogs ? *dialogs : theBuiltInDialogs;
}

void PortDialogs::Set(PortDialogs* aDialogs) {
    theDialogs.store(aDialogs, std::memory_order_release);
}

} // namespace PmDll::Gui
