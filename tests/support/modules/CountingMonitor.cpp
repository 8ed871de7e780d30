// COUNTMON.DLL: a small port monitor for the tests of the spooler service. It starts the
// platform's way (InitializePrintMonitor on the NT line, InitializeMonitorEx on the 95
// family), lists the ports its key names, writes each job's data to a file and every call
// it receives to an events file, and behaves as its key says, read at every call:
//
//   "Ports"          REG_SZ  its ports, separated by ";" (default "COUNT1:")
//   "Output"         REG_SZ  host folder for "events.txt" and the jobs' data
//                            ("<printer>-<job>.prn", begun again at each StartDocPort)
//   "StartDelay"     DWORD   machine ms its start takes
//   "StartError"     DWORD   its start fails with this error
//   "ListDelay"      DWORD   machine ms EnumPorts takes
//   "WriteDelay"     DWORD   machine ms each WritePort takes
//   "WriteLimit"     DWORD   most bytes one WritePort takes
//   "StartDocFails"  DWORD   so many StartDocPort calls fail (ERROR_NOT_READY) first
//   "WriteFails"     DWORD   so many WritePort calls fail (ERROR_WRITE_FAULT) after the
//                            first write of a job
//   "EndRestarts"    DWORD   so many EndDocPort calls ask the spooler to restart the job
//                            first (as a monitor that finds the job did not arrive whole)
//   "HoldWrites"     DWORD   1: WritePort waits for the named event "COUNTMON_RELEASE"
//                            (after setting "COUNTMON_INWRITE")
//   "CallBack"       DWORD   1: WritePort asks the spooler for the job's record, sets its
//                            status and lists the ports; an Xcv call lists the ports
//
// Xcv functions: "AddPort" and "DeletePort" (the port's name, UTF-16) change "Ports";
// "Echo" answers its input; any other answers ERROR_INVALID_FUNCTION.
#include "winhost/clock.h"
#include "winhost/errors.h"
#include "winhost/handle.h"
#include "winhost/lasterror.h"
#include "winhost/monitor.h"
#include "winhost/registry.h"
#include "winhost/spooler.h"
#include "winhost/sync.h"
#include "winhost/text.h"

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct Module {
    std::mutex lock;
    std::string key; // below HKEY_LOCAL_MACHINE
    bool wide = true;
    DWORD startDocFailures = 0;
    DWORD writeFailures = 0;
    DWORD endRestarts = 0;
};

// Destroyed when the module is unloaded, which the spooler does only once no call of it
// is under way.
Module& TheModule() {
    static Module module;
    return module;
}

struct Port {
    std::string name;
    std::string printer;
    DWORD job = 0;
    uint64_t bytes = 0;
    std::unique_ptr<std::ofstream> data;
};

std::string Text(const void* text) {
    if (!text)
        return "";
    if (!TheModule().wide)
        return static_cast<const char*>(text);
    return winhost::WideToAnsi(static_cast<const char16_t*>(text));
}

DWORD Number(const char* name, DWORD otherwise = 0) {
    HKEY key = nullptr;
    DWORD value = otherwise, type = 0, size = sizeof value;
    if (winhost::RegOpenKeyExA(HKEY_LOCAL_MACHINE, TheModule().key.c_str(), 0, KEY_READ, &key) != 0)
        return otherwise;
    if (winhost::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value),
                                  &size) != 0 ||
        type != REG_DWORD)
        value = otherwise;
    winhost::RegCloseKey(key);
    return value;
}

std::string String(const char* name, const std::string& otherwise = "") {
    HKEY key = nullptr;
    if (winhost::RegOpenKeyExA(HKEY_LOCAL_MACHINE, TheModule().key.c_str(), 0, KEY_READ, &key) != 0)
        return otherwise;
    char buffer[4096];
    DWORD type = 0, size = sizeof buffer;
    std::string value = otherwise;
    if (winhost::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                                  &size) == 0 &&
        type == REG_SZ)
        value.assign(buffer, strnlen(buffer, size));
    winhost::RegCloseKey(key);
    return value;
}

void SetString(const char* name, const std::string& value) {
    HKEY key = nullptr;
    if (winhost::RegCreateKeyExA(HKEY_LOCAL_MACHINE, TheModule().key.c_str(), 0, nullptr, 0,
                                 KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0)
        return;
    winhost::RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>(value.size() + 1));
    winhost::RegCloseKey(key);
}

std::vector<std::string> Ports() {
    std::vector<std::string> ports;
    std::string list = String("Ports", "COUNT1:");
    size_t from = 0;
    while (from <= list.size()) {
        size_t cut = list.find(';', from);
        if (cut == std::string::npos)
            cut = list.size();
        if (cut > from)
            ports.push_back(list.substr(from, cut - from));
        from = cut + 1;
    }
    return ports;
}

void Event(const std::string& line) {
    std::string folder = String("Output");
    if (folder.empty())
        return;
    std::lock_guard guard(TheModule().lock);
    std::ofstream(folder + "/events.txt", std::ios::app) << line << "\n";
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// The job's record and status through the spooler's client functions, as a port monitor
// does from inside its writes.
void CallBack(const Port& port) {
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!winhost::OpenPrinterA(port.printer.c_str(), &printer, &defaults)) {
        Event("CallBack OpenPrinter failed " + std::to_string(GetLastError()));
        return;
    }
    DWORD needed = 0;
    winhost::GetJobA(printer, port.job, 1, nullptr, 0, &needed);
    std::vector<BYTE> record(needed ? needed : 1);
    bool read = winhost::GetJobA(printer, port.job, 1, record.data(), needed, &needed);
    JOB_INFO_1A status{};
    status.JobId = port.job;
    status.Status = JOB_STATUS_PRINTING;
    bool set = winhost::SetJobA(printer, port.job, 1, reinterpret_cast<LPBYTE>(&status), 0);
    winhost::ClosePrinter(printer);
    DWORD count = 0;
    bool listed = winhost::EnumPortsA(nullptr, 1, nullptr, 0, &needed, &count) ||
                  GetLastError() == ERROR_INSUFFICIENT_BUFFER;
    Event(std::string("CallBack ") + (read ? "read" : "unread") + " " + (set ? "set" : "unset") +
          " " + (listed ? "listed" : "unlisted"));
}

BOOL CountEnumPorts(LPWSTR, DWORD level, LPBYTE ports, DWORD size, LPDWORD needed,
                    LPDWORD returned) {
    if (DWORD delay = Number("ListDelay"))
        winhost::Sleep(delay);
    Event("EnumPorts " + std::to_string(level) + " " + std::to_string(size));
    if (level != 1)
        return Fail(ERROR_INVALID_LEVEL);
    std::vector<std::string> names = Ports();
    size_t unit = TheModule().wide ? 2 : 1, total = names.size() * sizeof(PORT_INFO_1W);
    for (const std::string& n : names)
        total += (n.size() + 1) * unit;
    *needed = static_cast<DWORD>(total);
    *returned = 0;
    if (size < total)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    BYTE* end = ports + size;
    for (size_t i = 0; i < names.size(); ++i) {
        std::u16string wide = winhost::AnsiToWide(names[i]);
        size_t bytes = (names[i].size() + 1) * unit;
        end -= bytes;
        if (TheModule().wide)
            std::memcpy(end, wide.c_str(), bytes);
        else
            std::memcpy(end, names[i].c_str(), bytes);
        PORT_INFO_1W info{reinterpret_cast<LPWSTR>(end)};
        std::memcpy(ports + i * sizeof info, &info, sizeof info);
    }
    *returned = static_cast<DWORD>(names.size());
    return TRUE;
}

BOOL CountOpenPort(LPWSTR name, PHANDLE handle) {
    std::string port = Text(name);
    Event("OpenPort " + port);
    for (const std::string& known : Ports())
        if (winhost::AnsiEqualNoCase(known, port)) {
            auto* p = new Port;
            p->name = port;
            *handle = p;
            return TRUE;
        }
    return Fail(ERROR_UNKNOWN_PORT);
}

BOOL CountStartDocPort(HANDLE handle, LPWSTR printer, DWORD job, DWORD level, LPBYTE info) {
    auto* p = static_cast<Port*>(handle);
    p->printer = Text(printer);
    p->job = job;
    p->bytes = 0;
    const auto* doc = reinterpret_cast<const DOC_INFO_1W*>(info);
    Event("StartDocPort " + p->name + " '" + p->printer + "' " + std::to_string(job) + " " +
          std::to_string(level) + " '" + (doc ? Text(doc->pDocName) : "") + "' " +
          (doc ? Text(doc->pDatatype) : ""));
    {
        std::lock_guard guard(TheModule().lock);
        if (TheModule().startDocFailures < Number("StartDocFails")) {
            ++TheModule().startDocFailures;
            return Fail(ERROR_NOT_READY);
        }
    }
    std::string folder = String("Output");
    if (!folder.empty())
        p->data = std::make_unique<std::ofstream>(folder + "/" + p->printer + "-" +
                                                      std::to_string(job) + ".prn",
                                                  std::ios::binary | std::ios::trunc);
    return TRUE;
}

BOOL CountWritePort(HANDLE handle, LPBYTE data, DWORD size, LPDWORD written) {
    auto* p = static_cast<Port*>(handle);
    *written = 0;
    if (Number("HoldWrites")) {
        HANDLE inside = winhost::CreateEventA(nullptr, TRUE, FALSE, "COUNTMON_INWRITE");
        HANDLE release = winhost::CreateEventA(nullptr, TRUE, FALSE, "COUNTMON_RELEASE");
        winhost::SetEvent(inside);
        winhost::WaitForSingleObject(release, INFINITE);
        winhost::CloseHandle(inside);
        winhost::CloseHandle(release);
    }
    if (DWORD delay = Number("WriteDelay"))
        winhost::Sleep(delay);
    if (Number("CallBack"))
        CallBack(*p);
    if (p->bytes > 0) {
        std::lock_guard guard(TheModule().lock);
        if (TheModule().writeFailures < Number("WriteFails")) {
            ++TheModule().writeFailures;
            return Fail(ERROR_WRITE_FAULT);
        }
    }
    DWORD take = size;
    if (DWORD limit = Number("WriteLimit"))
        take = std::min(take, limit);
    if (p->data)
        p->data->write(reinterpret_cast<const char*>(data), take);
    p->bytes += take;
    *written = take;
    Event("WritePort " + std::to_string(take));
    return TRUE;
}

BOOL CountReadPort(HANDLE, LPBYTE, DWORD, LPDWORD read) {
    *read = 0;
    return Fail(ERROR_NOT_SUPPORTED);
}

// A job command through the spooler's client functions, as a monitor gives one.
void JobCommand(const Port& port, DWORD command) {
    HANDLE printer = nullptr;
    PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    if (!winhost::OpenPrinterA(port.printer.c_str(), &printer, &defaults))
        return;
    winhost::SetJobA(printer, port.job, 0, nullptr, command);
    winhost::ClosePrinter(printer);
}

BOOL CountEndDocPort(HANDLE handle) {
    auto* p = static_cast<Port*>(handle);
    if (p->data)
        p->data->close();
    p->data.reset();
    Event("EndDocPort " + std::to_string(p->job) + " " + std::to_string(p->bytes));
    bool restart = false;
    {
        std::lock_guard guard(TheModule().lock);
        restart = TheModule().endRestarts < Number("EndRestarts");
        TheModule().endRestarts += restart ? 1 : 0;
    }
    if (restart)
        JobCommand(*p, JOB_CONTROL_RESTART);
    return TRUE;
}

BOOL CountClosePort(HANDLE handle) {
    auto* p = static_cast<Port*>(handle);
    Event("ClosePort " + p->name);
    delete p;
    return TRUE;
}

struct Xcv {
    std::string object;
};

BOOL CountXcvOpenPort(LPCWSTR object, ACCESS_MASK access, PHANDLE handle) {
    std::string name = winhost::WideToAnsi(object ? object : u"");
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", static_cast<unsigned>(access));
    Event("XcvOpenPort '" + name + "' " + hex);
    *handle = new Xcv{name};
    return TRUE;
}

DWORD CountXcvDataPort(HANDLE, LPCWSTR function, PBYTE input, DWORD inputSize, PBYTE output,
                       DWORD outputSize, PDWORD needed) {
    std::string name = winhost::WideToAnsi(function ? function : u"");
    Event("XcvDataPort " + name + " " + std::to_string(inputSize));
    if (Number("CallBack")) {
        DWORD size = 0, count = 0;
        bool listed = winhost::EnumPortsA(nullptr, 1, nullptr, 0, &size, &count) ||
                      GetLastError() == ERROR_INSUFFICIENT_BUFFER;
        Event(std::string("CallBack ") + (listed ? "listed" : "unlisted"));
    }
    *needed = 0;
    if (name == "Echo") {
        *needed = inputSize;
        if (outputSize < inputSize)
            return ERROR_INSUFFICIENT_BUFFER;
        if (inputSize)
            std::memcpy(output, input, inputSize);
        return ERROR_SUCCESS;
    }
    if (name == "AddPort" || name == "DeletePort") {
        std::u16string port(reinterpret_cast<const char16_t*>(input), inputSize / 2);
        while (!port.empty() && port.back() == 0)
            port.pop_back();
        std::string added = winhost::WideToAnsi(port);
        std::vector<std::string> ports = Ports();
        std::string list;
        bool found = false;
        for (const std::string& p : ports) {
            found = found || p == added;
            if (name == "DeletePort" && p == added)
                continue;
            list += p + ";";
        }
        if (name == "AddPort") {
            if (found)
                return ERROR_ALREADY_EXISTS;
            list += added + ";";
        } else if (!found) {
            return ERROR_UNKNOWN_PORT;
        }
        SetString("Ports", list);
        return ERROR_SUCCESS;
    }
    return ERROR_INVALID_FUNCTION;
}

BOOL CountXcvClosePort(HANDLE handle) {
    Event("XcvClosePort");
    delete static_cast<Xcv*>(handle);
    return TRUE;
}

MONITOREX theTable = {sizeof(MONITOR),
                      {CountEnumPorts, CountOpenPort, nullptr, CountStartDocPort, CountWritePort,
                       CountReadPort, CountEndDocPort, CountClosePort, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, CountXcvOpenPort, CountXcvDataPort,
                       CountXcvClosePort}};

// The start of either family: false with the last error when the key says so.
bool Started(const std::string& key, bool wide) {
    TheModule().key = key;
    TheModule().wide = wide;
    Event(std::string(wide ? "InitializePrintMonitor " : "InitializeMonitorEx ") + key);
    if (DWORD delay = Number("StartDelay"))
        winhost::Sleep(delay);
    if (DWORD error = Number("StartError")) {
        SetLastError(error);
        return false;
    }
    return true;
}

} // namespace

extern "C" __attribute__((visibility("default"))) LPMONITOREX InitializePrintMonitor(LPWSTR root) {
    if (!Started(winhost::WideToAnsi(root ? root : u""), true))
        return nullptr;
    return &theTable;
}

extern "C" __attribute__((visibility("default"))) BOOL InitializeMonitorEx(LPSTR root,
                                                                           LPMONITOR9X table) {
    if (!Started(root ? root : "", false))
        return FALSE;
    *table = MONITOR9X{CountEnumPorts, CountOpenPort, nullptr,         CountStartDocPort,
                       CountWritePort, CountReadPort, CountEndDocPort, CountClosePort,
                       nullptr,        nullptr,       nullptr,         nullptr,
                       nullptr};
    return TRUE;
}
