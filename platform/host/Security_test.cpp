#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"
#include "winhost/registry.h"
#include "winhost/security.h"

#include <gtest/gtest.h>

using namespace winhost;

namespace {

// The descriptor the system's key classes build: Everyone may read, Administrators all.
struct Descriptor {
    PSID everyone = nullptr;
    PSID admins = nullptr;
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;

    bool Build() {
        if (!AllocateAndInitializeSid(&SECURITY_WORLD_SID_AUTHORITY, 1, SECURITY_WORLD_RID, 0, 0, 0,
                                      0, 0, 0, 0, &everyone))
            return false;
        if (!AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                      DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins))
            return false;
        EXPLICIT_ACCESS_A entries[2] = {};
        entries[0].grfAccessPermissions = KEY_READ;
        entries[0].grfAccessMode = SET_ACCESS;
        entries[0].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
        entries[0].Trustee.TrusteeForm = TRUSTEE_IS_SID;
        entries[0].Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
        entries[0].Trustee.ptstrName = static_cast<LPSTR>(everyone);
        entries[1] = entries[0];
        entries[1].grfAccessPermissions = KEY_ALL_ACCESS;
        entries[1].Trustee.TrusteeType = TRUSTEE_IS_GROUP;
        entries[1].Trustee.ptstrName = static_cast<LPSTR>(admins);
        if (SetEntriesInAclA(2, entries, nullptr, &acl) != ERROR_SUCCESS)
            return false;
        sd = LocalAlloc(LPTR, SECURITY_DESCRIPTOR_MIN_LENGTH);
        return sd && InitializeSecurityDescriptor(sd, SECURITY_DESCRIPTOR_REVISION) &&
               SetSecurityDescriptorDacl(sd, TRUE, acl, FALSE);
    }

    ~Descriptor() {
        FreeSid(everyone);
        FreeSid(admins);
        LocalFree(acl);
        LocalFree(sd);
    }
};

} // namespace

TEST(Security, ADescriptorReadsBackWhatItGrants) {
    Descriptor d;
    ASSERT_TRUE(d.Build());
    hosted::DescriptorInfo info;
    ASSERT_TRUE(hosted::DescribeSecurityDescriptor(d.sd, &info));
    EXPECT_TRUE(info.hasDacl);
    ASSERT_EQ(info.entries.size(), 2u);
    EXPECT_EQ(info.entries[0].sid, "S-1-1-0");
    EXPECT_EQ(info.entries[0].permissions, KEY_READ);
    EXPECT_EQ(info.entries[0].inheritance, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    EXPECT_EQ(info.entries[1].sid, "S-1-5-32-544");
    EXPECT_EQ(info.entries[1].permissions, KEY_ALL_ACCESS);
    EXPECT_TRUE(info.entries[1].allowed);

    // A descriptor without a list, or with a null one, lets everyone in.
    SECURITY_DESCRIPTOR plain;
    ASSERT_TRUE(InitializeSecurityDescriptor(&plain, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(hosted::DescribeSecurityDescriptor(&plain, &info));
    EXPECT_FALSE(info.hasDacl);
    ASSERT_TRUE(SetSecurityDescriptorDacl(&plain, TRUE, nullptr, FALSE));
    ASSERT_TRUE(hosted::DescribeSecurityDescriptor(&plain, &info));
    EXPECT_FALSE(info.hasDacl);
    EXPECT_TRUE(info.nullDacl);
    EXPECT_EQ(InitializeSecurityDescriptor(&plain, 2), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_REVISION);

    // A key created with it is created (the hosted registry keeps no security of keys).
    SECURITY_ATTRIBUTES sa{sizeof sa, d.sd, FALSE};
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Secured", 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, &sa, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    SECURITY_ATTRIBUTES bad{sizeof bad, &key, FALSE};
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Secured", 0, nullptr, 0, KEY_READ, &bad, &key,
                              nullptr),
              ERROR_INVALID_SECURITY_DESCR);
}

TEST(Security, EntriesMergeReplaceDenyFirstAndRevoke) {
    Descriptor d;
    ASSERT_TRUE(d.Build());
    EXPLICIT_ACCESS_A more[3] = {};
    for (auto& e : more) {
        e.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        e.Trustee.ptstrName = static_cast<LPSTR>(d.everyone);
    }
    more[0].grfAccessMode = GRANT_ACCESS; // merges into Everyone's grant
    more[0].grfAccessPermissions = KEY_SET_VALUE;
    more[0].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    more[1].grfAccessMode = DENY_ACCESS;
    more[1].grfAccessPermissions = DELETE;
    more[1].Trustee.ptstrName = static_cast<LPSTR>(d.admins);
    more[2].grfAccessMode = GRANT_ACCESS;
    more[2].Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    more[2].Trustee.ptstrName = const_cast<LPSTR>("SYSTEM");
    more[2].grfAccessPermissions = GENERIC_ALL;
    PACL merged = nullptr;
    ASSERT_EQ(SetEntriesInAclA(3, more, d.acl, &merged), ERROR_SUCCESS);
    SECURITY_DESCRIPTOR sd;
    ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, merged, FALSE));
    hosted::DescriptorInfo info;
    ASSERT_TRUE(hosted::DescribeSecurityDescriptor(&sd, &info));
    ASSERT_EQ(info.entries.size(), 4u);
    EXPECT_FALSE(info.entries[0].allowed);
    EXPECT_EQ(info.entries[0].sid, "S-1-5-32-544");
    EXPECT_EQ(info.entries[1].permissions, KEY_READ | KEY_SET_VALUE);
    EXPECT_EQ(info.entries[3].sid, "S-1-5-18");

    EXPLICIT_ACCESS_A revoke = more[0];
    revoke.grfAccessMode = REVOKE_ACCESS;
    PACL revoked = nullptr;
    ASSERT_EQ(SetEntriesInAclA(1, &revoke, merged, &revoked), ERROR_SUCCESS);
    ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, revoked, FALSE));
    ASSERT_TRUE(hosted::DescribeSecurityDescriptor(&sd, &info));
    EXPECT_EQ(info.entries.size(), 3u);
    EXPLICIT_ACCESS_A unknown = more[2];
    unknown.Trustee.ptstrName = const_cast<LPSTR>("Nobody Known");
    PACL none = nullptr;
    EXPECT_EQ(SetEntriesInAclA(1, &unknown, nullptr, &none), ERROR_NONE_MAPPED);
    EXPECT_EQ(none, nullptr);
    LocalFree(merged);
    LocalFree(revoked);
}

TEST(Security, EachStepCanBeMadeToFail) {
    // The steps in the order the key classes take them; each fails with a last error.
    for (unsigned step = 1; step <= 6; ++step) {
        faults::Arm("security.op", step);
        Descriptor d;
        EXPECT_FALSE(d.Build()) << step;
        faults::DisarmAll();
    }
}
