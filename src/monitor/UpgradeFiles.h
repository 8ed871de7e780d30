// The files of a monitor swap in the system directory. The new module and its language
// module are first copied beside their targets under names of their own, while the old
// monitor still serves: a copy that fails (an unreadable source, a full disk, a folder
// that may not be written) changes nothing. Only once the old monitor is down are they
// renamed onto the targets, the old files kept aside under names of their own until the
// new monitor has started, and put back when it did not. Nothing but what the swap itself
// made is ever deleted.
#pragma once

#include <string>

namespace Zorvik::Util {
class LogBlock;
}

namespace PmDll::Proxy {

class UpgradeFiles {
public:
    // The targets: the working copy of the module and the language module.
    UpgradeFiles(const std::string& aModulePath, const std::string& aLanguagePath);
    // Deletes the copies that were not put in place and, after Commit, the old files.
    virtual ~UpgradeFiles();
    UpgradeFiles(const UpgradeFiles&) = delete;
    UpgradeFiles& operator=(const UpgradeFiles&) = delete;

    // Copies the sources beside the targets. False when the module could not be copied;
    // a language module that could not be copied is only logged (the new module then
    // comes without one, as with an empty source).
    bool Stage(const std::string& aSourceModule, const std::string& aSourceLanguage,
               Zorvik::Util::LogBlock& aLog);
    const std::string& StagedModule() const { return myStagedModule; }

    // Renames the old targets aside and the copies onto them. False, with the old files
    // put back, when a rename failed.
    bool PutInPlace(Zorvik::Util::LogBlock& aLog);
    // Takes the new files away again and puts the old ones back.
    void PutBack(Zorvik::Util::LogBlock& aLog);
    // The new files stay: the old ones may go.
    void Commit() { myCommitted = true; }

private:
    struct Target {
        std::string path;   // the working copy or the language module
        std::string staged; // the new file beside it, until it is put in place
        std::string aside;  // the old file, while the swap may still fail
        bool placed = false;
    };

    // A name of its own beside the target (the file is made, so that no one else takes
    // the name meanwhile); empty when none could be made.
    static std::string NameBeside(const std::string& aTarget, const char* aPrefix);
    static bool Copy(const std::string& aSource, const std::string& aTarget);
    static bool Exists(const std::string& aPath);
    bool Place(Target& aTarget, Zorvik::Util::LogBlock& aLog);
    void Unplace(Target& aTarget, Zorvik::Util::LogBlock& aLog);
    static void Delete(std::string& aPath, Zorvik::Util::LogBlock* aLog);

    Target myModule;
    Target myLanguage;
    std::string myStagedModule;
    bool myCommitted = false;
};

} // namespace PmDll::Proxy
