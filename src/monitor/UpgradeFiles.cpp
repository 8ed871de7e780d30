#include "monitor/UpgradeFiles.h"

#include "foundation/File.h"
#include "foundation/LogBlock.h"
#include "winhost/file.h"
#include "winhost/lasterror.h"

namespace PmDll::Proxy {

using Zorvik::System::File;
using Zorvik::Util::LogBlock;

UpgradeFiles::UpgradeFiles(const std::string& aModulePath, const std::string& aLanguagePath) {
    myModule.path = aModulePath;
    myLanguage.path = aLanguagePath;
}

UpgradeFiles::~UpgradeFiles() {
    for (Target* target : {&myModule, &myLanguage}) {
        if (!target->placed)
            Delete(target->staged, nullptr);
        if (myCommitted)
            Delete(target->aside, nullptr);
    }
}

std::string UpgradeFiles::NameBeside(const std::string& aTarget, const char* aPrefix) {
    std::string folder = aTarget.substr(0, aTarget.find_last_of('\\'));
    char name[MAX_PATH];
    if (winhost::GetTempFileNameA(folder.c_str(), aPrefix, 0, name) == 0)
        return "";
    return name;
}

bool UpgradeFiles::Copy(const std::string& aSource, const std::string& aTarget) {
    return winhost::CopyFileA(aSource.c_str(), aTarget.c_str(), FALSE) != FALSE;
}

bool UpgradeFiles::Exists(const std::string& aPath) {
    return winhost::GetFileAttributesA(aPath.c_str()) != winhost::INVALID_FILE_ATTRIBUTES;
}

void UpgradeFiles::Delete(std::string& aPath, LogBlock* aLog) {
    if (aPath.empty())
        return;
    bool deleted = winhost::DeleteFileA(aPath.c_str()) != FALSE;
    if (aLog && deleted)
        aLog->Write_T("deleted %s", aPath.c_str());
    else if (aLog)
        aLog->Write_E("Could not delete %s, %s", aPath.c_str(), File::LastErrorText().c_str());
    aPath.clear();
}

bool UpgradeFiles::Stage(const std::string& aSourceModule, const std::string& aSourceLanguage,
                         LogBlock& aLog) {
    myModule.staged = NameBeside(myModule.path, "ZMU");
    if (myModule.staged.empty() || !Copy(aSourceModule, myModule.staged)) {
        aLog.Write_E("Failed to copy %s to %s, %s", aSourceModule.c_str(), myModule.path.c_str(),
                     File::LastErrorText().c_str());
        Delete(myModule.staged, nullptr);
        return false;
    }
    myStagedModule = myModule.staged;
    aLog.Write_T("Copied %s to %s", aSourceModule.c_str(), myModule.staged.c_str());
    if (aSourceLanguage.empty())
        return true;
    myLanguage.staged = NameBeside(myLanguage.path, "ZML");
    if (!myLanguage.staged.empty() && Copy(aSourceLanguage, myLanguage.staged)) {
        aLog.Write_T("Copied %s", aSourceLanguage.c_str());
    } else {
        aLog.Write_T("Did not copy %s to %s", aSourceLanguage.c_str(), myLanguage.path.c_str());
        Delete(myLanguage.staged, nullptr);
    }
    return true;
}

bool UpgradeFiles::Place(Target& aTarget, LogBlock& aLog) {
    if (Exists(aTarget.path)) {
        aTarget.aside = NameBeside(aTarget.path, "ZMO");
        if (aTarget.aside.empty() ||
            !winhost::MoveFileExA(aTarget.path.c_str(), aTarget.aside.c_str(),
                                  winhost::MOVEFILE_REPLACE_EXISTING)) {
            aLog.Write_E("Could not move %s aside, %s", aTarget.path.c_str(),
                         File::LastErrorText().c_str());
            Delete(aTarget.aside, nullptr);
            return false;
        }
    }
    // A language module that did not come with the new module is not left behind for it:
    // the old one only waits aside.
    if (aTarget.staged.empty())
        return true;
    if (!winhost::MoveFileExA(aTarget.staged.c_str(), aTarget.path.c_str(),
                              winhost::MOVEFILE_REPLACE_EXISTING)) {
        aLog.Write_E("Could not move %s to %s, %s", aTarget.staged.c_str(), aTarget.path.c_str(),
                     File::LastErrorText().c_str());
        return false;
    }
    aTarget.placed = true;
    aLog.Write_T("Moved %s to %s", aTarget.staged.c_str(), aTarget.path.c_str());
    aTarget.staged.clear();
    return true;
}

void UpgradeFiles::Unplace(Target& aTarget, LogBlock& aLog) {
    if (aTarget.placed) {
        std::string placed = aTarget.path;
        Delete(placed, &aLog);
        aTarget.placed = false;
    }
    if (aTarget.aside.empty())
        return;
    if (winhost::MoveFileExA(aTarget.aside.c_str(), aTarget.path.c_str(),
                             winhost::MOVEFILE_REPLACE_EXISTING))
        aTarget.aside.clear();
    else
        aLog.Write_E("Could not put %s back to %s, %s", aTarget.aside.c_str(), aTarget.path.c_str(),
                     File::LastErrorText().c_str());
}

bool UpgradeFiles::PutInPlace(LogBlock& aLog) {
    if (!myLanguage.path.empty() && !Place(myLanguage, aLog)) {
        Unplace(myLanguage, aLog);
        return false;
    }
    if (!Place(myModule, aLog)) {
        PutBack(aLog);
        return false;
    }
    return true;
}

void UpgradeFiles::PutBack(LogBlock& aLog) {
    Unplace(myModule, aLog);
    Unplace(myLanguage, aLog);
}

} // namespace PmDll::Proxy
