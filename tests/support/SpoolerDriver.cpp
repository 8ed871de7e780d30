#include "support/SpoolerDriver.h"

#include "support/BuildOutputs.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"
#include "winhost/module.h"
#include "winhost/text.h"

namespace lumo::test {

SpoolerDriver::SpoolerDriver() : SpoolerDriver(BuildOutput("RUZERAR.DLL")) {}

SpoolerDriver::SpoolerDriver(const std::string& aModulePath) : myPath(aModulePath) {}

SpoolerDriver::~SpoolerDriver() {
    if (myStarted && !myStopped)
        Shutdown(false);
    Free();
}

template <class F>
bool SpoolerDriver::Lookup(F& aFunction, const char* aName, std::string* anError) {
    aFunction = reinterpret_cast<F>(winhost::GetProcAddress(myModule, aName));
    if (!aFunction && anError)
        *anError = std::string("no export ") + aName;
    return aFunction != nullptr;
}

bool SpoolerDriver::Load(std::string* anError) {
    std::string windowsPath = winhost::hosted::ToWindowsPath(myPath);
    myModule = winhost::LoadLibraryA(windowsPath.c_str());
    if (!myModule) {
        if (anError)
            *anError = "LoadLibraryA " + windowsPath + " failed: " + std::to_string(LastError());
        return false;
    }
    myStarted = myStopped = false;
    return Lookup(myInitialize, "InitializePrintMonitor", anError) &&
           Lookup(myInitialize95, "InitializeMonitorEx", anError) &&
           Lookup(myShutdown, "PSShutdownPortMonitor", anError) &&
           Lookup(myClose, "PSClosePortMonitor", anError) &&
           Lookup(myRestore, "PSRestoreState", anError);
}

void SpoolerDriver::Free() {
    if (myModule)
        winhost::FreeLibrary(myModule);
    myModule = nullptr;
    myTable = nullptr;
    myStarted = false;
}

LPMONITOREX SpoolerDriver::Start(const std::string& aRegistryPath) {
    std::u16string path = Wide(aRegistryPath);
    myTable = myInitialize(path.data());
    myStarted = myTable != nullptr;
    return myTable;
}

BOOL SpoolerDriver::StartNinetyFive(const std::string& aRegistryPath, MONITOR9X* aTable) {
    std::string path = aRegistryPath;
    BOOL result = myInitialize95(path.data(), aTable);
    myStarted = result != FALSE;
    return result;
}

BOOL SpoolerDriver::Shutdown(bool aSaveState) {
    myStopped = true;
    return myShutdown(aSaveState ? 1 : 0);
}

BOOL SpoolerDriver::Close() {
    return myClose();
}

void SpoolerDriver::Restore() {
    myRestore();
}

SpoolerDriver::Enumeration SpoolerDriver::EnumPorts(DWORD aLevel, DWORD aSize) {
    Enumeration e;
    e.buffer.assign(aSize, 0xEE);
    SetLastError(0);
    e.result = Table().pfnEnumPorts(nullptr, aLevel, aSize ? e.buffer.data() : nullptr, aSize,
                                    &e.needed, &e.count);
    e.error = LastError();
    return e;
}

std::vector<std::string> SpoolerDriver::PortNames() {
    Enumeration sizing = EnumPorts(1, 0);
    Enumeration e = EnumPorts(1, sizing.needed);
    std::vector<std::string> names;
    if (!e.result)
        return names;
    auto* records = reinterpret_cast<PORT_INFO_1W*>(e.buffer.data());
    for (DWORD i = 0; i < e.count; ++i)
        names.push_back(winhost::WideToAnsi(records[i].pName));
    return names;
}

HANDLE SpoolerDriver::Open(const std::string& aName, DWORD* anError) {
    std::u16string name = Wide(aName);
    HANDLE handle = nullptr;
    SetLastError(0);
    BOOL result = Table().pfnOpenPort(name.data(), &handle);
    if (anError)
        *anError = LastError();
    return result ? handle : nullptr;
}

BOOL SpoolerDriver::ClosePort(HANDLE aHandle) {
    return Table().pfnClosePort(aHandle);
}

BOOL SpoolerDriver::Write(HANDLE aHandle, const std::string& aBytes, DWORD* anError) {
    std::string bytes = aBytes;
    DWORD written = 0;
    SetLastError(0);
    BOOL result = Table().pfnWritePort(aHandle, reinterpret_cast<LPBYTE>(bytes.data()),
                                       static_cast<DWORD>(bytes.size()), &written);
    if (anError)
        *anError = LastError();
    return result;
}

BOOL SpoolerDriver::Read(HANDLE aHandle, DWORD* anError) {
    BYTE buffer[64];
    DWORD read = 0;
    SetLastError(0);
    BOOL result = Table().pfnReadPort(aHandle, buffer, sizeof buffer, &read);
    if (anError)
        *anError = LastError();
    return result;
}

BOOL SpoolerDriver::StartDoc(HANDLE aHandle, const std::string& aPrinterName, DWORD aJobId,
                             DWORD* anError) {
    std::u16string printer = Wide(aPrinterName);
    SetLastError(0);
    BOOL result = Table().pfnStartDocPort(aHandle, printer.data(), aJobId, 1, nullptr);
    if (anError)
        *anError = LastError();
    return result;
}

BOOL SpoolerDriver::EndDoc(HANDLE aHandle, DWORD* anError) {
    SetLastError(0);
    BOOL result = Table().pfnEndDocPort(aHandle);
    if (anError)
        *anError = LastError();
    return result;
}

std::u16string SpoolerDriver::Wide(const std::string& aText) {
    return winhost::AnsiToWide(aText);
}

DWORD SpoolerDriver::LastError() {
    return GetLastError();
}

} // namespace lumo::test
