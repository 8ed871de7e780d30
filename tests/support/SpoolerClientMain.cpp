// lumo-test-spoolerclient: one call of the spooler's client functions as a process of its
// own (of the user it runs as), printing the call's error (0 on success) and what it gave:
//   open NAME ACCESS                     -> "ERROR"          (ACCESS in hex)
//   enum-printers                        -> "ERROR COUNT"
//   add-monitor NAME MODULE              -> "ERROR"
//   delete-monitor NAME                  -> "ERROR"
//   add-printer NAME PORT                -> "ERROR"
//   print PRINTER TEXT                   -> "ERROR JOB"
//   job PRINTER JOB COMMAND              -> "ERROR"          (SetJobA level 0)
//   printer PRINTER COMMAND              -> "ERROR"          (SetPrinterA level 0)
//   xcv NAME ACCESS FUNCTION             -> "ERROR STATUS"   (open, then XcvDataW)
#include "winhost/errors.h"
#include "winhost/lasterror.h"
#include "winhost/spooler.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

DWORD Hex(const char* text) {
    return static_cast<DWORD>(std::strtoul(text, nullptr, 16));
}

DWORD Error(BOOL ok) {
    return ok ? 0 : GetLastError();
}

HANDLE Open(const char* name, DWORD access, DWORD* error) {
    PRINTER_DEFAULTSA defaults{nullptr, nullptr, access};
    HANDLE handle = nullptr;
    *error = Error(winhost::OpenPrinterA(name, &handle, &defaults));
    return *error ? nullptr : handle;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    std::string command = a.empty() ? "" : a[0];
    DWORD e = 0;
    if (command == "open" && a.size() == 3) {
        HANDLE h = Open(a[1].c_str(), Hex(a[2].c_str()), &e);
        if (h)
            winhost::ClosePrinter(h);
        std::printf("%u\n", e);
    } else if (command == "enum-printers" && a.size() == 1) {
        DWORD needed = 0, count = 0;
        e = Error(
            winhost::EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 1, nullptr, 0, &needed, &count));
        if (e == ERROR_INSUFFICIENT_BUFFER) {
            std::vector<BYTE> buffer(needed);
            e = Error(winhost::EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 1, buffer.data(), needed,
                                             &needed, &count));
        }
        std::printf("%u %u\n", e, count);
    } else if (command == "add-monitor" && a.size() == 3) {
        MONITOR_INFO_2A info{a[1].data(), nullptr, a[2].data()};
        std::printf("%u\n",
                    Error(winhost::AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&info))));
    } else if (command == "delete-monitor" && a.size() == 2) {
        std::printf("%u\n", Error(winhost::DeleteMonitorA(nullptr, nullptr, a[1].c_str())));
    } else if (command == "add-printer" && a.size() == 3) {
        std::string driver = "VELK LUMO Raw";
        PRINTER_INFO_2A info{};
        info.pPrinterName = a[1].data();
        info.pPortName = a[2].data();
        info.pDriverName = driver.data();
        HANDLE h = winhost::AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
        e = h ? 0 : GetLastError();
        if (h)
            winhost::ClosePrinter(h);
        std::printf("%u\n", e);
    } else if (command == "print" && a.size() == 3) {
        DWORD id = 0;
        if (HANDLE h = Open(a[1].c_str(), PRINTER_ACCESS_USE, &e)) {
            std::string doc = "from a client", type = "RAW";
            DOC_INFO_1A info{doc.data(), nullptr, type.data()};
            DWORD written = 0;
            id = winhost::StartDocPrinterA(h, 1, reinterpret_cast<LPBYTE>(&info));
            e = id ? Error(winhost::WritePrinter(h, a[2].data(), static_cast<DWORD>(a[2].size()),
                                                 &written))
                   : GetLastError();
            if (!e)
                e = Error(winhost::EndDocPrinter(h));
            winhost::ClosePrinter(h);
        }
        std::printf("%u %u\n", e, id);
    } else if (command == "job" && a.size() == 4) {
        if (HANDLE h = Open(a[1].c_str(), PRINTER_ACCESS_USE, &e)) {
            e = Error(winhost::SetJobA(h, static_cast<DWORD>(std::stoul(a[2])), 0, nullptr,
                                       static_cast<DWORD>(std::stoul(a[3]))));
            winhost::ClosePrinter(h);
        }
        std::printf("%u\n", e);
    } else if (command == "printer" && a.size() == 3) {
        if (HANDLE h = Open(a[1].c_str(), PRINTER_ACCESS_USE, &e)) {
            e = Error(winhost::SetPrinterA(h, 0, nullptr, static_cast<DWORD>(std::stoul(a[2]))));
            winhost::ClosePrinter(h);
        }
        std::printf("%u\n", e);
    } else if (command == "xcv" && a.size() == 4) {
        DWORD status = 0;
        if (HANDLE h = Open(a[1].c_str(), Hex(a[2].c_str()), &e)) {
            std::u16string function(a[3].begin(), a[3].end());
            DWORD needed = 0;
            e = Error(
                winhost::XcvDataW(h, function.c_str(), nullptr, 0, nullptr, 0, &needed, &status));
            winhost::ClosePrinter(h);
        }
        std::printf("%u %u\n", e, status);
    } else {
        std::fprintf(stderr, "usage: lumo-test-spoolerclient open|enum-printers|add-monitor|"
                             "delete-monitor|add-printer|print|job|printer|xcv ...\n");
        return 2;
    }
    return 0;
}
