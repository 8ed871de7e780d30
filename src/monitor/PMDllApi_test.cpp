// The module wrappers on real modules of the build: a monitor module binds its five PS
// exports (and the wait for its threads), one that lacks an export is not left loaded, a
// wrapper loads one module at a time, and the installer's wrapper asks for every export of
// a proxy module.
#include "monitor/PMDllApi.h"
#include "monitor/PMProxyDllApi.h"
#include "support/BuildOutputs.h"
#include "support/HostModule.h"
#include "winhost/errors.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"

#include <gtest/gtest.h>

namespace {

using PmDll::Proxy::PMDllApi;
using PmDll::Proxy::PMProxyDllApi;

std::string Output(const std::string& aName) {
    return winhost::hosted::ToWindowsPath(lumo::test::BuildOutput(aName));
}

TEST(PMDllApi, BindsTheFiveExportsOfAMonitorModuleAndFreesItAgain) {
    PMDllApi module;
    ASSERT_TRUE(module.DllLoad(Output("LUMOUPG.DLL")));
    EXPECT_TRUE(module.IsLoaded());
    EXPECT_EQ(module.GetPath(), Output("LUMOUPG.DLL"));
    EXPECT_TRUE(lumo::test::IsMapped("/LUMOUPG.DLL"));
    EXPECT_TRUE(module.PSWaitForThreads(0)); // never started: no thread of its own
    // One module at a time.
    EXPECT_FALSE(module.DllLoad(Output("LUMOCNT1.DLL")));
    EXPECT_EQ(module.GetPath(), Output("LUMOUPG.DLL"));
    module.DllUnload();
    EXPECT_FALSE(module.IsLoaded());
    EXPECT_EQ(module.GetPath(), "");
    EXPECT_FALSE(lumo::test::IsMapped("/LUMOUPG.DLL"));
}

TEST(PMDllApi, AModuleThatLacksAnExportOrIsNoneIsNotLeftLoaded) {
    struct Case {
        const char* name;
        DWORD error;
    };
    for (const Case& c :
         {Case{"LUMOPART.DLL", ERROR_PROC_NOT_FOUND}, Case{"NOSUCH.DLL", ERROR_MOD_NOT_FOUND}}) {
        PMDllApi module;
        EXPECT_FALSE(module.DllLoad(Output(c.name))) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
        EXPECT_FALSE(module.IsLoaded()) << c.name;
        EXPECT_EQ(module.GetPath(), "") << c.name;
        EXPECT_FALSE(lumo::test::IsMapped(std::string("/") + c.name)) << c.name;
        // Its calls answer as failed ones, not through a pointer left half set.
        EXPECT_EQ(module.PSInitializePrintMonitor(nullptr), nullptr);
        EXPECT_FALSE(module.PSClosePortMonitor());
    }
}

// The installed proxy's exports of the installer: this build has no port dialogs'
// entry yet, so the installer's wrapper does not take it.
TEST(PMProxyDllApi, AsksForEveryExportOfAProxyModule) {
    PMProxyDllApi proxy;
    EXPECT_FALSE(proxy.DllLoad(Output("RUZERAR.DLL")));
    EXPECT_FALSE(proxy.IsLoaded());
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
}

} // namespace
