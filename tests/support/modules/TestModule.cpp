// A small module for the module loader's tests, built twice (TESTMOD1.DLL, TESTMOD2.DLL)
// with different answers, so that a test can tell which file's code is running.
//
// Its entry point appends what the loader told it to C:\Windows\Temp\TESTMODn.ENTRY, one
// line a call: "attach", "detach freed" (then "statics destroyed"), or at the end of the
// process "detach at the end" with what the platform's services answer then (the system
// directory, the module's own file, how many of its entry files a listing finds, the
// registry value HKLM\SOFTWARE\LumoTest\Entry "Answer"). A file C:\Windows\Temp\TESTMODn.REFUSE
// makes its attach fail.
#include "winhost/crt.h"
#include "winhost/debug.h"
#include "winhost/errors.h"
#include "winhost/file.h"
#include "winhost/lasterror.h"
#include "winhost/module.h"
#include "winhost/registry.h"
#include "winhost/system.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

#define LUMO_TEST_FILE(extension) "C:\\Windows\\Temp\\TESTMOD" LUMO_TEST_NAME extension
#define LUMO_TEST_NAME LUMO_TEST_TEXT(LUMO_TEST_ANSWER)
#define LUMO_TEST_TEXT(n) LUMO_TEST_QUOTE(n)
#define LUMO_TEST_QUOTE(n) #n

// Plain character arrays only: at the end of the process only the platform is sure to serve.
void Report(const char* aLine) {
    if (winhost::CrtFile* file = winhost::CrtOpen(LUMO_TEST_FILE(".ENTRY"), "ab")) {
        winhost::CrtWrite(aLine, std::strlen(aLine), file);
        winhost::CrtWrite("\n", 1, file);
        winhost::CrtClose(file);
    }
}

// What the platform answers at the end of the process.
void ReportTheEnd(HINSTANCE aModule) {
    char system[MAX_PATH] = "", self[MAX_PATH] = "", line[4 * MAX_PATH];
    winhost::GetSystemDirectoryA(system, sizeof system);
    winhost::GetModuleFileNameA(aModule, self, sizeof self);
    int listed = 0;
    winhost::WIN32_FIND_DATAA found;
    HANDLE find = winhost::FindFirstFileA(LUMO_TEST_FILE(".*"), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do
            ++listed;
        while (winhost::FindNextFileA(find, &found));
        winhost::FindClose(find);
    }
    DWORD answer = 0, size = sizeof answer;
    HKEY key = nullptr;
    if (winhost::RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\LumoTest\\Entry", 0, KEY_READ,
                               &key) == ERROR_SUCCESS) {
        winhost::RegQueryValueExA(key, "Answer", nullptr, nullptr,
                                  reinterpret_cast<LPBYTE>(&answer), &size);
        winhost::RegCloseKey(key);
    }
    winhost::OutputDebugStringA("test module: the end of the process\n");
    std::snprintf(line, sizeof line, "detach at the end %s %s %d %u", system, self, listed,
                  static_cast<unsigned>(answer));
    Report(line);
}

// A static with a destructor: the module must unload all the same, and it goes when the
// module is freed ("statics destroyed", after the detach), never at the end of the process.
struct Name {
    std::string text = "test module " + std::to_string(LUMO_TEST_ANSWER);
    ~Name() { Report("statics destroyed"); }
} theName;

BOOL Entry(HINSTANCE aModule, DWORD aReason, LPVOID aReserved) {
    if (aReason == winhost::DLL_PROCESS_ATTACH) {
        Report("attach");
        return winhost::GetFileAttributesA(LUMO_TEST_FILE(".REFUSE")) ==
               winhost::INVALID_FILE_ATTRIBUTES;
    }
    if (!aReserved)
        Report("detach freed");
    else
        ReportTheEnd(aModule);
    return TRUE;
}
} // namespace

WINHOST_MODULE_ENTRY(Entry);

extern "C" __attribute__((visibility("default"))) int LumoTestAnswer() {
    SetLastError(static_cast<DWORD>(theName.text.size()));
    return LUMO_TEST_ANSWER;
}

extern "C" {
__attribute__((visibility("default"))) int LumoTestData = LUMO_TEST_ANSWER * 10;
}
