#include "ports/PortMonitorApp.h"

#include "foundation/File.h"
#include "foundation/Log.h"
#include "foundation/LogBlock.h"
#include "foundation/RegPath.h"
#include "winhost/socket.h"

#include <mutex>

namespace PmDll::Pm {

using Zorvik::System::File;
using Zorvik::System::RegPath;
using Zorvik::Util::GlobalLogBlock;
using Zorvik::Util::Log;
using Zorvik::Util::LogBlock;

namespace {

// The module's one application object and whether it was started. Made while the module
// loads (nothing of it runs then), destroyed after the module's unload hook.
PortMonitorApp theApp;
winhost::ForkSafeMutex theStartLock;
bool theStarted = false;

// The socket library of the application, stopped when the module's statics go. Made at
// the first start, before any object that opens sockets (the port monitor, the printer
// table), it goes after them: those stop their threads (the dispatchers wait on their
// sockets) while the library still serves, so that no such thread is left behind in the
// freed module.
class SocketLibrary {
public:
    SocketLibrary() {
        winhost::WSADATA data;
        myStarted = winhost::WSAStartup(0x0101, &data) == 0;
    }
    ~SocketLibrary() {
        if (myStarted)
            winhost::WSACleanup();
    }
    SocketLibrary(const SocketLibrary&) = delete;
    SocketLibrary& operator=(const SocketLibrary&) = delete;
    bool IsStarted() const { return myStarted; }

private:
    bool myStarted = false;
};

} // namespace

PortMonitorApp& PortMonitorApp::Started() {
    std::lock_guard guard(theStartLock);
    if (!theStarted) {
        theApp.InitInstance();
        theStarted = true;
    }
    return theApp;
}

void PortMonitorApp::Unload() {
    std::lock_guard guard(theStartLock);
    if (!theStarted)
        return;
    theStarted = false;
    theApp.ExitInstance();
}

bool PortMonitorApp::InitInstance() {
    myApplicationName = kApplicationName;
    RegPath::SetDefaultNames(kApplicationName, kCompanyName);
    static SocketLibrary theSockets;
    mySocketsStarted = theSockets.IsStarted();
    if (!mySocketsStarted)
        GlobalLogBlock().Write_E("AfxSocketInit failed");
    return true;
}

int PortMonitorApp::ExitInstance() {
    {
        LogBlock log("PortMonitorApp::ExitInstance");
        std::string path = File::ModulePath();
        log.Write_T("Dll '%s'", path.c_str());
        log.Write_T("Version: '%s','%s'", File::FormattedVersion("%01d.%02d.%01d.%03d").c_str(),
                    File::FileTimeText(path).c_str());
    }
    Log::Instance().Close();
    // The socket library stops with the module's statics, after the objects that use it.
    mySocketsStarted = false;
    return 0;
}

} // namespace PmDll::Pm
