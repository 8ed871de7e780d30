// The working monitor's entry functions, collected under the log name "PMWin32API::".
#pragma once

#include <string>

namespace PmDll::Api {

class PMWin32API {
public:
    // Configures the log from the monitor's "Settings" key: levels, instance name ("PMT"
    // for the variant whose key lies below the software key, else "PMC") and the log
    // files in the system directory. registryPath is the monitor's key below
    // HKEY_LOCAL_MACHINE, as the spooler hands it over.
    static void InitializeLogging(const std::string& registryPath);

    // The application's identity, written to the log at every start.
    static constexpr const char* kApplicationGuid = "5D2E91C4-3A07-4B8F-A6E1-0C9F47B2D835";
};

} // namespace PmDll::Api
