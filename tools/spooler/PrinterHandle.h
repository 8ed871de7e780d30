// A handle of the spooler's client functions on a printer, the server or an Xcv object,
// closed with its scope.
#pragma once

#include "winhost/types.h"

#include <string>

namespace lumo::spooler {

class PrinterHandle {
public:
    // OpenPrinterA with the access given; Get() is null (and Error() the reason) when it
    // could not be opened.
    PrinterHandle(const std::string& name, DWORD access);
    // Takes over a handle that was opened otherwise (AddPrinterA's).
    explicit PrinterHandle(HANDLE handle) : myHandle(handle) {}
    ~PrinterHandle();
    PrinterHandle(const PrinterHandle&) = delete;
    PrinterHandle& operator=(const PrinterHandle&) = delete;

    HANDLE Get() const { return myHandle; }
    DWORD Error() const { return myError; }
    // The handle, no longer closed by this object.
    HANDLE Release();

private:
    HANDLE myHandle = nullptr;
    DWORD myError = 0;
};

} // namespace lumo::spooler
