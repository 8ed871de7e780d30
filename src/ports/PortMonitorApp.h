// The module's application object: at load it names the application, sets the default
// registry names and starts the socket layer; at unload it writes its version to the log
// and silences the log. The module's load and unload hooks run it.
#pragma once

namespace PmDll::Pm {

class PortMonitorApp {
public:
    PortMonitorApp() = default;
    virtual ~PortMonitorApp() = default;
    PortMonitorApp(const PortMonitorApp&) = delete;
    PortMonitorApp& operator=(const PortMonitorApp&) = delete;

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
