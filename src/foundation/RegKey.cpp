#include "foundation/RegKey.h"

#include "foundation/BlockTrace.h"
#include "foundation/LogBlock.h"
#include "foundation/RegKeyException.h"
#include "foundation/WinVersion.h"
#include "winhost/errors.h"
#include "winhost/lasterror.h"
#include "winhost/registry.h"
#include "winhost/security.h"
#include "winhost/system.h"

#include <cstring>

namespace Zorvik::System {

using Zorvik::Util::BlockTrace;
using Zorvik::Util::GlobalLogBlock;

namespace {

// Keys get a security descriptor of their own from Windows Vista on.
bool KeysNeedSecurity() {
    return WinVersion::IsVistaOrLater();
}

// The security attributes of one creation, freed at scope end.
class CreationSecurity {
public:
    CreationSecurity() {
        if (KeysNeedSecurity())
            myMade = RegKey::SetSecurityAttributes(&myAttributes);
    }
    ~CreationSecurity() {
        if (myMade)
            RegKey::FreeSecurityAttributes(&myAttributes);
    }
    CreationSecurity(const CreationSecurity&) = delete;
    CreationSecurity& operator=(const CreationSecurity&) = delete;
    // Null when the key is created with default security.
    const SECURITY_ATTRIBUTES* Get() const { return myMade ? &myAttributes : nullptr; }

private:
    SECURITY_ATTRIBUTES myAttributes{};
    bool myMade = false;
};

EXPLICIT_ACCESS_A GroupGrant(PSID group, DWORD rights, TRUSTEE_TYPE type) {
    EXPLICIT_ACCESS_A entry{};
    entry.grfAccessPermissions = rights;
    entry.grfAccessMode = SET_ACCESS;
    entry.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = type;
    entry.Trustee.ptstrName = static_cast<LPSTR>(group);
    return entry;
}

} // namespace

RegKey::RegKey(HKEY key) : RegKeyRead(key) {}

RegKey::~RegKey() = default;

RegKey RegKey::OpenSubKey(const std::string& subPath) const {
    HKEY key = nullptr;
    ThrowIfFailed(winhost::RegOpenKeyExA(myKey, subPath.c_str(), 0, KEY_ALL_ACCESS, &key));
    return RegKey(key);
}

RegKey RegKey::CreateKey(const std::string& subPath, DWORD* disposition) const {
    CreationSecurity security;
    HKEY key = nullptr;
    DWORD made = 0;
    ThrowIfFailed(winhost::RegCreateKeyExA(myKey, subPath.c_str(), 0, nullptr,
                                           REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, security.Get(),
                                           &key, &made));
    if (disposition)
        *disposition = made;
    return RegKey(key);
}

bool RegKey::SetSecurityAttributes(SECURITY_ATTRIBUTES* attributes) {
    BlockTrace trace("RegKey::SetSecurityAttributes", ":T:");
    PSID everyone = nullptr;
    PSID administrators = nullptr;
    if (!winhost::AllocateAndInitializeSid(&SECURITY_WORLD_SID_AUTHORITY, 1, SECURITY_WORLD_RID, 0,
                                           0, 0, 0, 0, 0, 0, &everyone)) {
        trace.Write_T("AllocateAndInitializeSid Error %u\n", GetLastError());
        return false;
    }
    if (!winhost::AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                           DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                           &administrators)) {
        trace.Write_T("AllocateAndInitializeSid Error %u\n", GetLastError());
        winhost::FreeSid(everyone);
        return false;
    }
    EXPLICIT_ACCESS_A entries[2] = {
        GroupGrant(everyone, KEY_READ, TRUSTEE_IS_WELL_KNOWN_GROUP),
        GroupGrant(administrators, KEY_ALL_ACCESS, TRUSTEE_IS_GROUP),
    };
    PACL acl = nullptr;
    DWORD aclResult = winhost::SetEntriesInAclA(2, entries, nullptr, &acl);
    // The list holds copies of the identities.
    winhost::FreeSid(everyone);
    winhost::FreeSid(administrators);
    if (aclResult != ERROR_SUCCESS) {
        // The function returns its error rather than leaving it as the last error.
        trace.Write_T("SetEntriesInAcl Error %u\n", aclResult);
        return false;
    }
    PSECURITY_DESCRIPTOR descriptor = winhost::LocalAlloc(LPTR, SECURITY_DESCRIPTOR_MIN_LENGTH);
    if (!descriptor) {
        trace.Write_T("LocalAlloc Error %u\n", GetLastError());
        winhost::LocalFree(acl);
        return false;
    }
    if (!winhost::InitializeSecurityDescriptor(descriptor, SECURITY_DESCRIPTOR_REVISION)) {
        trace.Write_T("InitializeSecurityDescriptor Error %u\n", GetLastError());
        winhost::LocalFree(descriptor);
        winhost::LocalFree(acl);
        return false;
    }
    if (!winhost::SetSecurityDescriptorDacl(descriptor, TRUE, acl, FALSE)) {
        trace.Write_T("SetSecurityDescriptorDacl Error %u\n", GetLastError());
        winhost::LocalFree(descriptor);
        winhost::LocalFree(acl);
        return false;
    }
    attributes->nLength = sizeof(SECURITY_ATTRIBUTES);
    attributes->lpSecurityDescriptor = descriptor;
    attributes->bInheritHandle = FALSE;
    return true;
}

void RegKey::FreeSecurityAttributes(SECURITY_ATTRIBUTES* attributes) {
    if (!attributes || !attributes->lpSecurityDescriptor)
        return;
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = nullptr;
    if (winhost::GetSecurityDescriptorDacl(attributes->lpSecurityDescriptor, &present, &acl,
                                           &defaulted) &&
        present)
        winhost::LocalFree(acl);
    winhost::LocalFree(attributes->lpSecurityDescriptor);
    attributes->lpSecurityDescriptor = nullptr;
}

void RegKey::SetStr(const std::string& valueName, const std::string& text) const {
    ThrowIfFailed(winhost::RegSetValueExA(myKey, valueName.c_str(), 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(text.c_str()),
                                          static_cast<DWORD>(text.size() + 1)));
}

void RegKey::SetDWORD(const std::string& valueName, DWORD value) const {
    ThrowIfFailed(winhost::RegSetValueExA(myKey, valueName.c_str(), 0, REG_DWORD,
                                          reinterpret_cast<const BYTE*>(&value), sizeof value));
}

void RegKey::SetValues(const std::string& subPath, const RegValues& values) const {
    CreationSecurity security;
    std::vector<REG_KEY_VALUE_A> entries = values.Entries();
    ThrowIfFailed(winhost::RegSetKeyValuesA(myKey, subPath.c_str(), entries.data(),
                                            static_cast<DWORD>(entries.size()), security.Get()));
}

void RegKey::DeleteValue(const std::string& valueName) const {
    GlobalLogBlock().Write_T("RegKey::DeleteValue 1");
    LONG result = winhost::RegDeleteValueA(myKey, valueName.c_str());
    if (result != static_cast<LONG>(ERROR_SUCCESS)) {
        GlobalLogBlock().Write_T("Exxx RegKey::DeleteValue 1 %d", static_cast<int>(result));
        throw RegKeyException(static_cast<DWORD>(result));
    }
}

void RegKey::DeleteKey(const std::string& subPath) const {
    for (;;) {
        RegKey key = OpenSubKey(subPath);
        char name[RegKeyEnumerator::kNameSize];
        DWORD size = sizeof name;
        LONG result = winhost::RegEnumKeyExA(key.GetHandle(), 0, name, &size, nullptr, nullptr,
                                             nullptr, nullptr);
        if (result == static_cast<LONG>(ERROR_NO_MORE_ITEMS))
            break;
        ThrowIfFailed(result);
        key.DeleteKey(name);
        // The key closes here; the next round starts again at its first sub-key.
    }
    ThrowIfFailed(winhost::RegDeleteKeyA(myKey, subPath.c_str()));
}

RegKeyRead RegKey::CopySubKey(const std::string& name, const RegKey& destination,
                              const std::optional<std::string>& newName) const {
    if (newName && newName->find('\\') != std::string::npos)
        throw RegKeyException(ERROR_INVALID_PARAMETER); // a name, not a path
    return CopyKey(*this, name, destination, newName ? *newName : name);
}

RegKeyRead RegKey::CopyKey(const RegKeyRead& sourceParent, const std::string& name,
                           const RegKey& destination, const std::string& targetName) {
    RegKeyRead source = sourceParent.RegKeyRead::OpenSubKey(name);
    DWORD disposition = 0;
    RegKey target = destination.CreateKey(targetName, &disposition);
    try {
        RegKeyEnumerator keys = source.EnumSubKeys();
        while (keys.Next()) {
            char child[RegKeyEnumerator::kNameSize];
            DWORD size = sizeof child;
            keys.GetName(child, size);
            CopyKey(source, child, target, child);
        }
        RegValueEnumerator values = source.EnumValues();
        while (values.Next()) {
            char valueName[RegValueEnumerator::kNameSize];
            DWORD nameSize = sizeof valueName;
            values.GetName(valueName, nameSize);
            if (values.GetKind() == RegValueEnumerator::String) {
                char text[RegValueEnumerator::kStringSize];
                DWORD textSize = sizeof text;
                values.GetString(text, textSize);
                target.SetStr(valueName, text); // an expandable string becomes a plain one
            } else if (values.GetKind() == RegValueEnumerator::Dword) {
                target.SetDWORD(valueName, values.GetDWORD());
            }
        }
        target.Close();
        return destination.RegKeyRead::OpenSubKey(targetName);
    } catch (...) {
        // A target that was there before is left as it is; a new one goes again.
        target.Close();
        if (disposition == REG_CREATED_NEW_KEY) {
            try {
                destination.DeleteKey(targetName);
            } catch (const RegKeyException&) {
            }
        }
        throw;
    }
}

} // namespace Zorvik::System
