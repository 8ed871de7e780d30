#include "support/ProxyRig.h"

#include "foundation/Reg.h"
#include "support/BuildOutputs.h"
#include "support/TestMachine.h"
#include "winhost/hosted.h"
#include "winhost/system.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace lumo::test::proxy {

using Zorvik::System::Reg;

void UseMachine(const char* anOs, double aTimeScale) {
    winhost::hosted::MachineConfig config;
    config.os = anOs;
    config.timeScale = aTimeScale;
    ConfigureMachine(config);
    for (const std::string& key : {kMonitor, "HKEY_LOCAL_MACHINE\\" + kVariantPath})
        Reg(key + "\\Settings").SetDWORD("DbgFileLevel", 3);
}

std::string HostPath(const std::string& aWindowsPath) {
    auto path = winhost::hosted::ToHostPath(aWindowsPath);
    return path ? *path : "";
}

std::string Contents(const std::string& aWindowsPath) {
    std::ifstream in(HostPath(aWindowsPath), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Exists(const std::string& aWindowsPath) {
    return std::filesystem::exists(HostPath(aWindowsPath));
}

void WriteFile(const std::string& aWindowsPath, const std::string& aText) {
    std::ofstream(HostPath(aWindowsPath), std::ios::binary | std::ios::trunc) << aText;
}

std::string LogFile() {
    char system[MAX_PATH] = "";
    winhost::GetSystemDirectoryA(system, sizeof system);
    return Contents(std::string(system) + "\\RUZERAR.LOG");
}

bool Logged(const std::string& aLine) {
    return LogFile().find(aLine) != std::string::npos;
}

size_t TimesLogged(const std::string& aLine) {
    std::string log = LogFile();
    size_t n = 0;
    for (size_t at = log.find(aLine); at != std::string::npos; at = log.find(aLine, at + 1))
        ++n;
    return n;
}

std::string Output(const std::string& aName) {
    return winhost::hosted::ToWindowsPath(BuildOutput(aName));
}

std::string Resolve(const std::string& aPath) {
    return aPath.rfind("out:", 0) == 0 ? Output(aPath.substr(4)) : aPath;
}

ProgramResult Installer(const std::vector<std::string>& theArgs) {
    return RunProgram("lumo-test-instanceclient", theArgs);
}

std::string Install(const std::string& aModule, const std::string& aLanguage) {
    ProgramResult r = Installer({"install", aModule, aLanguage});
    return r.out.empty() ? "exit " + std::to_string(r.exitCode) + ": " + r.err : r.out.substr(0, 1);
}

std::string Version() {
    ProgramResult r = Installer({"version"});
    return r.out.substr(0, r.out.find('\n'));
}

std::string ProxySubject() {
    return Reg(kMonitor).GetStr("ProxySubject", "");
}

void ImportPorts(const std::vector<std::pair<std::string, std::string>>& thePorts) {
    std::string text = "Windows Registry Editor Version 5.00\n\n";
    for (const auto& [name, id] : thePorts) {
        text += "[" + kMonitor + "\\" + name + "]\n\"PrinterID\"=\"" + id + "\"\n\n";
        text += "[" + kMonitor + "\\Printers\\" + id + "]\n\"Address\"=\"" + id + "\"\n\n";
    }
    std::string error;
    ASSERT_TRUE(winhost::hosted::ImportRegistryText(text, &error)) << error;
}

} // namespace lumo::test::proxy
