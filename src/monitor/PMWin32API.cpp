#include "monitor/PMWin32API.h"

#include "foundation/File.h"
#include "foundation/Log.h"
#include "foundation/LogBlock.h"
#include "foundation/Reg.h"
#include "foundation/RegPath.h"
#include "foundation/WinVersion.h"

#include "winhost/text.h"

namespace PmDll::Api {

using Zorvik::System::File;
using Zorvik::System::Reg;
using Zorvik::System::RegPath;
using Zorvik::System::WinVersion;
using Zorvik::Util::GlobalLogBlock;
using Zorvik::Util::Log;
using Zorvik::Util::LogBlock;

void PMWin32API::InitializeLogging(const std::string& registryPath) {
    RegPath monitorKey("HKEY_LOCAL_MACHINE\\" + registryPath + "\\");
    Reg settings(monitorKey.Append("Settings"));
    GlobalLogBlock().Write_T("The reg path = %s", monitorKey.GetString().c_str());

    int viewLevel = static_cast<int>(settings.GetDWORD("DbgViewLevel", 0));
    int fileLevel = static_cast<int>(settings.GetDWORD("DbgFileLevel", 0));

    std::string systemDirectory = File::SystemDirectory();
    std::string logFile = systemDirectory + "\\" + "RUZERAR.LOG";
    std::string backupFile = systemDirectory + "\\" + "RUZERAR.BAC";

    // The variant serving the platform's TCP/IP monitor is started on a path below the
    // software key.
    const char* instanceName =
        winhost::AnsiUpper(registryPath).find("SOFTWARE") != std::string::npos ? "PMT" : "PMC";

    Log::Instance().Init(instanceName, viewLevel, fileLevel, logFile.c_str(), backupFile.c_str());

    LogBlock block("PMWin32API::InitializeLogging");
    std::string modulePath = File::ModulePath();
    block.Write_T("Dll '%s' (%s), Version: '%s','%s', OS: '%s'", modulePath.c_str(), "",
                  File::FormattedVersion("%01d.%02d.%01d.%03d").c_str(),
                  File::FileTimeText(modulePath).c_str(), WinVersion::Text().c_str());
    block.Write_T("Aplication GUID %s", kApplicationGuid);
    block.Write_T("DbgViewLevel: %d, DbgFileLevel: %d '%s' '%s'", viewLevel, fileLevel,
                  logFile.c_str(), backupFile.c_str());
}

} // namespace PmDll::Api
