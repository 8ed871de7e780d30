// The spooler's client functions: the answer of a machine whose spooler does not run, the
// spooler's sizing and record layout, the checks of arguments and handles, and the
// records that carry what the spooler knows.
#include "support/SpoolerStandIn.h"
#include "winhost/errors.h"
#include "winhost/lasterror.h"
#include "winhost/spooler.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace winhost;
using lumo::test::SpoolerStandIn;

// The records are laid out for 64-bit pointers, as the spooler's are.
static_assert(sizeof(PORT_INFO_1A) == 8);
static_assert(sizeof(MONITOR_INFO_1A) == 8);
static_assert(sizeof(MONITOR_INFO_2A) == 24);
static_assert(sizeof(PRINTER_INFO_1A) == 32);
static_assert(offsetof(PRINTER_INFO_1A, pDescription) == 8);
static_assert(sizeof(PRINTER_INFO_2A) == 136);
static_assert(offsetof(PRINTER_INFO_2A, pPortName) == 24);
static_assert(offsetof(PRINTER_INFO_2A, Attributes) == 104);
static_assert(offsetof(PRINTER_INFO_2A, Status) == 124);
static_assert(sizeof(JOB_INFO_1A) == 96);
static_assert(offsetof(JOB_INFO_1A, pPrinterName) == 8);
static_assert(offsetof(JOB_INFO_1A, Status) == 56);
static_assert(offsetof(JOB_INFO_1A, Submitted) == 76);
static_assert(sizeof(PRINTER_DEFAULTSA) == 24);

namespace {

// A call and its outcome: FALSE and its last error, or TRUE.
DWORD Outcome(BOOL result) {
    return result ? ERROR_SUCCESS : GetLastError();
}

std::vector<BYTE> Buffer(DWORD size) {
    return std::vector<BYTE>(size, 0xCC);
}

HANDLE Open(const char* name, DWORD access = PRINTER_ALL_ACCESS) {
    PRINTER_DEFAULTSA defaults{nullptr, nullptr, access};
    HANDLE handle = nullptr;
    EXPECT_TRUE(OpenPrinterA(name, &handle, &defaults)) << name << " " << GetLastError();
    return handle;
}

} // namespace

TEST(SpoolerClient, AStoppedSpoolerIsAServerThatIsUnavailable) {
    DWORD needed = 0, returned = 0;
    HANDLE handle = reinterpret_cast<HANDLE>(1);
    MONITOR_INFO_2A monitor{const_cast<LPSTR>("VELK LUMO Port"), nullptr,
                            const_cast<LPSTR>("RUZERAR.DLL")};
    PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    const std::vector<std::pair<const char*, std::function<BOOL()>>> calls = {
        {"EnumMonitorsA",
         [&] { return EnumMonitorsA(nullptr, 1, nullptr, 0, &needed, &returned); }},
        {"EnumPortsA", [&] { return EnumPortsA(nullptr, 1, nullptr, 0, &needed, &returned); }},
        {"EnumPrintersA",
         [&] {
             return EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 1, nullptr, 0, &needed, &returned);
         }},
        {"OpenPrinterA", [&] { return OpenPrinterA("VELK", &handle, &defaults); }},
        {"AddMonitorA", [&] { return AddMonitorA(nullptr, 2, reinterpret_cast<BYTE*>(&monitor)); }},
        {"DeleteMonitorA", [&] { return DeleteMonitorA(nullptr, nullptr, "VELK LUMO Port"); }},
    };
    for (auto& [name, call] : calls) {
        SetLastError(0);
        EXPECT_EQ(Outcome(call()), RPC_S_SERVER_UNAVAILABLE) << name;
    }
    EXPECT_EQ(handle, nullptr) << "a failed open gives no handle";
    // No handle can exist while there is no spooler.
    HANDLE bogus = reinterpret_cast<HANDLE>(0x1234);
    DWORD status = 0;
    EXPECT_EQ(Outcome(ClosePrinter(bogus)), ERROR_INVALID_HANDLE);
    EXPECT_EQ(Outcome(GetPrinterA(bogus, 2, nullptr, 0, &needed)), ERROR_INVALID_HANDLE);
    EXPECT_EQ(Outcome(SetJobA(bogus, 1, 0, nullptr, JOB_CONTROL_CANCEL)), ERROR_INVALID_HANDLE);
    EXPECT_EQ(Outcome(XcvDataW(bogus, u"MonitorUI", nullptr, 0, nullptr, 0, &needed, &status)),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(Outcome(ClosePrinter(nullptr)), ERROR_INVALID_HANDLE);
}

// Every buffer size from none to the needed one: too small fails with the size needed,
// the needed size takes records from the start and texts from the end.
TEST(SpoolerClient, ListsFollowTheSpoolersSizingAndLayout) {
    SpoolerStandIn spooler;
    spooler.SetPorts({"LPT1:", "COM1:", "VELK1", "192_168_0_10."});
    DWORD needed = 0, returned = 7;
    ASSERT_FALSE(EnumPortsA(nullptr, 1, nullptr, 0, &needed, &returned));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(returned, 0u);
    const DWORD expected = 4 * sizeof(PORT_INFO_1A) + 6 + 6 + 6 + 14;
    ASSERT_EQ(needed, expected);
    for (DWORD size = 1; size < expected; ++size) {
        std::vector<BYTE> buffer = Buffer(size);
        DWORD n = 0, r = 7;
        EXPECT_EQ(Outcome(EnumPortsA(nullptr, 1, buffer.data(), size, &n, &r)),
                  ERROR_INSUFFICIENT_BUFFER)
            << size;
        EXPECT_EQ(n, expected);
        EXPECT_EQ(r, 0u);
        EXPECT_EQ(buffer, Buffer(size)) << "a buffer too small is left alone";
    }
    for (DWORD size : {expected, expected + 40}) {
        std::vector<BYTE> buffer = Buffer(size);
        DWORD n = 0, r = 0;
        ASSERT_TRUE(EnumPortsA(nullptr, 1, buffer.data(), size, &n, &r)) << GetLastError();
        EXPECT_EQ(n, expected);
        ASSERT_EQ(r, 4u);
        auto* ports = reinterpret_cast<PORT_INFO_1A*>(buffer.data());
        std::vector<std::string> names;
        for (DWORD i = 0; i < r; ++i) {
            auto* text = reinterpret_cast<BYTE*>(ports[i].pName);
            EXPECT_GE(text, buffer.data() + 4 * sizeof(PORT_INFO_1A));
            EXPECT_LT(text, buffer.data() + size);
            names.push_back(ports[i].pName);
        }
        EXPECT_EQ(names, (std::vector<std::string>{"LPT1:", "COM1:", "VELK1", "192_168_0_10."}));
        // The texts end at the buffer's end.
        EXPECT_EQ(reinterpret_cast<BYTE*>(ports[0].pName) + 6, buffer.data() + size);
    }
}

TEST(SpoolerClient, ArgumentsAreCheckedBeforeTheSpoolerIsAsked) {
    SpoolerStandIn spooler;
    DWORD needed = 0, returned = 0;
    BYTE buffer[64];
    EXPECT_EQ(Outcome(EnumPortsA(nullptr, 1, nullptr, 0, nullptr, &returned)),
              RPC_X_NULL_REF_POINTER);
    EXPECT_EQ(Outcome(EnumPortsA(nullptr, 1, nullptr, 0, &needed, nullptr)),
              RPC_X_NULL_REF_POINTER);
    EXPECT_EQ(Outcome(EnumPortsA(nullptr, 1, nullptr, 10, &needed, &returned)),
              ERROR_INVALID_USER_BUFFER);
    EXPECT_EQ(Outcome(EnumPortsA(nullptr, 2, buffer, sizeof buffer, &needed, &returned)),
              ERROR_INVALID_LEVEL);
    EXPECT_EQ(Outcome(EnumMonitorsA(nullptr, 3, buffer, sizeof buffer, &needed, &returned)),
              ERROR_INVALID_LEVEL);
    EXPECT_EQ(Outcome(EnumPortsA("\\\\ELSEWHERE", 1, buffer, sizeof buffer, &needed, &returned)),
              RPC_S_SERVER_UNAVAILABLE);
    EXPECT_EQ(Outcome(EnumPortsA("\\\\lumohost", 1, buffer, sizeof buffer, &needed, &returned)),
              ERROR_SUCCESS)
        << "this computer by its name is the local server";
    EXPECT_EQ(Outcome(AddMonitorA(nullptr, 1, buffer)), ERROR_INVALID_LEVEL);
    EXPECT_EQ(Outcome(AddMonitorA(nullptr, 2, nullptr)), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Outcome(DeleteMonitorA(nullptr, nullptr, nullptr)), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Outcome(OpenPrinterA("x", nullptr, nullptr)), ERROR_INVALID_PARAMETER);
    // Only the checks that pass reach the spooler.
    EXPECT_EQ(spooler.Calls(), (std::vector<std::string>{"EnumPorts"}));
}

TEST(SpoolerClient, NoPrintersIsAnEmptyListAtOnce) {
    SpoolerStandIn spooler;
    DWORD needed = 5, returned = 5;
    EXPECT_TRUE(EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 1, nullptr, 0, &needed, &returned));
    EXPECT_EQ(needed, 0u);
    EXPECT_EQ(returned, 0u);
}

TEST(SpoolerClient, PrintersJobsAndMonitorsThroughTheirRecords) {
    SpoolerStandIn spooler;
    SpoolerStandIn::SpoolerPrinter velk;
    velk.name = "VELK Printer";
    velk.portName = "VELK1,LPT1:";
    velk.driverName = "VELK LUMO Driver";
    spooler.AddPrinter(velk);
    lumo::test::SpoolerStandIn::SpoolerJob job;
    job.id = 7;
    job.printerName = "VELK Printer";
    job.document = "letter.txt";
    job.status = JOB_STATUS_PRINTING;
    spooler.AddJob(job);

    HANDLE printer = Open("VELK Printer");
    ASSERT_NE(printer, nullptr);
    DWORD needed = 0;
    EXPECT_EQ(Outcome(GetPrinterA(printer, 2, nullptr, 0, &needed)), ERROR_INSUFFICIENT_BUFFER);
    std::vector<BYTE> buffer(needed);
    ASSERT_TRUE(GetPrinterA(printer, 2, buffer.data(), needed, &needed));
    auto* info = reinterpret_cast<PRINTER_INFO_2A*>(buffer.data());
    EXPECT_STREQ(info->pPrinterName, "VELK Printer");
    EXPECT_STREQ(info->pPortName, "VELK1,LPT1:");
    EXPECT_STREQ(info->pDriverName, "VELK LUMO Driver");
    EXPECT_EQ(info->pServerName, nullptr);

    // The status stands in the place of the record pointer.
    ASSERT_TRUE(SetPrinterA(printer, 0, reinterpret_cast<LPBYTE>(uintptr_t{PRINTER_STATUS_OFFLINE}),
                            PRINTER_CONTROL_SET_STATUS));
    EXPECT_EQ(spooler.Printer("VELK Printer").status, PRINTER_STATUS_OFFLINE);
    EXPECT_EQ(Outcome(SetPrinterA(printer, 2, nullptr, 0)), ERROR_INVALID_LEVEL);
    EXPECT_EQ(Outcome(SetPrinterA(printer, 0, nullptr, 9)), ERROR_INVALID_PRINTER_COMMAND);

    // A job's status text is a pointer that may be null, both ways.
    ASSERT_EQ(Outcome(GetJobA(printer, 7, 1, nullptr, 0, &needed)), ERROR_INSUFFICIENT_BUFFER);
    std::vector<BYTE> jobBuffer(needed);
    ASSERT_TRUE(GetJobA(printer, 7, 1, jobBuffer.data(), needed, &needed));
    auto* record = reinterpret_cast<JOB_INFO_1A*>(jobBuffer.data());
    EXPECT_EQ(record->JobId, 7u);
    EXPECT_STREQ(record->pDocument, "letter.txt");
    EXPECT_EQ(record->pStatus, nullptr);
    EXPECT_EQ(record->Status, JOB_STATUS_PRINTING);
    record->pStatus = const_cast<LPSTR>("Paper jam");
    record->Status = JOB_STATUS_ERROR;
    ASSERT_TRUE(SetJobA(printer, 7, 1, jobBuffer.data(), 0));
    EXPECT_EQ(spooler.Job("VELK Printer", 7).statusText, "Paper jam");
    EXPECT_EQ(Outcome(GetJobA(printer, 8, 1, jobBuffer.data(), needed, &needed)),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Outcome(GetJobA(printer, 7, 2, nullptr, 0, &needed)), ERROR_INVALID_LEVEL);
    ASSERT_TRUE(SetJobA(printer, 7, 0, nullptr, JOB_CONTROL_SENT_TO_PRINTER));

    ASSERT_TRUE(ClosePrinter(printer));
    EXPECT_EQ(Outcome(ClosePrinter(printer)), ERROR_INVALID_HANDLE) << "closed once";
    EXPECT_EQ(spooler.OpenHandles(), 0u);

    MONITOR_INFO_2A monitor{const_cast<LPSTR>("VELK LUMO Port"), nullptr,
                            const_cast<LPSTR>("RUZERAR.DLL")};
    ASSERT_TRUE(AddMonitorA(nullptr, 2, reinterpret_cast<BYTE*>(&monitor)));
    DWORD returned = 0;
    EnumMonitorsA(nullptr, 2, nullptr, 0, &needed, &returned);
    std::vector<BYTE> monitors(needed);
    ASSERT_TRUE(EnumMonitorsA(nullptr, 2, monitors.data(), needed, &needed, &returned));
    ASSERT_EQ(returned, 1u);
    auto* m = reinterpret_cast<MONITOR_INFO_2A*>(monitors.data());
    EXPECT_STREQ(m->pName, "VELK LUMO Port");
    EXPECT_STREQ(m->pDLLName, "RUZERAR.DLL");
    EXPECT_EQ(Outcome(AddMonitorA(nullptr, 2, reinterpret_cast<BYTE*>(&monitor))),
              ERROR_PRINT_MONITOR_ALREADY_INSTALLED);
    ASSERT_TRUE(DeleteMonitorA(nullptr, nullptr, "VELK LUMO Port"));
    EXPECT_EQ(Outcome(DeleteMonitorA(nullptr, nullptr, "VELK LUMO Port")),
              ERROR_UNKNOWN_PRINT_MONITOR);
}

TEST(SpoolerClient, HandlesOfAServiceNoLongerReachedAreInvalid) {
    HANDLE handle = nullptr;
    {
        SpoolerStandIn spooler;
        spooler.AddPrinter("P", "LPT1:");
        handle = Open("P");
        DWORD needed = 0, status = 0;
        EXPECT_EQ(Outcome(XcvDataW(handle, u"MonitorUI", nullptr, 0, nullptr, 0, nullptr, &status)),
                  RPC_X_NULL_REF_POINTER);
        EXPECT_TRUE(XcvDataW(handle, u"MonitorUI", nullptr, 0, nullptr, 0, &needed, &status));
        EXPECT_EQ(status, static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    }
    SpoolerStandIn other;
    DWORD needed = 0;
    EXPECT_EQ(Outcome(GetPrinterA(handle, 2, nullptr, 0, &needed)), ERROR_INVALID_HANDLE);
    EXPECT_EQ(Outcome(ClosePrinter(handle)), ERROR_INVALID_HANDLE);
}

TEST(SpoolerClient, ThreadsOpenListAndCloseAtOnce) {
    SpoolerStandIn spooler;
    spooler.AddPrinter("P1", "VELK1");
    spooler.AddPrinter("P2", "VELK2");
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
                HANDLE handle = nullptr;
                DWORD needed = 0, returned = 0;
                BYTE buffer[256];
                if (!OpenPrinterA(t % 2 ? "P1" : "P2", &handle, &defaults) ||
                    GetPrinterA(handle, 2, nullptr, 0, &needed) ||
                    GetLastError() != ERROR_INSUFFICIENT_BUFFER ||
                    !EnumPortsA(nullptr, 1, buffer, sizeof buffer, &needed, &returned) ||
                    returned != 2 || !ClosePrinter(handle))
                    ++failures;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(spooler.OpenHandles(), 0u);
}
