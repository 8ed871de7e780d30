// The module's application object: it names the application, sets the default registry
// names and starts the socket layer; at the module's unload it writes its version to the
// log, silences the log and stops the socket layer again. It starts at the first call
// that needs it, never while the module loads: a module's load runs under the loader's
// lock, which allows no such work.
#pragma once

#include "winhost/forksafe.h"

namespace PmDll::Pm {

class PortMonitorApp {
public:
    PortMonitorApp() = default;
    virtual ~PortMonitorApp() = default;
    PortMonitorApp(const PortMonitorApp&) = delete;
    PortMonitorApp& operator=(const PortMonitorApp&) = delete;

    // The module's application object, started: the first call runs InitInstance, every
    // later one finds it done. Every export that needs the application calls this first.
    static PortMonitorApp& Started();
    // At the module's unload by FreeLibrary: ExitInstance, if the application was
    // started; a module that was never started has nothing to undo.
    static void Unload();

    // Succeeds in any case; a socket layer that does not start is logged.
    virtual bool InitInstance();
    virtual int ExitInstance();

    static constexpr const char* kApplicationName = "VELK LUMO Print Monitor";
    static constexpr const char* kCompanyName = "Velk Ruvozizivivudo";

    const char* GetApplicationName() const { return myApplicationName; }

private:
    const char* myApplicationName = nullptr;
    bool mySocketsStarted = false;
};

} // namespace PmDll::Pm
