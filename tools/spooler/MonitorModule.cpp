#include "MonitorModule.h"

#include "BoundedCall.h"
#include "SpoolerRegistry.h"
#include "winhost/errors.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"
#include "winhost/module.h"
#include "winhost/spooler.h"
#include "winhost/system.h"
#include "winhost/text.h"

#include <cstring>
#include <mutex>

namespace lumo::spooler {
namespace {

using InitializeNt = LPMONITOREX (*)(LPWSTR);
using Initialize95 = BOOL (*)(LPSTR, LPMONITOR9X);

// A monitor's answer: success, or its last error (never 0 for a failure).
DWORD Result(BOOL ok) {
    if (ok)
        return ERROR_SUCCESS;
    DWORD e = GetLastError();
    return e ? e : ERROR_INVALID_FUNCTION;
}

bool OnTheNtLine() {
    const winhost::hosted::OsInfo* os = winhost::hosted::FindSystem(winhost::hosted::Config().os);
    return !os || os->platformId == winhost::VER_PLATFORM_WIN32_NT;
}

// A text in the buffer of a listing: only one that begins and ends inside it.
bool TextIn(const std::vector<BYTE>& buffer, const void* text, bool wide, std::string* out) {
    const BYTE* begin = buffer.data();
    const BYTE* end = begin + buffer.size();
    const BYTE* at = static_cast<const BYTE*>(text);
    if (!at || at < begin || at >= end)
        return false;
    if (!wide) {
        const void* zero = std::memchr(at, 0, static_cast<size_t>(end - at));
        if (!zero)
            return false;
        *out = std::string(reinterpret_cast<const char*>(at), static_cast<const BYTE*>(zero) - at);
        return true;
    }
    std::u16string w;
    for (; at + 1 < end; at += 2) {
        char16_t c = static_cast<char16_t>(at[0] | (at[1] << 8));
        if (c == 0) {
            *out = winhost::WideToAnsi(w);
            return true;
        }
        w.push_back(c);
    }
    return false;
}

} // namespace

MonitorModule::MonitorModule(const std::string& name, const std::string& dllName, HMODULE module,
                             bool wide)
    : myName(name), myDllName(dllName), myModule(module), myWide(wide) {}

MonitorModule::~MonitorModule() {
    if (myModule)
        winhost::FreeLibrary(myModule);
}

std::string MonitorModule::KeyPath() const {
    return std::string(SpoolerRegistry::kMonitors) + "\\" + myName;
}

bool MonitorModule::HasXcv() const {
    return myTable.pfnXcvOpenPort && myTable.pfnXcvDataPort && myTable.pfnXcvClosePort;
}

std::vector<BYTE> MonitorModule::Pass(const std::string& text) const {
    std::vector<BYTE> bytes;
    if (!myWide) {
        bytes.assign(text.begin(), text.end());
        bytes.push_back(0);
        return bytes;
    }
    std::u16string wide = winhost::AnsiToWide(text);
    for (char16_t c : wide) {
        bytes.push_back(static_cast<BYTE>(c & 0xFF));
        bytes.push_back(static_cast<BYTE>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

DWORD MonitorModule::Start(const std::string& name, const std::string& dllName,
                           DWORD startMilliseconds, std::shared_ptr<MonitorModule>* monitor) {
    char system[260];
    UINT length = winhost::GetSystemDirectoryA(system, sizeof system);
    if (length == 0 || length >= sizeof system)
        return ERROR_PATH_NOT_FOUND;
    std::string path = std::string(system, length) + "\\" + dllName;
    HMODULE module = winhost::LoadLibraryA(path.c_str());
    if (!module)
        return Result(FALSE);
    bool wide = OnTheNtLine();
    winhost::FARPROC entry =
        winhost::GetProcAddress(module, wide ? "InitializePrintMonitor" : "InitializeMonitorEx");
    if (!entry) {
        winhost::FreeLibrary(module);
        return ERROR_PROC_NOT_FOUND;
    }
    std::shared_ptr<MonitorModule> made(new MonitorModule(name, dllName, module, wide));
    // What the start leaves; the start owns it, in case it outlives the wait.
    struct Outcome {
        std::mutex lock;
        MONITOR table{};
        DWORD error = ERROR_SUCCESS;
        std::vector<BYTE> root;
    };
    auto outcome = std::make_shared<Outcome>();
    outcome->root = made->Pass(made->KeyPath());
    bool returned = BoundedCall::Run(
        [outcome, entry, wide] {
            std::lock_guard guard(outcome->lock);
            SetLastError(ERROR_SUCCESS);
            if (wide) {
                LPMONITOREX table = reinterpret_cast<InitializeNt>(entry)(
                    reinterpret_cast<LPWSTR>(outcome->root.data()));
                if (!table)
                    outcome->error = Result(FALSE);
                else if (table->dwMonitorSize != sizeof(MONITOR))
                    outcome->error = ERROR_INVALID_PRINT_MONITOR;
                else
                    outcome->table = table->Monitor;
                return;
            }
            MONITOR9X table{};
            if (!reinterpret_cast<Initialize95>(entry)(
                    reinterpret_cast<LPSTR>(outcome->root.data()), &table)) {
                outcome->error = Result(FALSE);
                return;
            }
            MONITOR& t = outcome->table;
            t.pfnEnumPorts = table.pfnEnumPorts;
            t.pfnOpenPort = table.pfnOpenPort;
            t.pfnOpenPortEx = table.pfnOpenPortEx;
            t.pfnStartDocPort = table.pfnStartDocPort;
            t.pfnWritePort = table.pfnWritePort;
            t.pfnReadPort = table.pfnReadPort;
            t.pfnEndDocPort = table.pfnEndDocPort;
            t.pfnClosePort = table.pfnClosePort;
            t.pfnAddPort = table.pfnAddPort;
            t.pfnConfigurePort = table.pfnConfigurePort;
            t.pfnDeletePort = table.pfnDeletePort;
            t.pfnGetPrinterDataFromPort = table.pfnGetPrinterDataFromPort;
            t.pfnSetPortTimeOuts = table.pfnSetPortTimeOuts;
        },
        startMilliseconds);
    if (!returned) {
        // The start may still be running in the module's code: it is never unloaded.
        made->myModule = nullptr;
        return ERROR_TIMEOUT;
    }
    std::lock_guard guard(outcome->lock);
    if (outcome->error != ERROR_SUCCESS)
        return outcome->error;
    made->myTable = outcome->table;
    if (!made->myTable.pfnEnumPorts || !made->myTable.pfnStartDocPort ||
        !made->myTable.pfnWritePort || !made->myTable.pfnEndDocPort ||
        !made->myTable.pfnClosePort || (!made->myTable.pfnOpenPort && !made->myTable.pfnOpenPortEx))
        return ERROR_INVALID_PRINT_MONITOR;
    *monitor = made;
    return ERROR_SUCCESS;
}

DWORD MonitorModule::EnumPorts(std::vector<std::string>* ports) {
    std::vector<BYTE> buffer;
    DWORD needed = 0, count = 0;
    for (int attempt = 0; attempt < 8; ++attempt) {
        SetLastError(ERROR_SUCCESS);
        BOOL ok = myTable.pfnEnumPorts(nullptr, 1, buffer.empty() ? nullptr : buffer.data(),
                                       static_cast<DWORD>(buffer.size()), &needed, &count);
        if (ok) {
            size_t record = sizeof(PORT_INFO_1W);
            if (count > buffer.size() / record)
                return ERROR_INVALID_DATA;
            ports->clear();
            for (DWORD i = 0; i < count; ++i) {
                PORT_INFO_1W info;
                std::memcpy(&info, buffer.data() + i * record, record);
                std::string name;
                if (!TextIn(buffer, info.pName, myWide, &name))
                    return ERROR_INVALID_DATA;
                ports->push_back(name);
            }
            return ERROR_SUCCESS;
        }
        DWORD e = Result(FALSE);
        if (e != ERROR_INSUFFICIENT_BUFFER || needed <= buffer.size() || needed > kMaxPortListBytes)
            return e;
        buffer.assign(needed, 0);
    }
    return ERROR_INSUFFICIENT_BUFFER;
}

DWORD MonitorModule::OpenPort(const std::string& port, HANDLE* handle) {
    std::vector<BYTE> name = Pass(port);
    *handle = nullptr;
    SetLastError(ERROR_SUCCESS);
    if (myTable.pfnOpenPort)
        return Result(myTable.pfnOpenPort(reinterpret_cast<LPWSTR>(name.data()), handle));
    return Result(
        myTable.pfnOpenPortEx(reinterpret_cast<LPWSTR>(name.data()), nullptr, handle, nullptr));
}

DWORD MonitorModule::StartDocPort(HANDLE port, const std::string& printer, DWORD jobId,
                                  const std::string& document, const std::string& datatype) {
    std::vector<BYTE> printerName = Pass(printer), docName = Pass(document), type = Pass(datatype);
    // DOC_INFO_1A and DOC_INFO_1W have the same layout; the texts are the family's.
    DOC_INFO_1W info{reinterpret_cast<LPWSTR>(docName.data()), nullptr,
                     reinterpret_cast<LPWSTR>(type.data())};
    SetLastError(ERROR_SUCCESS);
    return Result(myTable.pfnStartDocPort(port, reinterpret_cast<LPWSTR>(printerName.data()), jobId,
                                          1, reinterpret_cast<LPBYTE>(&info)));
}

DWORD MonitorModule::WritePort(HANDLE port, const BYTE* data, DWORD size, DWORD* written) {
    *written = 0;
    SetLastError(ERROR_SUCCESS);
    return Result(myTable.pfnWritePort(port, const_cast<BYTE*>(data), size, written));
}

DWORD MonitorModule::EndDocPort(HANDLE port) {
    SetLastError(ERROR_SUCCESS);
    return Result(myTable.pfnEndDocPort(port));
}

DWORD MonitorModule::ClosePort(HANDLE port) {
    SetLastError(ERROR_SUCCESS);
    return Result(myTable.pfnClosePort(port));
}

DWORD MonitorModule::XcvOpenPort(const std::string& object, DWORD grantedAccess, HANDLE* xcv) {
    *xcv = nullptr;
    if (!HasXcv())
        return ERROR_NOT_SUPPORTED;
    std::u16string name = winhost::AnsiToWide(object);
    SetLastError(ERROR_SUCCESS);
    return Result(myTable.pfnXcvOpenPort(name.c_str(), grantedAccess, xcv));
}

DWORD MonitorModule::XcvDataPort(HANDLE xcv, const std::u16string& function,
                                 const std::vector<BYTE>& input, DWORD outputSize,
                                 std::vector<BYTE>* output, DWORD* needed, DWORD* status) {
    std::vector<BYTE> in(input);
    output->assign(outputSize, 0);
    *needed = 0;
    SetLastError(ERROR_SUCCESS);
    *status = myTable.pfnXcvDataPort(
        xcv, function.c_str(), in.empty() ? nullptr : in.data(), static_cast<DWORD>(in.size()),
        output->empty() ? nullptr : output->data(), outputSize, needed);
    // What the monitor says it wrote, never more than it was given.
    output->resize(std::min<size_t>(*needed, outputSize));
    return ERROR_SUCCESS;
}

DWORD MonitorModule::XcvClosePort(HANDLE xcv) {
    SetLastError(ERROR_SUCCESS);
    return Result(myTable.pfnXcvClosePort(xcv));
}

MonitorHold::MonitorHold(std::shared_ptr<MonitorModule> monitor) : myMonitor(std::move(monitor)) {
    if (myMonitor)
        myMonitor->Hold();
}

MonitorHold::~MonitorHold() {
    if (myMonitor)
        myMonitor->Release();
}

} // namespace lumo::spooler
