// Security identities, access lists and descriptors as plain records in memory, laid
// out as the platform lays them out, so that the services protecting objects can read
// back what a caller asked for.

#include "winhost/security.h"

#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace winhost {

namespace {

constexpr size_t kAclHeader = sizeof(ACL);
constexpr size_t kAceHeader = sizeof(ACE_HEADER) + sizeof(DWORD); // header and mask

// A fault of any security step, for tests of the callers' failure paths.
bool Injected(DWORD natural) {
    DWORD error = natural;
    if (!faults::Hit("security.op", &error))
        return false;
    SetLastError(error);
    return true;
}

size_t SidLength(const SID* sid) {
    return 8 + 4 * static_cast<size_t>(sid->SubAuthorityCount);
}

// One entry of a list while it is being built.
struct Entry {
    BYTE type;
    BYTE flags;
    DWORD mask;
    std::vector<BYTE> sid;
};

// The entries of an existing list; false when the list is malformed.
bool ReadEntries(const ACL* acl, std::vector<Entry>* entries) {
    if (!acl)
        return true;
    if (acl->AclSize < kAclHeader)
        return false;
    const BYTE* base = reinterpret_cast<const BYTE*>(acl);
    size_t pos = kAclHeader;
    for (WORD i = 0; i < acl->AceCount; ++i) {
        if (pos + kAceHeader + 8 > acl->AclSize)
            return false;
        ACE_HEADER header;
        std::memcpy(&header, base + pos, sizeof header);
        if (header.AceSize < kAceHeader + 8 || pos + header.AceSize > acl->AclSize)
            return false;
        Entry e;
        e.type = header.AceType;
        e.flags = header.AceFlags;
        std::memcpy(&e.mask, base + pos + sizeof(ACE_HEADER), sizeof(DWORD));
        const BYTE* sid = base + pos + kAceHeader;
        size_t sidLength = 8 + 4 * static_cast<size_t>(sid[1]);
        if (sidLength > header.AceSize - kAceHeader)
            return false;
        e.sid.assign(sid, sid + sidLength);
        entries->push_back(std::move(e));
        pos += header.AceSize;
    }
    return true;
}

// The identity of a trustee: a SID, or one of the well-known names.
bool TrusteeSid(const TRUSTEE_A& trustee, std::vector<BYTE>* sid) {
    if (trustee.TrusteeForm == TRUSTEE_IS_SID) {
        if (!IsValidSid(trustee.ptstrName))
            return false;
        const auto* bytes = reinterpret_cast<const BYTE*>(trustee.ptstrName);
        sid->assign(bytes, bytes + SidLength(reinterpret_cast<const SID*>(bytes)));
        return true;
    }
    if (trustee.TrusteeForm != TRUSTEE_IS_NAME || !trustee.ptstrName)
        return false;
    std::string name = trustee.ptstrName;
    auto make = [&](BYTE authority, std::initializer_list<DWORD> subs) {
        sid->assign(8 + 4 * subs.size(), 0);
        (*sid)[0] = SID_REVISION;
        (*sid)[1] = static_cast<BYTE>(subs.size());
        (*sid)[7] = authority;
        size_t at = 8;
        for (DWORD s : subs) {
            std::memcpy(sid->data() + at, &s, 4);
            at += 4;
        }
        return true;
    };
    if (name == "Everyone" || name == "EVERYONE")
        return make(1, {SECURITY_WORLD_RID});
    if (name == "Administrators" || name == "BUILTIN\\Administrators")
        return make(5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS});
    if (name == "SYSTEM")
        return make(5, {SECURITY_LOCAL_SYSTEM_RID});
    return false;
}

void EraseSid(std::vector<Entry>* entries, const std::vector<BYTE>& sid) {
    std::erase_if(*entries, [&](const Entry& e) { return e.sid == sid; });
}

} // namespace

static DWORD MakeAcl(ULONG count, PEXPLICIT_ACCESS_A explicitEntries, PACL oldAcl, PACL* newAcl);

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
    if (Injected(ERROR_NOT_ENOUGH_MEMORY))
        return nullptr;
    void* memory = (flags & LMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1)
                                           : std::malloc(bytes ? bytes : 1);
    if (!memory)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return memory;
}

HLOCAL LocalFree(HLOCAL memory) {
    std::free(memory);
    return nullptr;
}

BOOL AllocateAndInitializeSid(const SID_IDENTIFIER_AUTHORITY* authority, BYTE count, DWORD s0,
                              DWORD s1, DWORD s2, DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7,
                              PSID* sid) {
    if (!authority || !sid || count == 0 || count > 8) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (Injected(ERROR_NOT_ENOUGH_MEMORY))
        return FALSE;
    auto* made = static_cast<SID*>(std::calloc(1, 8 + 4 * static_cast<size_t>(count)));
    if (!made) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    made->Revision = SID_REVISION;
    made->SubAuthorityCount = count;
    made->IdentifierAuthority = *authority;
    const DWORD subs[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
    std::memcpy(made->SubAuthority, subs, 4 * static_cast<size_t>(count));
    *sid = made;
    return TRUE;
}

PVOID FreeSid(PSID sid) {
    std::free(sid);
    return nullptr;
}

BOOL IsValidSid(PSID sid) {
    const auto* s = static_cast<const SID*>(sid);
    return s && s->Revision == SID_REVISION && s->SubAuthorityCount <= SID_MAX_SUB_AUTHORITIES;
}

DWORD GetLengthSid(PSID sid) {
    return IsValidSid(sid) ? static_cast<DWORD>(SidLength(static_cast<const SID*>(sid))) : 0;
}

BOOL EqualSid(PSID a, PSID b) {
    if (!IsValidSid(a) || !IsValidSid(b))
        return FALSE;
    size_t n = SidLength(static_cast<const SID*>(a));
    return n == SidLength(static_cast<const SID*>(b)) && std::memcmp(a, b, n) == 0;
}

DWORD SetEntriesInAclA(ULONG count, PEXPLICIT_ACCESS_A explicitEntries, PACL oldAcl, PACL* newAcl) {
    try {
        return MakeAcl(count, explicitEntries, oldAcl, newAcl);
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY; // the platform's calls never throw
    }
}

static DWORD MakeAcl(ULONG count, PEXPLICIT_ACCESS_A explicitEntries, PACL oldAcl, PACL* newAcl) {
    if (!newAcl || (count && !explicitEntries))
        return ERROR_INVALID_PARAMETER;
    *newAcl = nullptr;
    DWORD injected = ERROR_NOT_ENOUGH_MEMORY;
    if (faults::Hit("security.op", &injected))
        return injected;
    std::vector<Entry> entries;
    if (!ReadEntries(oldAcl, &entries))
        return ERROR_INVALID_ACL;
    for (ULONG i = 0; i < count; ++i) {
        const EXPLICIT_ACCESS_A& x = explicitEntries[i];
        std::vector<BYTE> sid;
        if (!TrusteeSid(x.Trustee, &sid))
            return x.Trustee.TrusteeForm == TRUSTEE_IS_NAME ? ERROR_NONE_MAPPED : ERROR_INVALID_SID;
        BYTE flags = static_cast<BYTE>(x.grfInheritance & 0x0F);
        switch (x.grfAccessMode) {
        case GRANT_ACCESS: {
            bool merged = false;
            for (Entry& e : entries)
                if (e.type == ACCESS_ALLOWED_ACE_TYPE && e.sid == sid && e.flags == flags) {
                    e.mask |= x.grfAccessPermissions;
                    merged = true;
                }
            if (!merged)
                entries.push_back(
                    Entry{ACCESS_ALLOWED_ACE_TYPE, flags, x.grfAccessPermissions, sid});
            break;
        }
        case SET_ACCESS:
            EraseSid(&entries, sid);
            entries.push_back(Entry{ACCESS_ALLOWED_ACE_TYPE, flags, x.grfAccessPermissions, sid});
            break;
        case DENY_ACCESS: {
            // Denials go before every grant, as the platform orders its lists.
            auto at = entries.begin();
            while (at != entries.end() && at->type == ACCESS_DENIED_ACE_TYPE)
                ++at;
            entries.insert(at, Entry{ACCESS_DENIED_ACE_TYPE, flags, x.grfAccessPermissions, sid});
            break;
        }
        case REVOKE_ACCESS:
            EraseSid(&entries, sid);
            break;
        default:
            return ERROR_INVALID_PARAMETER;
        }
    }
    size_t size = kAclHeader;
    for (const Entry& e : entries)
        size += kAceHeader + e.sid.size();
    if (size > 0xFFFF || entries.size() > 0xFFFF)
        return ERROR_INVALID_PARAMETER;
    auto* acl = static_cast<BYTE*>(std::calloc(1, size));
    if (!acl)
        return ERROR_NOT_ENOUGH_MEMORY;
    ACL header{ACL_REVISION, 0, static_cast<WORD>(size), static_cast<WORD>(entries.size()), 0};
    std::memcpy(acl, &header, sizeof header);
    size_t pos = kAclHeader;
    for (const Entry& e : entries) {
        ACE_HEADER ace{e.type, e.flags, static_cast<WORD>(kAceHeader + e.sid.size())};
        std::memcpy(acl + pos, &ace, sizeof ace);
        std::memcpy(acl + pos + sizeof ace, &e.mask, sizeof e.mask);
        std::memcpy(acl + pos + kAceHeader, e.sid.data(), e.sid.size());
        pos += ace.AceSize;
    }
    *newAcl = reinterpret_cast<PACL>(acl);
    return ERROR_SUCCESS;
}

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision) {
    if (!descriptor) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (revision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(ERROR_UNKNOWN_REVISION);
        return FALSE;
    }
    if (Injected(ERROR_INVALID_SECURITY_DESCR))
        return FALSE;
    SECURITY_DESCRIPTOR blank{};
    blank.Revision = SECURITY_DESCRIPTOR_REVISION;
    std::memcpy(descriptor, &blank, sizeof blank);
    return TRUE;
}

BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl,
                               BOOL defaulted) {
    if (!IsValidSecurityDescriptor(descriptor)) {
        SetLastError(ERROR_INVALID_SECURITY_DESCR);
        return FALSE;
    }
    if (Injected(ERROR_INVALID_SECURITY_DESCR))
        return FALSE;
    auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
    sd->Control = static_cast<WORD>(sd->Control & ~(SE_DACL_PRESENT | SE_DACL_DEFAULTED));
    if (present) {
        sd->Control |= SE_DACL_PRESENT;
        if (defaulted)
            sd->Control |= SE_DACL_DEFAULTED;
    }
    sd->Dacl = present ? dacl : nullptr;
    return TRUE;
}

BOOL GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, LPBOOL present, PACL* dacl,
                               LPBOOL defaulted) {
    if (!IsValidSecurityDescriptor(descriptor) || !present || !dacl || !defaulted) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto* sd = static_cast<const SECURITY_DESCRIPTOR*>(descriptor);
    *present = (sd->Control & SE_DACL_PRESENT) ? TRUE : FALSE;
    *dacl = *present ? sd->Dacl : nullptr;
    *defaulted = (sd->Control & SE_DACL_DEFAULTED) ? TRUE : FALSE;
    return TRUE;
}

BOOL IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor) {
    return descriptor && static_cast<const SECURITY_DESCRIPTOR*>(descriptor)->Revision ==
                             SECURITY_DESCRIPTOR_REVISION;
}

} // namespace winhost

namespace winhost::hosted {

static bool Describe(const void* descriptor, DescriptorInfo* info);

std::string SidText(const void* sidBytes) {
    const auto* sid = static_cast<const SID*>(sidBytes);
    if (!sid || sid->Revision != SID_REVISION)
        return "";
    unsigned long long authority = 0;
    for (BYTE b : sid->IdentifierAuthority.Value)
        authority = (authority << 8) | b;
    std::string text = "S-1-" + std::to_string(authority);
    for (BYTE i = 0; i < sid->SubAuthorityCount; ++i) {
        DWORD sub;
        std::memcpy(&sub, reinterpret_cast<const BYTE*>(sid) + 8 + 4 * i, 4);
        text += "-" + std::to_string(sub);
    }
    return text;
}

bool DescribeSecurityDescriptor(const void* descriptor, DescriptorInfo* info) {
    try {
        return Describe(descriptor, info);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

static bool Describe(const void* descriptor, DescriptorInfo* info) {
    *info = DescriptorInfo{};
    if (!IsValidSecurityDescriptor(const_cast<void*>(descriptor)))
        return false;
    const auto* sd = static_cast<const SECURITY_DESCRIPTOR*>(descriptor);
    if (!(sd->Control & SE_DACL_PRESENT))
        return true;
    if (!sd->Dacl) {
        info->nullDacl = true; // present but empty-handed: everyone may do everything
        return true;
    }
    std::vector<Entry> entries;
    if (!ReadEntries(sd->Dacl, &entries))
        return false;
    info->hasDacl = true;
    for (const Entry& e : entries)
        info->entries.push_back(
            AccessEntry{SidText(e.sid.data()), e.type == ACCESS_ALLOWED_ACE_TYPE, e.mask, e.flags});
    return true;
}

} // namespace winhost::hosted
