// The security of kernel objects as their creators made it, for callers that must not
// trust an object someone else made first.

#include "host/CurrentThread.h"
#include "host/HandleTable.h"
#include "host/MachineObjects.h"
#include "host/MappingObject.h"
#include "host/NamedObjects.h"
#include "host/SyncObject.h"
#include "winhost/errors.h"
#include "winhost/lasterror.h"
#include "winhost/security.h"

#include <cstring>
#include <unistd.h>
#include <vector>

namespace winhost {
namespace {

using host::CreatorClass;
using host::ObjectProtection;

struct Sid {
    BYTE bytes[8 + 4 * 5] = {};
    size_t length = 0;
};

Sid MakeSid(BYTE authority, std::initializer_list<DWORD> subs) {
    Sid sid;
    sid.bytes[0] = SID_REVISION;
    sid.bytes[1] = static_cast<BYTE>(subs.size());
    sid.bytes[7] = authority;
    size_t i = 0;
    for (DWORD sub : subs)
        std::memcpy(sid.bytes + 8 + 4 * i++, &sub, 4);
    sid.length = 8 + 4 * subs.size();
    return sid;
}

Sid SystemSid() {
    return MakeSid(5, {SECURITY_LOCAL_SYSTEM_RID});
}
Sid AdministratorsSid() {
    return MakeSid(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS});
}
// The users of this machine: a domain of the machine whose last part is the host user id.
Sid UserSid(uint32_t uid) {
    return MakeSid(5, {21, 0, 0, 0, 1000 + uid});
}

Sid OwnerOf(CreatorClass creator, uint32_t uid) {
    switch (creator) {
    case CreatorClass::System:
        return SystemSid();
    case CreatorClass::Administrator:
        return AdministratorsSid();
    case CreatorClass::User:
        break;
    }
    return UserSid(uid);
}

// An access list granting everything to each identity.
std::vector<BYTE> AclOf(const std::vector<Sid>& sids) {
    size_t size = sizeof(ACL);
    for (const Sid& s : sids)
        size += sizeof(ACE_HEADER) + sizeof(DWORD) + s.length;
    std::vector<BYTE> acl(size);
    ACL header{ACL_REVISION, 0, static_cast<WORD>(size), static_cast<WORD>(sids.size()), 0};
    std::memcpy(acl.data(), &header, sizeof header);
    size_t pos = sizeof(ACL);
    for (const Sid& s : sids) {
        ACE_HEADER ace{ACCESS_ALLOWED_ACE_TYPE, 0,
                       static_cast<WORD>(sizeof(ACE_HEADER) + sizeof(DWORD) + s.length)};
        DWORD mask = GENERIC_ALL;
        std::memcpy(acl.data() + pos, &ace, sizeof ace);
        std::memcpy(acl.data() + pos + sizeof ace, &mask, sizeof mask);
        std::memcpy(acl.data() + pos + sizeof ace + sizeof mask, s.bytes, s.length);
        pos += ace.AceSize;
    }
    return acl;
}

struct ObjectSecurity {
    ObjectProtection protection = ObjectProtection::Default;
    CreatorClass creator = CreatorClass::User;
    uint32_t uid = 0;
};

// What the table says of a named object; an object of the process is the caller's own.
bool SecurityOf(HANDLE handle, ObjectSecurity* out) {
    std::shared_ptr<host::KernelObject> object = host::HandleTable::Process().Find(handle);
    if (!object)
        return false;
    out->uid = geteuid();
    out->creator = geteuid() == 0                  ? CreatorClass::System
                   : host::CallerIsAdministrator() ? CreatorClass::Administrator
                                                   : CreatorClass::User;
    DWORD error = 0;
    host::MachineObjects* table = nullptr;
    host::SharedEntry* entry = nullptr;
    if (object->IsKind(&host::SyncObject::kKind)) {
        const void* state = static_cast<host::SyncObject*>(object.get())->SharedState();
        if (state && (table = host::MachineObjects::Instance(&error)))
            entry = table->EntryOfState(state);
    } else if (object->IsKind(&host::MappingObject::kKind)) {
        int index = static_cast<host::MappingObject*>(object.get())->Entry();
        if (index >= 0 && (table = host::MachineObjects::Instance(&error)))
            entry = &table->At(index);
    }
    if (entry) {
        table->Lock();
        out->protection = entry->protection;
        out->creator = entry->creatorClass;
        out->uid = entry->creatorUid;
        table->Unlock();
    }
    return true;
}

} // namespace

BOOL GetAce(PACL acl, DWORD index, LPVOID* ace) {
    if (!acl || !ace || index >= acl->AceCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    BYTE* base = reinterpret_cast<BYTE*>(acl);
    size_t pos = sizeof(ACL);
    for (DWORD i = 0;; ++i) {
        ACE_HEADER header;
        if (pos + sizeof header > acl->AclSize) {
            SetLastError(ERROR_INVALID_ACL);
            return FALSE;
        }
        std::memcpy(&header, base + pos, sizeof header);
        if (i == index) {
            *ace = base + pos;
            return TRUE;
        }
        if (header.AceSize < sizeof header) {
            SetLastError(ERROR_INVALID_ACL);
            return FALSE;
        }
        pos += header.AceSize;
    }
}

DWORD GetSecurityInfo(HANDLE handle, SE_OBJECT_TYPE objectType, SECURITY_INFORMATION info,
                      PSID* owner, PSID* group, PACL* dacl, PACL* sacl,
                      PSECURITY_DESCRIPTOR* descriptor) {
    if (objectType != SE_KERNEL_OBJECT)
        return ERROR_NOT_SUPPORTED;
    if (!descriptor && (owner || dacl)) // they would point into a block nobody keeps
        return ERROR_INVALID_PARAMETER;
    ObjectSecurity security;
    if (!SecurityOf(handle, &security))
        return ERROR_INVALID_HANDLE;
    Sid ownerSid = OwnerOf(security.creator, security.uid);
    std::vector<BYTE> acl;
    if (security.protection == ObjectProtection::Administrators)
        acl = AclOf({SystemSid(), AdministratorsSid()});
    else if (security.protection == ObjectProtection::Default)
        acl = AclOf({ownerSid, SystemSid(), AdministratorsSid()});
    size_t size = sizeof(SECURITY_DESCRIPTOR) + ownerSid.length + acl.size();
    auto* block = static_cast<BYTE*>(LocalAlloc(LPTR, size));
    if (!block)
        return ERROR_NOT_ENOUGH_MEMORY;
    auto* sd = reinterpret_cast<SECURITY_DESCRIPTOR*>(block);
    sd->Revision = SECURITY_DESCRIPTOR_REVISION;
    BYTE* ownerBytes = block + sizeof(SECURITY_DESCRIPTOR);
    std::memcpy(ownerBytes, ownerSid.bytes, ownerSid.length);
    sd->Owner = ownerBytes;
    if (!acl.empty()) {
        BYTE* aclBytes = ownerBytes + ownerSid.length;
        std::memcpy(aclBytes, acl.data(), acl.size());
        sd->Dacl = reinterpret_cast<PACL>(aclBytes);
        sd->Control |= SE_DACL_PRESENT;
    }
    if (owner)
        *owner = (info & OWNER_SECURITY_INFORMATION) ? sd->Owner : nullptr;
    if (dacl)
        *dacl = (info & DACL_SECURITY_INFORMATION) ? sd->Dacl : nullptr;
    if (group)
        *group = nullptr;
    if (sacl)
        *sacl = nullptr;
    if (descriptor)
        *descriptor = block;
    else
        LocalFree(block);
    return ERROR_SUCCESS;
}

} // namespace winhost
