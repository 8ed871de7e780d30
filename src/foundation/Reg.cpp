#include "foundation/Reg.h"

#include "foundation/LogBlock.h"
#include "foundation/RegKey.h"
#include "foundation/RegKeyException.h"
#include "winhost/errors.h"

namespace Zorvik::System {

using Zorvik::Util::GlobalLogBlock;
using Zorvik::Util::LogBlock;

namespace {

// An argument that must be one key name.
void RequireKeyName(const std::string& name) {
    if (name.find('\\') != std::string::npos)
        throw RegKeyException(ERROR_INVALID_PARAMETER);
}

} // namespace

Reg::Reg() : Reg(RegPath::GetDefault()) {}

Reg::Reg(const RegPath& path) : myRootKey(path.GetRootKey()), mySubPath(path.GetSubPath()) {}

Reg::~Reg() = default;

RegPath Reg::GetPath() const {
    return RegPath(RegPath::RootName(myRootKey) + "\\" + mySubPath);
}

void Reg::SetPath(const RegPath& path) {
    myRootKey = path.GetRootKey();
    mySubPath = path.GetSubPath();
}

std::string Reg::GetStr(const std::string& valueName, const std::string& defaultValue) const {
    LogBlock log("Reg::GetStr");
    try {
        RegKeyRead root(myRootKey);
        RegKeyRead key = root.OpenSubKey(mySubPath);
        char buffer[240];
        return key.GetStr(valueName, buffer, sizeof buffer);
    } catch (const RegKeyException&) {
    } catch (...) {
        log.Write_E("unhandled error, %s\\%s", mySubPath.c_str(), valueName.c_str());
    }
    return defaultValue;
}

void Reg::SetStr(const std::string& valueName, const std::string& value) const {
    LogBlock log("Reg::SetStr");
    try {
        // The key made when missing and the value written, as one call of the registry.
        RegKey root(myRootKey);
        root.SetValues(mySubPath, RegValues().AddStr(valueName, value));
    } catch (const RegKeyException&) {
    } catch (...) {
        log.Write_E("unhandled error, %s\\%s", mySubPath.c_str(), valueName.c_str());
    }
}

DWORD Reg::GetDWORD(const std::string& valueName, DWORD defaultValue) const {
    LogBlock log("Reg::GetDWORD");
    try {
        RegKeyRead root(myRootKey);
        return root.OpenSubKey(mySubPath).GetDWORD(valueName);
    } catch (const RegKeyException&) {
    } catch (...) {
        log.Write_E("unhandled error, %s\\%s", mySubPath.c_str(), valueName.c_str());
    }
    return defaultValue;
}

void Reg::SetDWORD(const std::string& valueName, DWORD value) const {
    LogBlock log("Reg::SetDWORD");
    try {
        RegKey root(myRootKey);
        root.SetValues(mySubPath, RegValues().AddDWORD(valueName, value));
    } catch (const RegKeyException&) {
    } catch (...) {
        log.Write_E("unhandled error, %s\\%s", mySubPath.c_str(), valueName.c_str());
    }
}

void Reg::SetValues(const RegValues& values) const {
    LogBlock log("Reg::SetValues");
    try {
        RegKey root(myRootKey);
        root.SetValues(mySubPath, values);
    } catch (const RegKeyException&) {
    } catch (...) {
        log.Write_E("unhandled error, %s", mySubPath.c_str());
    }
}

DWORD Reg::GetOrSetDWORD(const std::string& valueName, DWORD defaultValue) const {
    if (ValueExists(valueName))
        return GetDWORD(valueName, defaultValue);
    SetDWORD(valueName, defaultValue);
    return defaultValue;
}

bool Reg::ValueExists(const std::string& valueName) const {
    try {
        RegKeyRead root(myRootKey);
        return root.OpenSubKey(mySubPath).ValueExists(valueName);
    } catch (const RegKeyException&) {
    } catch (...) {
        GlobalLogBlock().Write_E("unhandled error, %s\\%s", mySubPath.c_str(), valueName.c_str());
    }
    return false;
}

bool Reg::KeyExists() const {
    LogBlock log("Reg::KeyExists");
    RegPath sub(mySubPath);
    std::string name = sub.GetName();
    try {
        RegKey root(myRootKey);
        return root.OpenSubKey(sub.GetParent().GetString()).SubKeyExists(name);
    } catch (const RegKeyException&) {
    } catch (...) {
        log.Write_E("unhandled error, %s\\%s", mySubPath.c_str(), name.c_str());
    }
    return false;
}

bool Reg::SubKeyExists(const std::string& name) const {
    LogBlock log("Reg::SubKeyExists");
    try {
        RequireKeyName(name);
        RegKey root(myRootKey);
        return root.OpenSubKey(mySubPath).SubKeyExists(name);
    } catch (const RegKeyException&) {
    } catch (...) {
        log.Write_E("unhandled error, %s\\%s", mySubPath.c_str(), name.c_str());
    }
    return false;
}

void Reg::GetSubKeyNames(std::vector<std::string>& names) const {
    LogBlock log("Reg::GetSubKeyNames");
    names.clear();
    try {
        RegKeyRead root(myRootKey);
        RegKeyRead key = root.OpenSubKey(mySubPath);
        RegKeyEnumerator keys = key.EnumSubKeys();
        while (keys.Next()) {
            char name[RegKeyEnumerator::kNameSize];
            DWORD size = sizeof name;
            keys.GetName(name, size);
            names.emplace_back(name);
        }
    } catch (const RegKeyException&) {
    } catch (...) {
        log.Write_E("unhandled error, %s", mySubPath.c_str());
    }
}

void Reg::DeleteValue(const std::string& valueName) const {
    try {
        RegKey root(myRootKey);
        root.OpenSubKey(mySubPath).DeleteValue(valueName);
    } catch (const RegKeyException& e) {
        GlobalLogBlock().Write_T("exception error %d, get %s/%s", static_cast<int>(e.GetError()),
                                 mySubPath.c_str(), valueName.c_str());
    } catch (...) {
        GlobalLogBlock().Write_E("unhandled error, %s\\%s", mySubPath.c_str(), valueName.c_str());
    }
}

void Reg::DeleteKey() const {
    try {
        RegKey root(myRootKey);
        root.DeleteKey(mySubPath);
    } catch (const RegKeyException&) {
    } catch (...) {
        GlobalLogBlock().Write_E("unhandled error, %s", mySubPath.c_str());
    }
}

void Reg::DeleteSubKey(const std::string& name) const {
    try {
        RequireKeyName(name);
        RegKey root(myRootKey);
        root.OpenSubKey(mySubPath).DeleteKey(name);
    } catch (const RegKeyException&) {
    } catch (...) {
        GlobalLogBlock().Write_E("unhandled error, %s", mySubPath.c_str());
    }
}

void Reg::CopySubKeyTo(const std::string& name, const RegPath& destination,
                       const std::optional<std::string>& newName) const {
    LogBlock log("Reg::CopySubKeyTo");
    try {
        RegKey destinationRoot(destination.GetRootKey());
        RegKey target = destinationRoot.CreateKey(destination.GetSubPath());
        RegKey root(myRootKey);
        root.OpenSubKey(mySubPath).CopySubKey(name, target, newName);
    } catch (const RegKeyException&) {
    } catch (...) {
        log.Write_E("unhandled error, %s", mySubPath.c_str());
    }
}

void Reg::CopyTo(const RegPath& destination, const std::optional<std::string>& newName) const {
    RegPath sub(mySubPath);
    Reg parent(RegPath(RegPath::RootName(myRootKey)).Append(sub.GetParent()));
    parent.CopySubKeyTo(sub.GetName(), destination, newName);
}

} // namespace Zorvik::System
