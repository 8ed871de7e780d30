// Spooler against a stand-in spooler with canned answers: whether it runs, the lists and
// their failure texts, the ports printers use, monitors, and the job and status
// operations with their second, administrative open.
#include "foundation/Reg.h"
#include "foundation/RegPath.h"
#include "printers/RegistryRoots.h"
#include "printers/Spooler.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/SpoolerStandIn.h"
#include "support/TestMachine.h"
#include "winhost/errors.h"
#include "winhost/lasterror.h"
#include "winhost/spooler.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using lumo::test::LogCapture;
using lumo::test::SpoolerStandIn;
using PmDll::Pm::RegistryRoots;
using PmDll::Pm::Spooler;
using Zorvik::System::Reg;
using Zorvik::System::RegPath;
using Strings = std::vector<std::string>;

namespace {

void SetPort(const std::string& printer, const std::string& port) {
    Reg(RegPath(std::string(RegistryRoots::kPrintersRoot) + "\\" + printer)).SetStr("Port", port);
}

SpoolerStandIn::SpoolerJob Job(const char* printer, DWORD id, DWORD status) {
    SpoolerStandIn::SpoolerJob job;
    job.id = id;
    job.printerName = printer;
    job.document = "page.prn";
    job.status = status;
    return job;
}

// Runs body in a child on a machine of the given system.
int OnSystem(const char* os, const std::function<int()>& body) {
    return lumo::test::RunChild([&] {
        winhost::hosted::MachineConfig config;
        config.os = os;
        lumo::test::ConfigureMachine(config);
        return body();
    });
}

} // namespace

TEST(Spooler, UsedPortsAreThePrintersPortListsWithoutEmptyPieces) {
    SetPort("VELK Printer", "LPT1:;;VELK1;");
    SetPort("Copier, upstairs", "VELK2");
    SetPort("Plain", "COM1:");
    Reg(RegPath(std::string(RegistryRoots::kPrintersRoot) + "\\No Port")).SetDWORD("Attributes", 0);
    LogCapture capture;
    Strings ports{"given"};
    Spooler::EnumUsedPrinterPorts(ports);
    EXPECT_EQ(ports, (Strings{"given", "COM1:", "LPT1:", "VELK1"})) << capture.Dump();
    EXPECT_TRUE(capture.Contains(":T:Spooler::EnumUsedPrinterPorts - Printer 'VELK Printer', "
                                 "ports 'LPT1:;;VELK1;'"));
    EXPECT_TRUE(capture.Contains(":T:Spooler::EnumUsedPrinterPorts - Printer name Copier, "
                                 "upstairs contains illegal ',' char"));
    EXPECT_TRUE(capture.Contains(":T:Spooler::EnumRegistryPrinters - PrintersRegPath "
                                 "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\"
                                 "Printers"));
}

TEST(Spooler, TheRegistryRootsCanBeReplacedForTheWholeModule) {
    EXPECT_EQ(Spooler::GetMonitorKeyPath("VELK LUMO Port"),
              "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\VELK LUMO "
              "Port");
    SetPort("Default", "LPT1:");
    RegistryRoots::Set(RegistryRoots::kTcpMonitorsRoot, RegistryRoots::kTcpPrintersRoot);
    EXPECT_EQ(Spooler::GetMonitorKeyPath("VELK LUMO Port"),
              "HKEY_LOCAL_MACHINE\\SOFTWARE\\Dorsa\\LUMO Print Monitor\\Monitors\\VELK LUMO Port");
    EXPECT_EQ(Spooler::GetPrinterKeyPath("P"),
              "HKEY_LOCAL_MACHINE\\SOFTWARE\\Dorsa\\LUMO Print Monitor\\Printers\\P");
    Spooler::SetPrinterPortInRegistry("Variant", "IP_10.0.0.1");
    Strings ports;
    Spooler::EnumUsedPrinterPorts(ports);
    EXPECT_EQ(ports, (Strings{"IP_10.0.0.1"}));
    EXPECT_EQ(Spooler::GetPrinterPortFromRegistry("Default"), "");
    RegistryRoots::Set(RegistryRoots::kMonitorsRoot, RegistryRoots::kPrintersRoot);
    EXPECT_EQ(Spooler::GetPrinterPortFromRegistry("Default"), "LPT1:");
}

TEST(Spooler, IsRunningUnlessTheSpoolerCannotBeReached) {
    {
        LogCapture capture;
        EXPECT_FALSE(Spooler::IsRunning()) << "the machine's spooler does not run yet";
        EXPECT_TRUE(capture.Contains(":T:Spooler::IsRunning - Spooler is not running"));
    }
    struct Case {
        DWORD stopped; // every call fails so
        DWORD refusal; // the probe alone fails so
        bool running;
    } cases[] = {
        {ERROR_SUCCESS, ERROR_SUCCESS, true},
        {RPC_S_SERVER_UNAVAILABLE, ERROR_SUCCESS, false},
        {ERROR_NOT_SUPPORTED, ERROR_SUCCESS, false},
        {ERROR_SUCCESS, ERROR_ACCESS_DENIED, true},
        {ERROR_SUCCESS, RPC_S_CALL_FAILED, true},
    };
    for (const Case& c : cases) {
        SpoolerStandIn spooler;
        spooler.SetMonitors({{"Local Port", "", "localspl.dll"}});
        if (c.stopped)
            spooler.Stop(c.stopped);
        if (c.refusal)
            spooler.Refuse("EnumMonitors", c.refusal);
        EXPECT_EQ(Spooler::IsRunning(), c.running) << c.stopped << " " << c.refusal;
    }
}

TEST(Spooler, ListsAppendNamesAndReportFailures) {
    SpoolerStandIn spooler;
    LogCapture capture;
    Strings printers{"kept"};
    Spooler::EnumSpoolerPrinters(printers);
    EXPECT_EQ(printers, (Strings{"kept"})) << "no printers: nothing added";
    EXPECT_FALSE(capture.Contains(":E:")) << capture.Dump();

    spooler.AddPrinter("VELK Printer", "VELK1");
    spooler.AddPrinter("Office", "LPT1:");
    spooler.SetMonitors(
        {{"Local Port", "", "localspl.dll"}, {"VELK LUMO Port", "", "RUZERAR.DLL"}});
    Spooler::EnumSpoolerPrinters(printers);
    EXPECT_EQ(printers, (Strings{"kept", "VELK Printer", "Office"}));
    Strings monitors, ports;
    Spooler::EnumMonitors(monitors);
    EXPECT_EQ(monitors, (Strings{"Local Port", "VELK LUMO Port"}));
    Spooler::EnumSpoolerPrinterPorts(ports);
    EXPECT_EQ(ports, (Strings{"VELK1", "LPT1:"}));
    EXPECT_TRUE(capture.Contains(":T:Spooler::EnumSpoolerPrinterPorts - Port VELK1"));
    EXPECT_TRUE(capture.Contains(":T:Spooler::EnumSpoolerPrinterPorts - Port LPT1:"));
    // Each listing asks twice: for the size, then for the records.
    EXPECT_EQ(spooler.Calls().size(), 7u);

    capture.Clear();
    spooler.Stop();
    printers.clear();
    Spooler::EnumSpoolerPrinters(printers);
    Spooler::EnumMonitors(monitors);
    Spooler::EnumSpoolerPrinterPorts(ports);
    EXPECT_TRUE(printers.empty());
    const char* unavailable = "err: 0x6BA, 'The RPC server is unavailable.'";
    EXPECT_TRUE(capture.Contains(std::string(":E:Spooler::EnumSpoolerPrinters - Failed to enum "
                                             "printers ") +
                                 unavailable))
        << capture.Dump();
    // The monitors' listing writes under the used ports' block name.
    EXPECT_TRUE(capture.Contains(
        std::string(":E:Spooler::EnumUsedPrinterPorts - Failed to enum monitors ") + unavailable));
    EXPECT_TRUE(capture.Contains(
        std::string(":E:Spooler::EnumSpoolerPrinterPorts - Failed to enum ports ") + unavailable));
}

TEST(Spooler, PrinterPortAndStatusThroughTheSpooler) {
    SpoolerStandIn spooler;
    spooler.AddPrinter("VELK Printer", "VELK1,VELK2");
    LogCapture capture;
    EXPECT_EQ(Spooler::GetPrinterPort("VELK Printer"), "VELK1,VELK2");
    Spooler::SetPrinterStatus("VELK Printer", PRINTER_STATUS_PAPER_OUT);
    EXPECT_EQ(spooler.Printer("VELK Printer").status, PRINTER_STATUS_PAPER_OUT);

    EXPECT_EQ(Spooler::GetPrinterPort("Missing"), "");
    EXPECT_TRUE(capture.Contains(":E:Spooler::OpenPrinterA - Failed to open printer 'Missing' "
                                 "err: 0x709, 'The printer name is invalid.'"))
        << capture.Dump();
    EXPECT_TRUE(capture.Contains(":E:Spooler::GetPrinterPort - Could not open 'Missing'"));
    spooler.Refuse("GetPrinter", ERROR_ACCESS_DENIED);
    EXPECT_EQ(Spooler::GetPrinterPort("VELK Printer"), "");
    EXPECT_TRUE(capture.Contains(":E:Spooler::GetPrinterPort - failed to Get printer 'VELK "
                                 "Printer' info size, 'err: 0x5, 'Access is denied.''"))
        << capture.Dump();
    EXPECT_EQ(spooler.OpenHandles(), 0u) << "every handle is closed again";

    EXPECT_EQ(Spooler::OpenChannel(",XcvMonitor VELK LUMO Port") != nullptr, true);
    spooler.Stop();
    EXPECT_EQ(Spooler::OpenChannel(",XcvPort VELK1"), nullptr);
    EXPECT_TRUE(capture.Contains(":E:Spooler::OpenChannel - Failed to open channel ',XcvPort "
                                 "VELK1' err: 0x6BA, 'The RPC server is unavailable.'"));
}

TEST(Spooler, JobsAreReadAndSetThroughLevelOneRecords) {
    SpoolerStandIn spooler;
    spooler.AddPrinter("P1", "VELK1");
    spooler.AddJob(Job("P1", 7, JOB_STATUS_PRINTING));
    auto withText = Job("P1", 8, JOB_STATUS_DELETING);
    withText.hasStatusText = true;
    withText.statusText = "Out of paper";
    spooler.AddJob(withText);
    spooler.AddJob(Job("P1", 9, JOB_STATUS_RESTART));

    EXPECT_FALSE(Spooler::IsJobCancelled("P1", 7));
    EXPECT_TRUE(Spooler::IsJobCancelled("P1", 8)) << "a status text hides no cancellation";
    EXPECT_FALSE(Spooler::IsJobCancelled("P1", 9)) << "a restart is to print again";
    EXPECT_FALSE(Spooler::IsJobCancelled("P1", 99));
    EXPECT_FALSE(Spooler::IsJobCancelled("Missing", 7));

    // Setting a status drops the text and keeps the word given.
    Spooler::SetJobStatus("P1", 8, JOB_STATUS_ERROR);
    EXPECT_FALSE(spooler.Job("P1", 8).hasStatusText);
    EXPECT_EQ(spooler.Job("P1", 8).status, JOB_STATUS_ERROR);
    EXPECT_FALSE(Spooler::IsJobCancelled("P1", 8));

    Spooler::SetJobSentToPrinter("P1", 7);
    Spooler::DeleteJob("P1", 7);
    Spooler::RestartJob("P1", 7);
    Strings setJobs;
    for (const std::string& call : spooler.Calls())
        if (call.rfind("SetJob", 0) == 0)
            setJobs.push_back(call);
    EXPECT_EQ(setJobs, (Strings{"SetJob 'P1' 8 0 status 0x2 (no text)", "SetJob 'P1' 7 6",
                                "SetJob 'P1' 7 5", "SetJob 'P1' 7 4"}));
    EXPECT_EQ(spooler.OpenHandles(), 0u);

    LogCapture capture;
    Spooler::SetJobStatus("P1", 99, 0);
    EXPECT_TRUE(capture.Contains(":T:Failed to get job size err: 0x57, 'The parameter is "
                                 "incorrect.'"))
        << capture.Dump();
    spooler.Refuse("SetJob", ERROR_ACCESS_DENIED);
    Spooler::SetJobStatus("P1", 7, 0);
    EXPECT_TRUE(capture.Contains(":T:Failed to set job status, err: 0x5, 'Access is denied.'"));
    Spooler::RestartJob("P1", 7);
    EXPECT_TRUE(capture.Contains(":E:Spooler::RestartJob - Could not restart job, err: 0x5, "
                                 "'Access is denied.'"));
}

// A job's status may come from anyone (the monitor, a user): only the deleting bit says
// the job is to go, whatever text is set and whatever else the word holds.
TEST(Spooler, OnlyTheDeletingBitCancelsAJob) {
    SpoolerStandIn spooler;
    spooler.AddPrinter("P1", "VELK1");
    struct {
        DWORD status;
        const char* text; // null: none
        bool cancelled;
    } cases[] = {
        {JOB_STATUS_DELETING, nullptr, true},
        {JOB_STATUS_DELETING, "Printing", true},
        {JOB_STATUS_DELETING | JOB_STATUS_ERROR | JOB_STATUS_PRINTING, "Paper jam", true},
        {JOB_STATUS_RESTART, nullptr, false},
        {JOB_STATUS_RESTART | JOB_STATUS_PRINTING, "Restarting", false},
        {JOB_STATUS_ERROR | JOB_STATUS_USER_INTERVENTION, "Offline", false},
        {0, "", false},
    };
    DWORD id = 1;
    for (const auto& c : cases) {
        auto job = Job("P1", id, c.status);
        job.hasStatusText = c.text != nullptr;
        job.statusText = c.text ? c.text : "";
        spooler.AddJob(job);
        EXPECT_EQ(Spooler::IsJobCancelled("P1", id), c.cancelled)
            << std::hex << c.status << " " << (c.text ? c.text : "(no text)");
        ++id;
    }
}

// Between the monitor's read of a job and its write a user moves the job up the queue
// and gives it another priority: the status write leaves both as the user set them.
TEST(Spooler, SettingAJobsStatusKeepsWhatOthersChangedMeanwhile) {
    SpoolerStandIn spooler;
    spooler.AddPrinter("P1", "VELK1");
    auto job = Job("P1", 7, JOB_STATUS_PRINTING);
    job.priority = 1;
    job.position = 3;
    spooler.AddJob(job);
    // The second GetJob is the one with the buffer: the user's change comes after it.
    spooler.AfterNext("GetJob", [&] {
        spooler.AfterNext("GetJob", [&] {
            spooler.UpdateJob("P1", 7, [](SpoolerStandIn::SpoolerJob& job) {
                job.priority = 42;
                job.position = 1;
            });
        });
    });
    Spooler::SetJobStatus("P1", 7, JOB_STATUS_ERROR);
    SpoolerStandIn::SpoolerJob now = spooler.Job("P1", 7);
    EXPECT_EQ(now.status, JOB_STATUS_ERROR);
    EXPECT_EQ(now.priority, 42u);
    EXPECT_EQ(now.position, 1u);
}

// Listings that grow between the sizing call and the call with the buffer are asked
// again with the new size; a listing that cannot be had is told apart from an empty one.
TEST(Spooler, AListingThatGrowsMeanwhileIsReadWholeAndAFailureIsNoEmptyList) {
    SpoolerStandIn spooler;
    spooler.SetPorts({"VELK1"});
    spooler.AddPrinter("P1", "VELK1");
    spooler.SetMonitors({{"Local Port", "", "localspl.dll"}});
    spooler.AfterNext("EnumPorts", [&] { spooler.SetPorts({"VELK1", "VELK2", "VELK3"}); });
    spooler.AfterNext("EnumPrinters",
                      [&] { spooler.AddPrinter("A longer printer name", "VELK2"); });
    spooler.AfterNext("EnumMonitors", [&] {
        spooler.SetMonitors({{"Local Port", "", "localspl.dll"}, {"VELK LUMO Port", "", "R.DLL"}});
    });
    LogCapture capture;
    Strings ports, printers, monitors;
    EXPECT_TRUE(Spooler::EnumSpoolerPrinterPorts(ports));
    EXPECT_TRUE(Spooler::EnumSpoolerPrinters(printers));
    EXPECT_TRUE(Spooler::EnumMonitors(monitors));
    EXPECT_EQ(ports, (Strings{"VELK1", "VELK2", "VELK3"}));
    EXPECT_EQ(printers, (Strings{"P1", "A longer printer name"}));
    EXPECT_EQ(monitors, (Strings{"Local Port", "VELK LUMO Port"}));
    EXPECT_FALSE(capture.Contains(":E:")) << capture.Dump();

    // A job record that grows by a status text in between is read whole too.
    spooler.AddJob(Job("P1", 7, JOB_STATUS_PRINTING));
    spooler.AfterNext("GetJob", [&] {
        spooler.UpdateJob("P1", 7, [](SpoolerStandIn::SpoolerJob& job) {
            job.status |= JOB_STATUS_DELETING;
            job.hasStatusText = true;
            job.statusText = "Cancelled by the user at the printer";
        });
    });
    EXPECT_TRUE(Spooler::IsJobCancelled("P1", 7));

    SpoolerStandIn empty;
    Strings none{"kept"};
    EXPECT_TRUE(Spooler::EnumSpoolerPrinterPorts(none)) << "nothing to list is an answer";
    EXPECT_TRUE(Spooler::EnumSpoolerPrinters(none));
    EXPECT_EQ(none, (Strings{"kept"}));
    for (DWORD error : {RPC_S_SERVER_UNAVAILABLE, ERROR_ACCESS_DENIED}) {
        empty.Stop(error);
        EXPECT_FALSE(Spooler::EnumSpoolerPrinterPorts(none)) << error;
        EXPECT_FALSE(Spooler::EnumSpoolerPrinters(none)) << error;
        EXPECT_FALSE(Spooler::EnumMonitors(none)) << error;
        EXPECT_EQ(none, (Strings{"kept"}));
    }
}

// Without full access the printer is opened for administration, and that handle does
// the work; it is closed like the first.
TEST(Spooler, AnAdministrativeOpenCarriesTheJobWhenFullAccessIsDenied) {
    SpoolerStandIn spooler;
    spooler.AddPrinter("P1", "VELK1");
    spooler.AddJob(Job("P1", 7, JOB_STATUS_PRINTING));
    spooler.DenyAccess(STANDARD_RIGHTS_REQUIRED);
    LogCapture capture;
    Spooler::DeleteJob("P1", 7);
    Spooler::SetPrinterStatus("P1", PRINTER_STATUS_OFFLINE);
    EXPECT_EQ(spooler.Calls(),
              (Strings{"OpenPrinter 'P1' 0xf000c", "OpenPrinter 'P1' 0x4", "SetJob 'P1' 7 5",
                       "ClosePrinter 'P1'", "OpenPrinter 'P1' 0xf000c", "OpenPrinter 'P1' 0x4",
                       "SetPrinter 'P1' 4 0x80", "ClosePrinter 'P1'"}));
    EXPECT_EQ(capture.Count(":E:Spooler::OpenPrinterA - Failed to open printer 'P1' err: 0x5, "
                            "'Access is denied.'"),
              2u)
        << capture.Dump();
    EXPECT_EQ(spooler.OpenHandles(), 0u);

    // Neither open: nothing is asked of the job.
    spooler.DenyAccess(PRINTER_ACCESS_ADMINISTER);
    size_t before = spooler.Calls().size();
    Spooler::DeleteJob("P1", 7);
    EXPECT_EQ(spooler.Calls().size(), before + 2);
    EXPECT_EQ(spooler.OpenHandles(), 0u);
}

TEST(Spooler, MonitorsAreAddedAndDeletedWithTheSpoolersError) {
    SpoolerStandIn spooler;
    LogCapture capture;
    EXPECT_TRUE(Spooler::AddPortMonitor("VELK LUMO Port", "RUZERAR.DLL"));
    EXPECT_EQ(spooler.Calls().back(), "AddMonitor 'VELK LUMO Port' '' 'RUZERAR.DLL'")
        << "the current environment on the NT line";
    EXPECT_FALSE(Spooler::AddPortMonitor("VELK LUMO Port", "RUZERAR.DLL"));
    EXPECT_TRUE(capture.Contains(":E:Spooler::AddPortMonitor - Failed to AddMonitor 'VELK LUMO "
                                 "Port', 'RUZERAR.DLL', err: 0xBBE, 'The specified print monitor "
                                 "has already been installed.'"))
        << capture.Dump();
    EXPECT_TRUE(capture.Contains(":T:Spooler::AddPortMonitor - ->"));

    spooler.Refuse("DeleteMonitor", ERROR_BUSY);
    SetLastError(0);
    EXPECT_FALSE(Spooler::DeletePortMonitor("VELK LUMO Port"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY)) << "the caller decides on a retry";
    EXPECT_TRUE(capture.Contains(":E:Spooler::DeletePortMonitor - Failed to DeleteMonitor 'VELK "
                                 "LUMO Port', err: 0xAA, 'The requested resource is in use.'"))
        << capture.Dump();
    spooler.Refuse("DeleteMonitor", ERROR_SUCCESS);
    EXPECT_TRUE(Spooler::DeletePortMonitor("VELK LUMO Port"));
    EXPECT_TRUE(spooler.Monitors().empty());
}

TEST(Spooler, TheNinetyFiveFamilyNamesItsEnvironmentAndCancelsJobs) {
    EXPECT_EQ(OnSystem("98",
                       [] {
                           SpoolerStandIn spooler;
                           spooler.AddPrinter("P1", "VELK1");
                           spooler.AddJob(Job("P1", 7, 0));
                           if (!Spooler::AddPortMonitor("VELK LUMO Port", "RUZERAR.DLL"))
                               return 1;
                           Spooler::SetJobSentToPrinter("P1", 7);
                           Spooler::DeleteJob("P1", 7);
                           Strings calls = spooler.Calls();
                           Strings expected{"AddMonitor 'VELK LUMO Port' 'Windows 4.0' "
                                            "'RUZERAR.DLL'",
                                            "OpenPrinter 'P1' 0xf000c",
                                            "SetJob 'P1' 7 3",
                                            "ClosePrinter 'P1'",
                                            "OpenPrinter 'P1' 0xf000c",
                                            "SetJob 'P1' 7 3",
                                            "ClosePrinter 'P1'"};
                           for (const std::string& c : calls)
                               std::fprintf(stderr, "%s\n", c.c_str());
                           return calls == expected ? 0 : 2;
                       }),
              0);
}

TEST(Spooler, MonitorValuesLiveBelowTheMonitorsRoot) {
    Spooler::SetMonitorDriver("VELK LUMO Port", "Trenmon.dll");
    Reg(RegPath(Spooler::GetMonitorKeyPath("VELK LUMO Port") + "\\Ports\\VELK1")).SetDWORD("x", 1);
    EXPECT_EQ(Spooler::GetMonitorDriver("VELK LUMO Port"), "Trenmon.dll");
    EXPECT_EQ(Reg(RegPath(std::string(RegistryRoots::kMonitorsRoot) + "\\VELK LUMO Port"))
                  .GetStr("Driver", ""),
              "Trenmon.dll");
    Spooler::DeleteMonitorKey("VELK LUMO Port");
    EXPECT_FALSE(Reg(RegPath(Spooler::GetMonitorKeyPath("VELK LUMO Port"))).KeyExists());
    EXPECT_EQ(Spooler::GetMonitorDriver("VELK LUMO Port"), "");
}
