// lumo-test-child: a program that tests start as a child process.
//   lumo-test-child exit N        ends with exit code N
//   lumo-test-child report ARGS   writes its current directory and its arguments (one a
//                                 line, argv[0] first) to child-report.txt in the folder
//                                 of the machine it was given (LUMO_MACHINE), ends with 0
//   lumo-test-child hang          waits until it is killed
//   lumo-test-child signal N      ends by signal N
//   lumo-test-child mutex NAME    creates the named mutex of its machine (LUMO_MACHINE);
//                                 ends with 0 when it was new, 1 when it existed, 2 on failure
#include "winhost/errors.h"
#include "winhost/lasterror.h"
#include "winhost/sync.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <signal.h>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "exit" && argc > 2)
        return std::atoi(argv[2]);
    if (mode == "report") {
        const char* machine = std::getenv("LUMO_MACHINE");
        if (!machine)
            return 99;
        std::ofstream out(std::string(machine) + "/child-report.txt");
        char cwd[4096];
        out << (getcwd(cwd, sizeof cwd) ? cwd : "?") << "\n";
        for (int i = 0; i < argc; ++i)
            out << argv[i] << "\n";
        return out ? 0 : 98;
    }
    if (mode == "hang") {
        for (;;)
            pause();
    }
    if (mode == "mutex" && argc > 2) {
        HANDLE mutex = winhost::CreateMutexA(nullptr, FALSE, argv[2]);
        if (!mutex)
            return 2;
        return GetLastError() == ERROR_ALREADY_EXISTS ? 1 : 0;
    }
    if (mode == "signal" && argc > 2) {
        signal(std::atoi(argv[2]), SIG_DFL);
        raise(std::atoi(argv[2]));
    }
    return 97;
}
