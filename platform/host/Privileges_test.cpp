// Token privileges and the machine's shutdown request.
#include "support/ChildProcess.h"
#include "support/HostFiles.h"
#include "support/TestMachine.h"
#include "winhost/errors.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"
#include "winhost/system.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace winhost;

namespace {

// The verdict of enabling a privilege: the last error after a successful call.
DWORD Enable(const char* privilege) {
    SetLastError(12345);
    if (!EnableProcessPrivilege(privilege))
        return 0xFFFFFFFF;
    return GetLastError();
}

// Runs body in a child process as an ordinary user and gives its exit code.
template <typename Body> int AsOrdinaryUser(Body body) {
    return lumo::test::RunChild([&] {
        if (geteuid() == 0 && !lumo::test::BecomeOrdinaryUser())
            return 100;
        return IsUserAdmin() ? 101 : body();
    });
}

} // namespace

TEST(Privileges, SecurityPrivilegeForAdministratorsOnly) {
    hosted::MachineConfig config;
    config.administrators = "lumo-no-such-group"; // only root is an administrator
    lumo::test::ConfigureMachine(config);
    if (IsUserAdmin()) {
        EXPECT_EQ(Enable("SeSecurityPrivilege"), ERROR_SUCCESS);
    }
    int code = AsOrdinaryUser([] {
        if (Enable("SeSecurityPrivilege") != ERROR_NOT_ALL_ASSIGNED)
            return 1;
        if (Enable("SeShutdownPrivilege") != ERROR_SUCCESS)
            return 2;
        return 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Enable("SeNoSuchPrivilege"), 0xFFFFFFFF);
    EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_PRIVILEGE);
}

TEST(Privileges, RestartNeedsTheShutdownPrivilegeAndIsRecorded) {
    EXPECT_FALSE(hosted::RestartRequest());
    EXPECT_FALSE(ExitWindowsEx(EWX_REBOOT, 0));
    EXPECT_EQ(GetLastError(), ERROR_PRIVILEGE_NOT_HELD);
    EXPECT_FALSE(hosted::RestartRequest());
    EXPECT_EQ(Enable("SeShutdownPrivilege"), ERROR_SUCCESS);
    ASSERT_TRUE(ExitWindowsEx(EWX_REBOOT, 0x80020002));
    auto request = hosted::RestartRequest();
    ASSERT_TRUE(request);
    EXPECT_NE(request->find("action=restart"), std::string::npos) << *request;
    EXPECT_NE(request->find("reason=2147614722"), std::string::npos) << *request;
}

TEST(Privileges, TheRestartRequestIsPutInPlaceWholeAndNeverThroughALink) {
    // Links under the names a request of this process could be written under first.
    std::string request = hosted::RunFolder() + "/restart-requested";
    std::string victim = lumo::test::MakeTempFolder("victim") + "/file";
    lumo::test::WriteHostFile(victim, "not a request\n");
    std::string pid = std::to_string(getpid());
    for (const std::string& suffix : {".tmp" + pid, ".new" + pid, ".new-" + pid})
        ASSERT_TRUE(lumo::test::MakeHostLink(victim, request + suffix));
    EXPECT_EQ(Enable("SeShutdownPrivilege"), ERROR_SUCCESS);
    ASSERT_TRUE(ExitWindowsEx(EWX_REBOOT, 0));
    EXPECT_EQ(lumo::test::ReadHostFile(victim), "not a request\n");
    auto recorded = hosted::RestartRequest();
    ASSERT_TRUE(recorded);
    EXPECT_NE(recorded->find("action=restart"), std::string::npos) << *recorded;
    // A link put in the request's own place is not read as a request.
    unlink(request.c_str());
    ASSERT_TRUE(lumo::test::MakeHostLink(victim, request));
    EXPECT_FALSE(hosted::RestartRequest());
}

TEST(Privileges, TheNinetyFiveFamilyHasNoTokens) {
    hosted::MachineConfig config;
    config.os = "98";
    lumo::test::ConfigureMachine(config);
    EXPECT_EQ(Enable("SeShutdownPrivilege"), 0xFFFFFFFF);
    EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
    EXPECT_TRUE(ExitWindowsEx(EWX_REBOOT, 0));
    EXPECT_TRUE(hosted::RestartRequest());
}
