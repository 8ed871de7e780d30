#include "install/InstallPM.h"

#include "foundation/File.h"
#include "foundation/LogBlock.h"
#include "foundation/Rc.h"
#include "foundation/Reg.h"

namespace PmDll::Install {

using Zorvik::System::File;
using Zorvik::System::Reg;
using Zorvik::System::RegPath;
using Zorvik::Util::LogBlock;
using Zorvik::Util::Rc;

void InstallPM::RegisterDll(const std::string& aModulePath) {
    LogBlock log("InstallPM::RegisterDll");
    std::string displayName = Rc::LoadText(kDisplayNameText);
    log.Write_T("aDisplayName %s", displayName.c_str());
    Reg key{RegPath(kUninstallKey)};
    key.SetStr("DisplayName", displayName);
    key.SetStr("UninstallString",
               "RunDll32 " + File::ShortPathName(aModulePath) + ",PMUninstallUI");
}

} // namespace PmDll::Install
