#include "ipc/SharedObjectSecurity.h"

#include "foundation/File.h"

namespace Zorvik::Com {
namespace {

bool MakeSid(DWORD aCount, DWORD aFirst, DWORD aSecond, PSID* aSid) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    return winhost::AllocateAndInitializeSid(&nt, static_cast<BYTE>(aCount), aFirst, aSecond, 0, 0,
                                             0, 0, 0, 0, aSid) != FALSE;
}

bool IsPrivilegedSid(PSID aSid) {
    PSID system = nullptr, admins = nullptr;
    bool privileged = false;
    if (MakeSid(1, SECURITY_LOCAL_SYSTEM_RID, 0, &system) &&
        MakeSid(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, &admins))
        privileged = winhost::EqualSid(aSid, system) || winhost::EqualSid(aSid, admins);
    if (system)
        winhost::FreeSid(system);
    if (admins)
        winhost::FreeSid(admins);
    return privileged;
}

// Every grant of the list goes to the system or the administrators.
bool GrantsOnlyPrivileged(PACL anAcl) {
    for (DWORD i = 0; i < anAcl->AceCount; ++i) {
        LPVOID entry = nullptr;
        if (!winhost::GetAce(anAcl, i, &entry))
            return false;
        auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        if (ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && !IsPrivilegedSid(&ace->SidStart))
            return false;
    }
    return true;
}

} // namespace

SharedObjectSecurity::SharedObjectSecurity(Kind aKind)
    : myDescriptor{}, myAttributes{sizeof(SECURITY_ATTRIBUTES), &myDescriptor, TRUE},
      mySystem(nullptr), myAdministrators(nullptr), myAcl(nullptr), myValid(false) {
    if (!winhost::InitializeSecurityDescriptor(&myDescriptor, SECURITY_DESCRIPTOR_REVISION))
        return;
    if (aKind == Everyone) {
        // A null access list, given as present: without one at all the object would get
        // its creator's default protection, which shuts out the other users.
        myValid = winhost::SetSecurityDescriptorDacl(&myDescriptor, TRUE, nullptr, FALSE) != FALSE;
        return;
    }
    if (!MakeSid(1, SECURITY_LOCAL_SYSTEM_RID, 0, &mySystem) ||
        !MakeSid(2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, &myAdministrators))
        return;
    EXPLICIT_ACCESS_A entries[2] = {};
    PSID sids[2] = {mySystem, myAdministrators};
    for (int i = 0; i < 2; ++i) {
        entries[i].grfAccessPermissions = GENERIC_ALL;
        entries[i].grfAccessMode = SET_ACCESS;
        entries[i].grfInheritance = NO_INHERITANCE;
        entries[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
        entries[i].Trustee.TrusteeType = i == 0 ? TRUSTEE_IS_USER : TRUSTEE_IS_ALIAS;
        entries[i].Trustee.ptstrName = static_cast<LPSTR>(sids[i]);
    }
    if (winhost::SetEntriesInAclA(2, entries, nullptr, &myAcl) != 0)
        return;
    myValid = winhost::SetSecurityDescriptorDacl(&myDescriptor, TRUE, myAcl, FALSE) != FALSE;
}

SharedObjectSecurity::~SharedObjectSecurity() {
    if (myAcl)
        winhost::LocalFree(myAcl);
    if (mySystem)
        winhost::FreeSid(mySystem);
    if (myAdministrators)
        winhost::FreeSid(myAdministrators);
}

bool SharedObjectSecurity::IsTrusted(HANDLE anObject) {
    if (!System::File::IsAdmin())
        return true;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (winhost::GetSecurityInfo(anObject, SE_KERNEL_OBJECT,
                                 OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                 nullptr, &dacl, nullptr, &descriptor) != 0)
        return false;
    bool trusted = owner && IsPrivilegedSid(owner) && dacl && GrantsOnlyPrivileged(dacl);
    winhost::LocalFree(descriptor);
    return trusted;
}

} // namespace Zorvik::Com
