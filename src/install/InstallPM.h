// The installer's logic. Of it the running proxy needs only the entry in the list of
// installed programs, which it points at the module it has just swapped in.
#pragma once

#include <string>

namespace PmDll::Install {

class InstallPM {
public:
    InstallPM() = default;
    virtual ~InstallPM() = default;
    InstallPM(const InstallPM&) = delete;
    InstallPM& operator=(const InstallPM&) = delete;

    // Writes "DisplayName" (string 4125 with its placeholders) and "UninstallString"
    // ("RunDll32 " + the module's short path + ",PMUninstallUI") into the uninstall key.
    static void RegisterDll(const std::string& aModulePath);

    static constexpr const char* kUninstallKey =
        "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
        "{5D2E91C4-3A07-4B8F-A6E1-0C9F47B2D835}";
    static constexpr unsigned kDisplayNameText = 4125;
};

} // namespace PmDll::Install
