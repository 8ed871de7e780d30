// lumo-test-instanceclient: the installer's side of the monitor's control endpoints, as a
// process of its own. It prints the call's result and answer on one line:
//   lumo-test-instanceclient addport ADDRESS          -> "RESULT PORTNAME"
//   lumo-test-instanceclient silent ADDRESS PORTNAME  -> "RESULT"
//   lumo-test-instanceclient version                  -> "MAJOR.MINOR.BUILD.REVISION"
#include "monitor/PMInstanceAPI.h"

#include <cstdio>
#include <string>

using PmDll::Api::PMInstanceAPI;

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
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
                         "version\n");
    return 2;
}
