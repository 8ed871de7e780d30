// The module loader: load by path or name, own symbols, real unloading, module paths.
#include "support/BuildOutputs.h"
#include "support/ChildProcess.h"
#include "support/HostModule.h"
#include "support/TestMachine.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/file.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"
#include "winhost/module.h"
#include "winhost/registry.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace winhost;

using lumo::test::IsMapped;

namespace {

using AnswerFunction = int (*)();

std::string Output(const char* name) {
    return hosted::ToWindowsPath(lumo::test::BuildOutput(name));
}

int Answer(HMODULE module) {
    auto f = reinterpret_cast<AnswerFunction>(GetProcAddress(module, "LumoTestAnswer"));
    return f ? f() : -1;
}

} // namespace

TEST(Modules, AFreedModuleIsUnloadedAndItsFileCanBeReplaced) {
    const char* path = "C:\\Windows\\System32\\TESTMOD.DLL";
    ASSERT_TRUE(CopyFileA(Output("TESTMOD1.DLL").c_str(), path, FALSE));
    HMODULE first = LoadLibraryA(path);
    ASSERT_NE(first, nullptr) << GetLastError();
    EXPECT_EQ(Answer(first), 1);
    EXPECT_TRUE(IsMapped("/TESTMOD.DLL"));
    char name[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(first, name, sizeof name), 0u);
    EXPECT_STREQ(name, path);
    ASSERT_TRUE(FreeLibrary(first));
    EXPECT_FALSE(IsMapped("/TESTMOD.DLL"));
    EXPECT_EQ(GetModuleHandleA("TESTMOD.DLL"), nullptr);

    ASSERT_TRUE(CopyFileA(Output("TESTMOD2.DLL").c_str(), path, FALSE));
    HMODULE second = LoadLibraryA("c:\\windows\\system32\\testmod"); // ".DLL" is added
    ASSERT_NE(second, nullptr) << GetLastError();
    EXPECT_EQ(Answer(second), 2);
    EXPECT_TRUE(FreeLibrary(second));
    EXPECT_FALSE(IsMapped("/TESTMOD.DLL"));
}

TEST(Modules, ReferencesAreCountedAndEveryOneMustBeFreed) {
    HMODULE a = LoadLibraryA(Output("TESTMOD1.DLL").c_str());
    HMODULE b = LoadLibraryA(Output("TESTMOD1.DLL").c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    auto answer = GetProcAddress(a, "LumoTestAnswer");
    HMODULE fromAddress = nullptr;
    ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                   reinterpret_cast<LPCSTR>(answer), &fromAddress));
    EXPECT_EQ(fromAddress, a);
    HMODULE data = nullptr; // an address of data works as well
    ASSERT_TRUE(GetModuleHandleExA(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCSTR>(GetProcAddress(a, "LumoTestData")), &data));
    EXPECT_EQ(data, a);
    EXPECT_EQ(GetModuleHandleA("testmod1.dll"), a);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(IsMapped("/TESTMOD1.DLL")) << i;
        EXPECT_TRUE(FreeLibrary(a));
    }
    EXPECT_FALSE(IsMapped("/TESTMOD1.DLL"));
    EXPECT_FALSE(FreeLibrary(a));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Modules, CopiesUnderOtherNamesHaveTheirOwnSymbols) {
    ASSERT_TRUE(
        CopyFileA(Output("TESTMOD1.DLL").c_str(), "C:\\Windows\\System32\\COPY1.DLL", FALSE));
    ASSERT_TRUE(
        CopyFileA(Output("TESTMOD1.DLL").c_str(), "C:\\Windows\\System32\\COPY2.DLL", FALSE));
    HMODULE one = LoadLibraryA("COPY1.DLL"); // found in the system directory
    HMODULE two = LoadLibraryA("C:\\Windows\\System32\\COPY2.DLL");
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_NE(one, two);
    auto* dataOne = reinterpret_cast<int*>(GetProcAddress(one, "LumoTestData"));
    auto* dataTwo = reinterpret_cast<int*>(GetProcAddress(two, "LumoTestData"));
    ASSERT_NE(dataOne, nullptr);
    ASSERT_NE(dataTwo, nullptr);
    *dataOne = 99;
    EXPECT_EQ(*dataTwo, 10);
    // Only a module's own exports: not those of the libraries it uses.
    EXPECT_EQ(GetProcAddress(one, "SetLastError"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(GetProcAddress(one, "NoSuchExport"), nullptr);
    EXPECT_TRUE(FreeLibrary(one));
    EXPECT_TRUE(FreeLibrary(two));
}

TEST(Modules, LoadFailuresHaveThePlatformsErrors) {
    EXPECT_EQ(LoadLibraryA("C:\\Windows\\System32\\MISSING.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(LoadLibraryA("NOSUCHMODULE"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    std::ofstream(*hosted::ToHostPath("C:\\Windows\\System32\\TEXT.DLL")) << "not a module";
    EXPECT_EQ(LoadLibraryA("C:\\Windows\\System32\\TEXT.DLL"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
    faults::Arm("module.load", 1);
    EXPECT_EQ(LoadLibraryA(Output("TESTMOD1.DLL").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    HMODULE ok = LoadLibraryA(Output("TESTMOD1.DLL").c_str());
    EXPECT_NE(ok, nullptr);
    FreeLibrary(ok);
}

TEST(Modules, ShortAndLongNamesLoadTheSameModule) {
    const char* longPath = "C:\\Program Files\\Test Module Copy.dll";
    ASSERT_TRUE(CopyFileA(Output("TESTMOD2.DLL").c_str(), longPath, FALSE));
    char shortPath[MAX_PATH];
    ASSERT_GT(GetShortPathNameA(longPath, shortPath, sizeof shortPath), 0u);
    HMODULE byShort = LoadLibraryA(shortPath);
    ASSERT_NE(byShort, nullptr) << shortPath;
    HMODULE byLong = LoadLibraryA(longPath);
    EXPECT_EQ(byShort, byLong);
    char name[MAX_PATH];
    GetModuleFileNameA(byShort, name, sizeof name);
    EXPECT_STREQ(name, longPath);
    FreeLibrary(byShort);
    FreeLibrary(byLong);
}

TEST(Modules, TheProgramAndModuleFileNames) {
    char name[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, name, sizeof name);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(std::string(name), hosted::ToWindowsPath(lumo::test::BuildOutput("winhost_tests")));
    EXPECT_EQ(std::string(name).rfind("Z:\\", 0), 0u) << name;
    // A buffer too small gets what fits and a zero.
    char small[6];
    EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), 6u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_STREQ(small, std::string(name).substr(0, 5).c_str());
    HMODULE self = nullptr;
    ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                       GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCSTR>(&Output), &self));
    EXPECT_EQ(self, GetModuleHandleA(nullptr));
    HMODULE platform = nullptr;
    ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                       GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   reinterpret_cast<LPCSTR>(&LoadLibraryA), &platform));
    GetModuleFileNameA(platform, name, sizeof name);
    EXPECT_EQ(std::string(name), hosted::ToWindowsPath(lumo::test::BuildOutput("libwinhost.so")));
}

// The system's own modules keep the loader's contract: freed, they leave nothing behind
// (no unique symbols, exit handlers or thread-local destructors pinning them).
TEST(Modules, TheMonitorAndItsLanguageModuleReallyUnload) {
    for (const char* module : {"RUZERAR.DLL", "ZELMONL.DLL"}) {
        std::string copy = std::string("C:\\Windows\\System32\\UNLOAD_") + module;
        ASSERT_TRUE(CopyFileA(Output(module).c_str(), copy.c_str(), FALSE)) << module;
        HMODULE h = LoadLibraryA(copy.c_str());
        ASSERT_NE(h, nullptr) << module << " " << GetLastError();
        EXPECT_TRUE(IsMapped(std::string("/UNLOAD_") + module));
        EXPECT_TRUE(FreeLibrary(h));
        EXPECT_FALSE(IsMapped(std::string("/UNLOAD_") + module)) << module << " stays loaded";
        EXPECT_TRUE(DeleteFileA(copy.c_str()));
    }
    // Nothing of them is left in the platform's fork hooks (the log's lock was): a fork
    // after the unload finds only what is still there.
    EXPECT_EQ(lumo::test::RunChild([] { return 7; }), 7);
}

// --- a module's entry point: what the loader tells it (tests/support/modules) ---

namespace {

const char* const kEntryFile = "C:\\Windows\\Temp\\TESTMOD1.ENTRY";

std::vector<std::string> EntryCalls() {
    std::ifstream in(*hosted::ToHostPath(kEntryFile));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

TEST(ModuleEntries, AModuleIsAttachedAtItsFirstLoadAndDetachedAtItsLastFree) {
    DeleteFileA(kEntryFile);
    HMODULE first = LoadLibraryA(Output("TESTMOD1.DLL").c_str());
    HMODULE second = LoadLibraryA(Output("TESTMOD1.DLL").c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(EntryCalls(), std::vector<std::string>{"attach"});
    ASSERT_TRUE(FreeLibrary(second));
    EXPECT_EQ(EntryCalls(), std::vector<std::string>{"attach"});
    ASSERT_TRUE(FreeLibrary(first));
    const std::vector<std::string> freed{"attach", "detach freed", "statics destroyed"};
    EXPECT_EQ(EntryCalls(), freed);
    HMODULE again = LoadLibraryA(Output("TESTMOD1.DLL").c_str());
    EXPECT_EQ(EntryCalls().size(), 4u);
    EXPECT_EQ(EntryCalls().back(), "attach");
    FreeLibrary(again);
}

TEST(ModuleEntries, AModuleThatRefusesItsAttachIsToldOfItsUnloadAndNotLoaded) {
    const char* refuse = "C:\\Windows\\Temp\\TESTMOD1.REFUSE";
    std::ofstream(*hosted::ToHostPath(refuse)) << "no";
    EXPECT_EQ(LoadLibraryA(Output("TESTMOD1.DLL").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_DLL_INIT_FAILED);
    EXPECT_FALSE(IsMapped("/TESTMOD1.DLL"));
    EXPECT_EQ(EntryCalls(),
              (std::vector<std::string>{"attach", "detach freed", "statics destroyed"}));
    DeleteFileA(refuse);
}

// Real processes that end with the module loaded: returning from main, or exit() from
// another thread while the main thread waits. The module is told at the very end, its
// statics are left as they are (threads of the module may still use them), and the
// platform still serves it then (its system directory, module names, file listings,
// registry, debugger output and files).
TEST(ModuleEntries, AModuleLoadedAtTheEndOfTheProcessIsToldAndThePlatformStillServes) {
    winhost::hosted::MachineConfig config;
    config.os = "98"; // a system directory of its own, answered from the systems' table
    lumo::test::ConfigureMachine(config);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\LumoTest\\Entry", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD answer = 42;
    RegSetValueExA(key, "Answer", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&answer),
                   sizeof answer);
    RegCloseKey(key);
    std::string module = Output("TESTMOD1.DLL");
    std::string atTheEnd = "detach at the end C:\\Windows\\System " + module + " 1 42";
    struct Case {
        std::vector<std::string> steps;
        std::vector<std::string> calls;
    } cases[] = {
        {{"load"}, {"attach", atTheEnd}},
        {{"load", "exit-from-thread"}, {"attach", atTheEnd}},
        {{"load", "pin", "free"}, {"attach", atTheEnd}}, // a pinned module stays to the end
        {{"load", "free"}, {"attach", "detach freed", "statics destroyed"}},
    };
    for (const Case& c : cases) {
        DeleteFileA(kEntryFile);
        std::vector<std::string> args{"module", module};
        args.insert(args.end(), c.steps.begin(), c.steps.end());
        lumo::test::ProgramResult r = lumo::test::RunProgram("lumo-test-child", args);
        EXPECT_EQ(r.exitCode, 0) << c.steps.back() << r.err;
        EXPECT_EQ(r.err, "") << c.steps.back();
        EXPECT_EQ(EntryCalls(), c.calls) << c.steps.back();
    }
}

// Nothing of the platform's library or of a module is destroyed by the program's exit
// handlers (none of their statics has one): the library serves every module's unload
// hook and every thread to the very end, whatever order the exit handlers run in, and
// a module's statics are its own to destroy when it is freed.
TEST(ModuleEntries, NeitherThePlatformsLibraryNorAModuleLeavesAnExitHandler) {
    lumo::test::ProgramResult r = lumo::test::RunProgram(
        "lumo-test-child", {"module", Output("TESTMOD1.DLL"), "load", "exit-handlers"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("lumo-test-child"), std::string::npos) << r.out; // the program's own
    EXPECT_EQ(r.out.find("libwinhost"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("TESTMOD1.DLL"), std::string::npos) << r.out;
}
