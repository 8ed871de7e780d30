#include "PrinterHandle.h"

#include "winhost/lasterror.h"
#include "winhost/spooler.h"

#include <utility>

namespace lumo::spooler {

PrinterHandle::PrinterHandle(const std::string& name, DWORD access) {
    PRINTER_DEFAULTSA defaults{nullptr, nullptr, access};
    if (!winhost::OpenPrinterA(name.c_str(), &myHandle, &defaults)) {
        myError = GetLastError();
        myHandle = nullptr;
    }
}

PrinterHandle::~PrinterHandle() {
    if (myHandle)
        winhost::ClosePrinter(myHandle);
}

HANDLE PrinterHandle::Release() {
    return std::exchange(myHandle, nullptr);
}

} // namespace lumo::spooler
