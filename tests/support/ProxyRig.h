// What the tests of the proxy share: a machine whose monitor writes its trace to its log
// file, the files of its system directory, the build outputs as an installer names them,
// the installer's side of the proxy's endpoints as a process of its own, and ports with
// their printers as an administrator imports them.
#pragma once

#include "support/ChildProcess.h"

#include <string>
#include <utility>
#include <vector>

namespace lumo::test::proxy {

inline const std::string kPath =
    "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\VELK LUMO Port";
inline const std::string kMonitor = "HKEY_LOCAL_MACHINE\\" + kPath;
inline const std::string kVariantPath = "SOFTWARE\\Dorsa\\LUMO Print Monitor";
inline const std::string kSystem = "C:\\Windows\\System32";
inline const std::string kWorkingCopy = kSystem + "\\ZELMONU.DLL";
inline const std::string kLanguage = kSystem + "\\ZELMONL.DLL";
// The file versions of the module's builds: this project's, and the newer test builds'.
inline const char* const kBuiltVersion = "2.20.1.1";
inline const char* const kNewerVersion = "2.20.9.9";

// A machine of the system whose clock runs that much faster; the monitor (in both its
// variants) writes its trace to its log file. Only before the machine is first used.
void UseMachine(const char* anOs = "xp-sp2", double aTimeScale = 10);

std::string HostPath(const std::string& aWindowsPath);
std::string Contents(const std::string& aWindowsPath);
bool Exists(const std::string& aWindowsPath);
void WriteFile(const std::string& aWindowsPath, const std::string& aText);

// The monitor's log, in the system directory of the machine's system.
std::string LogFile();
bool Logged(const std::string& aLine);
size_t TimesLogged(const std::string& aLine);

// A build output as an installer names it (Z:\...).
std::string Output(const std::string& aName);
// "out:NAME" is a build output, anything else a path as it is. (Tables of cases are made
// before the test's machine is, so they hold no path that a machine would resolve.)
std::string Resolve(const std::string& aPath);

ProgramResult Installer(const std::vector<std::string>& theArgs);
// InstallPortMonitor in the installer's process: "1" or "0".
std::string Install(const std::string& aModule, const std::string& aLanguage = "");
// The active monitor's file version as its endpoint tells it ("0.0.0.0" without one).
std::string Version();
std::string ProxySubject();

// Ports, each printing to the printer of its identity (an address), with that printer's
// record.
void ImportPorts(const std::vector<std::pair<std::string, std::string>>& thePorts);

} // namespace lumo::test::proxy
