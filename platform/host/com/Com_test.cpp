// The COM subset: apartments, BSTR texts, class and program identifiers, the classes
// each system has, the elevation moniker and the thread's error information.
#include "support/ChildProcess.h"
#include "support/TestMachine.h"
#include "winhost/com.h"
#include "winhost/faults.h"
#include "winhost/firewall.h"
#include "winhost/hosted.h"
#include "winhost/window.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>

using namespace winhost;

namespace {

void UseSystem(const char* os, bool consent = true) {
    hosted::MachineConfig config;
    config.os = os;
    config.elevationConsent = consent;
    lumo::test::ConfigureMachine(config);
}

// Runs body in a child on a machine of the given system; the child's exit code is
// body's (0 for success).
int OnSystem(const char* os, const std::function<int()>& body) {
    return lumo::test::RunChild([&] {
        UseSystem(os);
        return body();
    });
}

// An apartment for the scope of a test.
struct Apartment {
    Apartment() { EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK); }
    ~Apartment() { CoUninitialize(); }
};

HRESULT MakeManager(INetFwMgr** manager) {
    return CoCreateInstance(CLSID_NetFwMgr, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwMgr,
                            reinterpret_cast<void**>(manager));
}

BIND_OPTS3 ElevationOptions() {
    BIND_OPTS3 options{};
    options.cbStruct = sizeof options;
    options.dwClassContext = CLSCTX_LOCAL_SERVER;
    options.hwnd = GetDesktopWindow();
    return options;
}

const char16_t kElevatedPolicy[] =
    u"Elevation:Administrator!new:{E2B3C97F-6AE1-41AC-817A-F6F92166D7DD}";

} // namespace

TEST(ComApartment, EntriesOfOneKindCountAndTheOtherKindIsRefused) {
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    int dummy = 0;
    EXPECT_EQ(CoInitializeEx(&dummy, COINIT_APARTMENTTHREADED), E_INVALIDARG);
    // Each apartment belongs to its thread.
    std::thread([] {
        INetFwMgr* manager = nullptr;
        EXPECT_EQ(MakeManager(&manager), CO_E_NOTINITIALIZED);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    }).join();

    INetFwMgr* manager = nullptr;
    CoUninitialize(); // two entries: still inside
    ASSERT_EQ(MakeManager(&manager), S_OK);
    manager->Release();
    CoUninitialize();
    EXPECT_EQ(MakeManager(&manager), CO_E_NOTINITIALIZED);
    EXPECT_EQ(manager, nullptr);
    CoUninitialize(); // without an apartment: nothing happens
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK) << "a new kind after the end";
    CoUninitialize();

    faults::Arm("com.init", 1);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), E_OUTOFMEMORY);
    EXPECT_EQ(MakeManager(&manager), CO_E_NOTINITIALIZED) << "a failed entry counts nothing";
}

TEST(ComText, BstrKeepsItsLengthAndAZero) {
    BSTR text = SysAllocString(u"VELK LUMO Port");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringLen(text), 14u);
    EXPECT_EQ(text[14], 0);
    DWORD bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<BYTE*>(text) - 4, 4);
    EXPECT_EQ(bytes, 28u) << "the byte count sits before the text";
    SysFreeString(text);

    BSTR withZero = SysAllocStringLen(u"a\0b", 3);
    EXPECT_EQ(SysStringLen(withZero), 3u);
    SysFreeString(withZero);
    BSTR empty = SysAllocString(u"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    SysFreeString(empty);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(ComText, GuidsAsBracedText) {
    OLECHAR text[39];
    EXPECT_EQ(StringFromGUID2(CLSID_NetFwPolicy2, text, 39), 39);
    EXPECT_EQ(std::u16string(text), u"{E2B3C97F-6AE1-41AC-817A-F6F92166D7DD}");
    EXPECT_EQ(StringFromGUID2(IID_IUnknown, text, 39), 39);
    EXPECT_EQ(std::u16string(text), u"{00000000-0000-0000-C000-000000000046}");
    EXPECT_EQ(StringFromGUID2(CLSID_NetFwPolicy2, text, 38), 0);
}

// Which classes each system has: the manager and opened ports wherever there is a
// firewall, the Vista policy and rule from Vista on, the elevation moniker likewise.
TEST(ComClasses, EachSystemHasItsFirewallsClasses) {
    struct Case {
        const char* os;
        HRESULT manager;
        HRESULT policy2;
        HRESULT ruleProgId;
        HRESULT elevation;
    } cases[] = {
        {"nt4", REGDB_E_CLASSNOTREG, REGDB_E_CLASSNOTREG, CO_E_CLASSSTRING, MK_E_SYNTAX},
        {"2000", REGDB_E_CLASSNOTREG, REGDB_E_CLASSNOTREG, CO_E_CLASSSTRING, MK_E_SYNTAX},
        {"xp", REGDB_E_CLASSNOTREG, REGDB_E_CLASSNOTREG, CO_E_CLASSSTRING, MK_E_SYNTAX},
        {"xp-sp2", S_OK, REGDB_E_CLASSNOTREG, CO_E_CLASSSTRING, MK_E_SYNTAX},
        {"2003-sp1", S_OK, REGDB_E_CLASSNOTREG, CO_E_CLASSSTRING, MK_E_SYNTAX},
        {"vista", S_OK, S_OK, S_OK, S_OK},
        {"win7", S_OK, S_OK, S_OK, S_OK},
        {"win10", S_OK, S_OK, S_OK, S_OK},
        {"98", REGDB_E_CLASSNOTREG, REGDB_E_CLASSNOTREG, CO_E_CLASSSTRING, MK_E_SYNTAX},
        {"me", REGDB_E_CLASSNOTREG, REGDB_E_CLASSNOTREG, CO_E_CLASSSTRING, MK_E_SYNTAX},
    };
    for (const Case& c : cases) {
        int result = OnSystem(c.os, [&] {
            Apartment apartment;
            int wrong = 0;
            INetFwMgr* manager = nullptr;
            wrong |= (MakeManager(&manager) != c.manager) << 0;
            if (manager)
                manager->Release();
            INetFwPolicy2* policy = nullptr;
            wrong |= (CoCreateInstance(CLSID_NetFwPolicy2, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_INetFwPolicy2,
                                       reinterpret_cast<void**>(&policy)) != c.policy2)
                     << 1;
            if (policy)
                policy->Release();
            CLSID rule{};
            HRESULT fromProgId = CLSIDFromProgID(u"hnetcfg.fwrule", &rule);
            wrong |= (fromProgId != c.ruleProgId) << 2;
            wrong |= (SUCCEEDED(fromProgId) && !(rule == CLSID_NetFwRule)) << 3;
            BIND_OPTS3 options = ElevationOptions();
            wrong |= (CoGetObject(kElevatedPolicy, &options, IID_INetFwPolicy2,
                                  reinterpret_cast<void**>(&policy)) != c.elevation)
                     << 4;
            if (policy)
                policy->Release();
            return wrong;
        });
        EXPECT_EQ(result, 0) << c.os << ": bits of the wrong answers";
    }
}

TEST(ComClasses, CreationRefusesOtherContextsAggregationAndUnknownInterfaces) {
    Apartment apartment; // a new machine is XP SP2
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(
        CoCreateInstance(CLSID_NetFwMgr, nullptr, CLSCTX_LOCAL_SERVER, IID_INetFwMgr, &object),
        REGDB_E_CLASSNOTREG);
    EXPECT_EQ(object, nullptr);
    INetFwMgr* manager = nullptr;
    ASSERT_EQ(MakeManager(&manager), S_OK);
    EXPECT_EQ(
        CoCreateInstance(CLSID_NetFwMgr, manager, CLSCTX_INPROC_SERVER, IID_INetFwMgr, &object),
        CLASS_E_NOAGGREGATION);
    EXPECT_EQ(CoCreateInstance(CLSID_NetFwMgr, nullptr, CLSCTX_ALL, IID_INetFwPolicy, &object),
              E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(CoCreateInstance(CLSID_NetFwMgr, nullptr, CLSCTX_ALL, IID_INetFwMgr, nullptr),
              E_POINTER);

    // References: each query adds one, each release takes one.
    IUnknown* unknown = nullptr;
    ASSERT_EQ(manager->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(static_cast<void*>(unknown), static_cast<void*>(manager));
    EXPECT_EQ(manager->AddRef(), 3u);
    EXPECT_EQ(manager->Release(), 2u);
    EXPECT_EQ(unknown->Release(), 1u);
    EXPECT_EQ(manager->QueryInterface(IID_INetFwRules, &object), E_NOINTERFACE);
    EXPECT_EQ(manager->Release(), 0u);

    faults::Arm("com.create", 1, faults::Mode::Once, 0x80070005);
    EXPECT_EQ(MakeManager(&manager), E_ACCESSDENIED);
    faults::Arm("com.create", 1, faults::Mode::Once, ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(MakeManager(&manager), HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY));
    ASSERT_EQ(MakeManager(&manager), S_OK);
    manager->Release();
}

TEST(ComElevation, TheMonikerNeedsItsOptionsAnElevatableClassAndConsent) {
    UseSystem("vista", false);
    Apartment apartment;
    INetFwPolicy2* policy = nullptr;
    void** out = reinterpret_cast<void**>(&policy);
    BIND_OPTS3 options = ElevationOptions();
    // The user refuses the prompt.
    EXPECT_EQ(CoGetObject(kElevatedPolicy, &options, IID_INetFwPolicy2, out),
              HRESULT_FROM_WIN32(ERROR_CANCELLED));
    EXPECT_EQ(static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_CANCELLED)), 0x800704C7u);
    EXPECT_EQ(policy, nullptr);

    BIND_OPTS plain{sizeof(BIND_OPTS), 0, 0, 0};
    EXPECT_EQ(CoGetObject(kElevatedPolicy, &plain, IID_INetFwPolicy2, out), E_INVALIDARG);
    EXPECT_EQ(CoGetObject(kElevatedPolicy, nullptr, IID_INetFwPolicy2, out), E_INVALIDARG);
    BIND_OPTS3 inProcess = ElevationOptions();
    inProcess.dwClassContext = CLSCTX_INPROC_SERVER;
    EXPECT_EQ(CoGetObject(kElevatedPolicy, &inProcess, IID_INetFwPolicy2, out), E_INVALIDARG);
    EXPECT_EQ(CoGetObject(u"Elevation:Administrator!new:{304CE942-6E39-40D8-943A-B913C40C9CD4}",
                          &options, IID_INetFwMgr, out),
              CO_E_ELEVATION_DISABLED);
    EXPECT_EQ(CoGetObject(u"Elevation:Administrator!new:{00000000-0000-0000-0000-000000000001}",
                          &options, IID_IUnknown, out),
              REGDB_E_CLASSNOTREG);
    for (const char16_t* name : {u"Elevation:Highest!new:{E2B3C97F-6AE1-41AC-817A-F6F92166D7DD}",
                                 u"Elevation:Administrator!new:E2B3C97F", u"new:{}", u""})
        EXPECT_EQ(CoGetObject(name, &options, IID_INetFwPolicy2, out), MK_E_SYNTAX);
}

TEST(ComElevation, WithConsentTheMonikerGivesThePolicy) {
    UseSystem("vista", true);
    Apartment apartment;
    INetFwPolicy2* policy = nullptr;
    BIND_OPTS3 options = ElevationOptions();
    // The moniker's words and the class identifier are read without regard to case.
    ASSERT_EQ(CoGetObject(u"elevation:administrator!NEW:{e2b3c97f-6ae1-41ac-817a-f6f92166d7dd}",
                          &options, IID_INetFwPolicy2, reinterpret_cast<void**>(&policy)),
              S_OK);
    ASSERT_NE(policy, nullptr);
    LONG profiles = 0;
    EXPECT_EQ(policy->get_CurrentProfileTypes(&profiles), S_OK);
    EXPECT_EQ(profiles, NET_FW_PROFILE2_PRIVATE);
    policy->Release();
}

TEST(ComErrorInfo, TakenOnceAndAbsentOtherwise) {
    IErrorInfo* info = reinterpret_cast<IErrorInfo*>(1);
    EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(GetErrorInfo(1, &info), E_INVALIDARG);
    EXPECT_EQ(GetErrorInfo(0, nullptr), E_POINTER);
}

TEST(ComMessages, StatusesHaveTheSystemsTexts) {
    EXPECT_EQ(SystemMessage(0x80040154), "Class not registered\r\n");
    EXPECT_EQ(SystemMessage(0x80004001), "Not implemented\r\n");
    EXPECT_EQ(SystemMessage(0x800704C7), "The operation was canceled by the user.\r\n");
    EXPECT_EQ(SystemMessage(0x80070005), "Access is denied.\r\n");
    EXPECT_EQ(SystemMessage(0x80040201), "") << "an IDispatch code has no system text";
    EXPECT_EQ(SystemMessage(0x80050005), "") << "only facility 7 carries a Win32 error";
    EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), E_ACCESSDENIED);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_OUTOFMEMORY), E_OUTOFMEMORY);
}
