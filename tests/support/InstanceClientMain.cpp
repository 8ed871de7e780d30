// lumo-test-instanceclient: the installer's side of the monitor's control endpoints, as a
// process of its own. It prints the call's result and answer on one line:
//   lumo-test-instanceclient addport ADDRESS          -> "RESULT PORTNAME"
//   lumo-test-instanceclient silent ADDRESS PORTNAME  -> "RESULT"
//   lumo-test-instanceclient version                  -> "MAJOR.MINOR.BUILD.REVISION"
// and, as an installer calls the proxy through the exports of RUZERAR.DLL (the one beside
// this program), the export's result (1 or 0):
//   lumo-test-instanceclient install MODULE LANGUAGE  (InstallPortMonitor)
//   lumo-test-instanceclient shutdown                 (ShutdownPortMonitor)
//   lumo-test-instanceclient close                    (ClosePortMonitor)
#include "monitor/PMInstanceAPI.h"
#include "winhost/module.h"
#include "winhost/types.h"

#include <cstdio>
#include <string>

using PmDll::Api::PMInstanceAPI;

namespace {

// The export of the module beside this program, or none.
winhost::FARPROC Export(const char* aName) {
    HMODULE module = winhost::LoadLibraryA("RUZERAR.DLL");
    return module ? winhost::GetProcAddress(module, aName) : nullptr;
}

int PrintResult(BOOL aResult) {
    std::printf("%d\n", aResult ? 1 : 0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "install" && argc == 4) {
        auto install = reinterpret_cast<BOOL (*)(LPSTR, LPSTR)>(Export("InstallPortMonitor"));
        return install ? PrintResult(install(argv[2], argv[3])) : 1;
    }
    if ((command == "shutdown" || command == "close") && argc == 2) {
        auto call = reinterpret_cast<BOOL (*)()>(
            Export(command == "shutdown" ? "ShutdownPortMonitor" : "ClosePortMonitor"));
        return call ? PrintResult(call()) : 1;
    }
    if (command == "addport" && argc == 3) {
        std::string name;
        int result = PMInstanceAPI::AddPort(argv[2], name);
        std::printf("%d %s\n", result, name.c_str());
        return 0;
    }
    if (command == "silent" && argc == 4) {
        std::printf("%d\n", PMInstanceAPI::AddPortSilent(argv[2], argv[3]));
        return 0;
    }
    if (command == "version" && argc == 2) {
        int major = 0, minor = 0, build = 0, revision = 0;
        PMInstanceAPI::Version(major, minor, build, revision);
        std::printf("%d.%d.%d.%d\n", major, minor, build, revision);
        return 0;
    }
    std::fprintf(stderr, "usage: lumo-test-instanceclient addport ADDRESS | silent ADDRESS NAME | "
                         "version | install MODULE LANGUAGE | shutdown | close\n");
    return 2;
}
