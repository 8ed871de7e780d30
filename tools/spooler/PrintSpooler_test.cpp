// The spooler service in the test's process, reached through the spooler's client
// functions as the monitors it runs reach it, with the counting test monitor (COUNTMON.DLL,
// tests/support/modules) in the machine's system directory: monitors started the
// platform's way, ports, printers in the registry, jobs spooled and printed while they
// spool, cancelled, restarted, the monitor calling back from inside its calls, a monitor
// that is stuck, a spool file removed under the worker, and the client functions' sizing.
#include "PrintSpooler.h"
#include "PrinterHandle.h"
#include "SpoolerRegistry.h"
#include "support/BuildOutputs.h"
#include "support/ChildProcess.h"
#include "support/HostFiles.h"
#include "support/HostModule.h"
#include "support/RidaTestKit.h"
#include "support/TestMachine.h"
#include "winhost/errors.h"
#include "winhost/handle.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"
#include "winhost/spooler.h"
#include "winhost/spoolerservice.h"
#include "winhost/sync.h"
#include "winhost/system.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using lumo::spooler::PrintSpooler;
using Printer = lumo::spooler::PrinterHandle;
using lumo::spooler::SpoolerRegistry;
using lumo::spooler::SpoolerSettings;
using lumo::test::WaitUntil;
using winhost::hosted::SpoolerJob;
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

namespace {

const std::string kMonitor = "Counting";
const std::string kMonitorKey = std::string(SpoolerRegistry::kMonitors) + "\\" + kMonitor;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The machine's system directory on the host (System32, or System on the 95 family).
std::string SystemFolder() {
    char system[260];
    UINT length = winhost::GetSystemDirectoryA(system, sizeof system);
    return lumo::test::HostPath(std::string(system, length));
}

void InstallCountingMonitor() {
    std::filesystem::copy_file(lumo::test::BuildOutput("COUNTMON.DLL"),
                               SystemFolder() + "/COUNTMON.DLL",
                               std::filesystem::copy_options::overwrite_existing);
}

std::string Pattern(size_t size, int seed = 0) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 7 + i / 1000 + static_cast<size_t>(seed)) & 0xFF);
    return data;
}

// A named event of the machine, for the counting monitor's held writes.
class Event {
public:
    explicit Event(const char* name)
        : myHandle(winhost::CreateEventA(nullptr, TRUE, FALSE, name)) {}
    ~Event() { winhost::CloseHandle(myHandle); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    void Set() { winhost::SetEvent(myHandle); }
    bool Wait(DWORD ms) {
        return winhost::WaitForSingleObject(myHandle, ms) == winhost::WAIT_OBJECT_0;
    }

private:
    HANDLE myHandle;
};

class Spooling : public testing::Test {
protected:
    // The machine's clock runs twenty times as fast: a pause of 5 s passes in a quarter.
    Spooling() { lumo::test::UseTimeScale(20); }

    void SetUp() override {
        myOutput = lumo::test::MakeTempFolder("countmon");
        InstallCountingMonitor();
        Configure({SpoolerRegistry::Text("Ports", "COUNT1:;COUNT2:"),
                   SpoolerRegistry::Text("Output", myOutput)});
    }

    void TearDown() override { StopService(); }

    static SpoolerSettings Quick() {
        SpoolerSettings s;
        s.startMilliseconds = 20000;
        s.listMilliseconds = 4000;
        s.retryMilliseconds = 2000;
        s.blockSize = 4096;
        return s;
    }

    void Configure(const std::vector<SpoolerRegistry::Value>& values) {
        ASSERT_EQ(SpoolerRegistry::Write(kMonitorKey, values), ERROR_SUCCESS);
    }

    void StartService(const SpoolerSettings& settings = Quick()) {
        mySpooler = std::make_unique<PrintSpooler>(settings);
        winhost::hosted::SetSpoolerService(mySpooler.get());
        std::string error;
        ASSERT_TRUE(mySpooler->Start(&error)) << error;
    }

    void StopService() {
        if (!mySpooler)
            return;
        winhost::hosted::SetSpoolerService(nullptr);
        mySpooler.reset();
    }

    // The counting monitor added and a printer on each of its ports.
    void StartPrinting(const Strings& printers = {"P1"}) {
        StartService();
        ASSERT_EQ(AddMonitor(kMonitor, "COUNTMON.DLL"), ERROR_SUCCESS);
        const char* ports[] = {"COUNT1:", "COUNT2:"};
        for (size_t i = 0; i < printers.size(); ++i)
            ASSERT_EQ(AddPrinter(printers[i], ports[i % 2]), ERROR_SUCCESS) << printers[i];
    }

    static DWORD AddMonitor(const std::string& name, const std::string& dll) {
        std::string n = name, d = dll;
        MONITOR_INFO_2A info{n.data(), nullptr, d.data()};
        return winhost::AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&info)) ? ERROR_SUCCESS
                                                                                 : GetLastError();
    }

    static DWORD AddPrinter(const std::string& name, const std::string& port) {
        std::string n = name, p = port, driver = "VELK LUMO Raw";
        PRINTER_INFO_2A info{};
        info.pPrinterName = n.data();
        info.pPortName = p.data();
        info.pDriverName = driver.data();
        HANDLE handle = winhost::AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
        if (!handle)
            return GetLastError();
        winhost::ClosePrinter(handle);
        return ERROR_SUCCESS;
    }

    // A document begun on the printer: its handle and job id.
    static DWORD Begin(Printer& printer, const std::string& document) {
        std::string name = document, type = "RAW";
        DOC_INFO_1A info{name.data(), nullptr, type.data()};
        return winhost::StartDocPrinterA(printer.Get(), 1, reinterpret_cast<LPBYTE>(&info));
    }

    static bool Write(Printer& printer, const std::string& data) {
        DWORD written = 0;
        return winhost::WritePrinter(printer.Get(), const_cast<char*>(data.data()),
                                     static_cast<DWORD>(data.size()), &written) &&
               written == data.size();
    }

    // A whole job; its id.
    static DWORD Print(const std::string& printerName, const std::string& data,
                       const std::string& document = "page.prn") {
        Printer printer(printerName, PRINTER_ACCESS_USE);
        DWORD id = Begin(printer, document);
        if (!id || !Write(printer, data) || !winhost::EndDocPrinter(printer.Get()))
            return 0;
        return id;
    }

    static SpoolerJob Job(const std::string& printerName, DWORD id) {
        Printer printer(printerName, PRINTER_ACCESS_USE);
        SpoolerJob job;
        if (winhost::hosted::GetJobRecord(printer.Get(), id, &job) != ERROR_SUCCESS)
            job.id = 0;
        return job;
    }

    static bool HasEnded(const std::string& printerName, DWORD id, SpoolerJob* job = nullptr) {
        SpoolerJob j = Job(printerName, id);
        if (job)
            *job = j;
        return j.id == id && (j.status & JOB_STATUS_DELETED);
    }

    static SpoolerJob AwaitEnd(const std::string& printerName, DWORD id) {
        SpoolerJob job;
        EXPECT_TRUE(WaitUntil([&] { return HasEnded(printerName, id, &job); }, 60s))
            << printerName << " job " << id << " status 0x" << std::hex << job.status;
        return job;
    }

    static bool AwaitStatus(const std::string& printerName, DWORD id, DWORD bits) {
        return WaitUntil([&] { return (Job(printerName, id).status & bits) == bits; }, 60s);
    }

    Strings Events() const {
        Strings lines;
        std::istringstream in(ReadFile(myOutput + "/events.txt"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    size_t EventCount(const std::string& prefix) const {
        Strings all = Events();
        return static_cast<size_t>(std::count_if(
            all.begin(), all.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
    }
    std::string Output(const std::string& printer, DWORD id) const {
        return ReadFile(myOutput + "/" + printer + "-" + std::to_string(id) + ".prn");
    }

    std::string myOutput;
    std::unique_ptr<PrintSpooler> mySpooler;
};

const DWORD kPrintedWhole = JOB_STATUS_PRINTED | JOB_STATUS_DELETED;

} // namespace

// --- monitors ---

TEST_F(Spooling, AnAddedMonitorStartsOnItsRegistryPathAndIsStartedAgainAtTheNextStart) {
    StartService();
    EXPECT_EQ(AddMonitor(kMonitor, "COUNTMON.DLL"), ERROR_SUCCESS);
    EXPECT_EQ(SpoolerRegistry::ReadText(kMonitorKey, "Driver"), "COUNTMON.DLL");
    EXPECT_EQ(EventCount("InitializePrintMonitor SYSTEM\\CurrentControlSet\\Control\\Print\\"
                         "Monitors\\Counting"),
              1u);
    EXPECT_EQ(AddMonitor(kMonitor, "COUNTMON.DLL"),
              static_cast<DWORD>(ERROR_PRINT_MONITOR_ALREADY_INSTALLED));
    // Listed at level 2 with its module, sized as the platform sizes.
    DWORD needed = 0, count = 0;
    EXPECT_FALSE(winhost::EnumMonitorsA(nullptr, 2, nullptr, 0, &needed, &count));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::vector<BYTE> buffer(needed);
    ASSERT_TRUE(winhost::EnumMonitorsA(nullptr, 2, buffer.data(), needed, &needed, &count));
    ASSERT_EQ(count, 1u);
    const auto* info = reinterpret_cast<const MONITOR_INFO_2A*>(buffer.data());
    EXPECT_STREQ(info->pName, "Counting");
    EXPECT_STREQ(info->pDLLName, "COUNTMON.DLL");
    EXPECT_STREQ(info->pEnvironment, "Windows NT x86");

    StopService();
    StartService();
    EXPECT_EQ(EventCount("InitializePrintMonitor "), 2u);
    Strings ports;
    needed = 0;
    EXPECT_FALSE(winhost::EnumPortsA(nullptr, 1, nullptr, 0, &needed, &count));
    buffer.assign(needed, 0);
    ASSERT_TRUE(winhost::EnumPortsA(nullptr, 1, buffer.data(), needed, &needed, &count));
    for (DWORD i = 0; i < count; ++i)
        ports.push_back(reinterpret_cast<const PORT_INFO_1A*>(buffer.data())[i].pName);
    EXPECT_EQ(ports, (Strings{"COUNT1:", "COUNT2:"}));
}

TEST(SpoolingOnNinetyFive, AMonitorIsStartedWithInitializeMonitorExAndTakesEightBitTexts) {
    winhost::hosted::MachineConfig config;
    config.os = "98";
    config.timeScale = 20;
    lumo::test::ConfigureMachine(config);
    std::string output = lumo::test::MakeTempFolder("countmon");
    InstallCountingMonitor();
    ASSERT_EQ(
        SpoolerRegistry::Write(kMonitorKey, {SpoolerRegistry::Text("Output", output),
                                             SpoolerRegistry::Text("Driver", "COUNTMON.DLL")}),
        ERROR_SUCCESS);
    PrintSpooler spooler;
    winhost::hosted::SetSpoolerService(&spooler);
    std::string error;
    ASSERT_TRUE(spooler.Start(&error)) << error;
    std::string name = "Office", port = "COUNT1:", driver = "VELK LUMO Raw";
    PRINTER_INFO_2A info{};
    info.pPrinterName = name.data();
    info.pPortName = port.data();
    info.pDriverName = driver.data();
    HANDLE printer = winhost::AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    ASSERT_NE(printer, nullptr) << GetLastError();
    std::string doc = "letter", type = "RAW";
    DOC_INFO_1A docInfo{doc.data(), nullptr, type.data()};
    DWORD id = winhost::StartDocPrinterA(printer, 1, reinterpret_cast<LPBYTE>(&docInfo));
    DWORD written = 0;
    ASSERT_TRUE(winhost::WritePrinter(printer, const_cast<char*>("hello"), 5, &written));
    ASSERT_TRUE(winhost::EndDocPrinter(printer));
    ASSERT_TRUE(WaitUntil(
        [&] { return ReadFile(output + "/events.txt").find("EndDocPort") != std::string::npos; }));
    std::string events = ReadFile(output + "/events.txt");
    EXPECT_NE(events.find("InitializeMonitorEx SYSTEM\\CurrentControlSet\\Control\\Print\\"
                          "Monitors\\Counting"),
              std::string::npos)
        << events;
    EXPECT_NE(
        events.find("StartDocPort COUNT1: 'Office' " + std::to_string(id) + " 1 'letter' RAW"),
        std::string::npos)
        << events;
    EXPECT_EQ(ReadFile(output + "/Office-" + std::to_string(id) + ".prn"), "hello");
    winhost::ClosePrinter(printer);
    winhost::hosted::SetSpoolerService(nullptr);
}

TEST_F(Spooling, AMonitorThatCannotStartIsNotAddedAndLeavesItsKeyAsItWas) {
    StartService();
    struct {
        const char* dll;
        std::vector<SpoolerRegistry::Value> values;
        DWORD error;
    } cases[] = {
        {"NOSUCH.DLL", {}, ERROR_MOD_NOT_FOUND},
        {"COUNTMON.DLL",
         {SpoolerRegistry::Number("StartError", ERROR_ACCESS_DENIED)},
         ERROR_ACCESS_DENIED},
        // A start that never comes back is given up on; the service goes on.
        {"COUNTMON.DLL", {SpoolerRegistry::Number("StartDelay", 3600000)}, ERROR_TIMEOUT},
        {"..\\COUNTMON.DLL", {}, ERROR_INVALID_PARAMETER},
    };
    for (const auto& c : cases) {
        Configure(
            {SpoolerRegistry::Number("StartError", 0), SpoolerRegistry::Number("StartDelay", 0)});
        Configure(c.values);
        EXPECT_EQ(AddMonitor(kMonitor, c.dll), c.error) << c.dll;
        EXPECT_EQ(SpoolerRegistry::ReadText(kMonitorKey, "Driver"), "") << c.dll;
        EXPECT_EQ(SpoolerRegistry::ReadText(kMonitorKey, "Ports"), "COUNT1:;COUNT2:");
        DWORD needed = 0, count = 0;
        EXPECT_TRUE(winhost::EnumMonitorsA(nullptr, 1, nullptr, 0, &needed, &count)) << c.dll;
    }
}

TEST_F(Spooling, AMonitorInUseIsNotDeletedAndOneDeletedIsUnloadedWithItsKey) {
    Configure({SpoolerRegistry::Number("HoldWrites", 1)});
    StartPrinting();
    Event inside("COUNTMON_INWRITE"), release("COUNTMON_RELEASE");
    DWORD id = Print("P1", "busy");
    ASSERT_TRUE(inside.Wait(60000));
    EXPECT_FALSE(winhost::DeleteMonitorA(nullptr, nullptr, kMonitor.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
    release.Set();
    EXPECT_EQ(AwaitEnd("P1", id).status & kPrintedWhole, kPrintedWhole);
    // An Xcv channel held open keeps it in use too.
    Printer xcv(",XcvMonitor Counting", SERVER_ACCESS_ADMINISTER);
    ASSERT_NE(xcv.Get(), nullptr);
    EXPECT_FALSE(winhost::DeleteMonitorA(nullptr, nullptr, kMonitor.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
    winhost::ClosePrinter(xcv.Release());
    EXPECT_TRUE(winhost::DeleteMonitorA(nullptr, nullptr, kMonitor.c_str())) << GetLastError();
    EXPECT_FALSE(lumo::test::IsMapped("/COUNTMON.DLL"));
    EXPECT_FALSE(SpoolerRegistry::Exists(kMonitorKey));
    EXPECT_FALSE(winhost::DeleteMonitorA(nullptr, nullptr, kMonitor.c_str()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_UNKNOWN_PRINT_MONITOR));
    // The printer stays, on a port no monitor has now.
    DWORD again = Print("P1", "nowhere to go");
    ASSERT_NE(again, 0u);
    EXPECT_TRUE(AwaitStatus("P1", again, JOB_STATUS_ERROR | JOB_STATUS_BLOCKED_DEVQ));
}

// --- printing ---

TEST_F(Spooling, AJobIsPrintedThroughItsPortsMonitorAndGoesWhenItIsDone) {
    StartPrinting();
    std::string data = Pattern(100000);
    DWORD id = Print("P1", data, "report.pdf");
    ASSERT_NE(id, 0u);
    SpoolerJob done = AwaitEnd("P1", id);
    EXPECT_EQ(done.status & kPrintedWhole, kPrintedWhole);
    EXPECT_EQ(done.size, data.size());
    EXPECT_EQ(done.bytesPrinted, data.size());
    EXPECT_EQ(Output("P1", id), data);
    Strings calls;
    for (const std::string& e : Events())
        if (e.rfind("WritePort", 0) != 0 && e.rfind("Init", 0) != 0 && e.rfind("EnumPorts", 0) != 0)
            calls.push_back(e);
    EXPECT_EQ(calls,
              (Strings{"OpenPort COUNT1:",
                       "StartDocPort COUNT1: 'P1' " + std::to_string(id) + " 1 'report.pdf' RAW",
                       "EndDocPort " + std::to_string(id) + " 100000", "ClosePort COUNT1:"}));
    EXPECT_GT(EventCount("WritePort"), 1u) << "the data goes in blocks";
    // The job is gone from the queue and from the spool folder.
    Printer printer("P1", PRINTER_ACCESS_USE);
    DWORD needed = 0, count = 0;
    EXPECT_TRUE(winhost::EnumJobsA(printer.Get(), 0, 100, 1, nullptr, 0, &needed, &count));
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(std::filesystem::exists(mySpooler->SpoolPath() + "/" + "00001.SPL"));
}

TEST_F(Spooling, AJobPrintsWhileItIsStillBeingSpooledAndManyPrintersPrintAtOnce) {
    StartPrinting({"P1", "P2", "P3", "P4"});
    Printer first("P1", PRINTER_ACCESS_USE);
    DWORD id = Begin(first, "streamed");
    ASSERT_TRUE(Write(first, "first part "));
    ASSERT_TRUE(WaitUntil([&] { return Job("P1", id).bytesPrinted == 11; }));
    EXPECT_TRUE(Job("P1", id).status & JOB_STATUS_SPOOLING);
    EXPECT_TRUE(Job("P1", id).status & JOB_STATUS_PRINTING);
    ASSERT_TRUE(Write(first, "second part"));
    ASSERT_TRUE(winhost::EndDocPrinter(first.Get()));
    std::vector<std::pair<std::string, DWORD>> jobs;
    for (int round = 0; round < 3; ++round)
        for (const char* p : {"P1", "P2", "P3", "P4"})
            jobs.emplace_back(p, Print(p, Pattern(20000, round), p));
    EXPECT_EQ(AwaitEnd("P1", id).status & kPrintedWhole, kPrintedWhole);
    EXPECT_EQ(Output("P1", id), "first part second part");
    for (size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_EQ(AwaitEnd(jobs[i].first, jobs[i].second).status & kPrintedWhole, kPrintedWhole);
        EXPECT_EQ(Output(jobs[i].first, jobs[i].second), Pattern(20000, static_cast<int>(i / 4)));
    }
}

TEST_F(Spooling, CancelAndRestartComeFromAnyClientWhileTheJobPrints) {
    Configure({SpoolerRegistry::Number("HoldWrites", 1)});
    StartPrinting();
    Event inside("COUNTMON_INWRITE"), release("COUNTMON_RELEASE");
    std::string data = Pattern(20000);
    DWORD restarted = Print("P1", data);
    DWORD cancelled = Print("P1", data);
    ASSERT_TRUE(inside.Wait(60000));
    Printer admin("P1", PRINTER_ALL_ACCESS);
    EXPECT_TRUE(winhost::SetJobA(admin.Get(), restarted, 0, nullptr, JOB_CONTROL_RESTART));
    EXPECT_TRUE(Job("P1", restarted).status & JOB_STATUS_RESTART);
    EXPECT_TRUE(winhost::SetJobA(admin.Get(), cancelled, 0, nullptr, JOB_CONTROL_CANCEL));
    Configure({SpoolerRegistry::Number("HoldWrites", 0)});
    release.Set();
    SpoolerJob done = AwaitEnd("P1", restarted);
    EXPECT_EQ(done.status & kPrintedWhole, kPrintedWhole);
    // Fed again from its start: the port saw two documents of the job, the last one whole.
    EXPECT_EQ(EventCount("StartDocPort COUNT1: 'P1' " + std::to_string(restarted)), 2u);
    EXPECT_EQ(Output("P1", restarted), data);
    // The cancelled job never reached the port: it was waiting its turn.
    SpoolerJob gone = AwaitEnd("P1", cancelled);
    EXPECT_EQ(gone.status & (JOB_STATUS_DELETING | JOB_STATUS_PRINTED), JOB_STATUS_DELETING);
    EXPECT_EQ(EventCount("StartDocPort COUNT1: 'P1' " + std::to_string(cancelled)), 0u);
    EXPECT_FALSE(winhost::SetJobA(admin.Get(), cancelled, 0, nullptr, JOB_CONTROL_RESTART));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// A monitor that finds at the end of a document that the job did not arrive whole asks
// for a restart from inside EndDocPort: the job goes again, it is not done.
TEST_F(Spooling, ARestartAskedForAtTheEndOfTheDocumentFeedsTheJobAgain) {
    Configure({SpoolerRegistry::Number("EndRestarts", 1)});
    StartPrinting();
    DWORD id = Print("P1", "twice");
    EXPECT_EQ(AwaitEnd("P1", id).status & kPrintedWhole, kPrintedWhole);
    EXPECT_EQ(EventCount("StartDocPort COUNT1: 'P1' " + std::to_string(id)), 2u);
    EXPECT_EQ(Output("P1", id), "twice");
}

TEST_F(Spooling, AJobCancelledInTheMiddleOfItsFeedEndsItsDocumentAndTheNextJobPrints) {
    Configure({SpoolerRegistry::Number("WriteDelay", 200)});
    StartPrinting();
    DWORD long_ = Print("P1", Pattern(400 * 4096));
    DWORD next = Print("P1", "next");
    ASSERT_TRUE(WaitUntil([&] { return Job("P1", long_).bytesPrinted > 0; }));
    Printer admin("P1", PRINTER_ALL_ACCESS);
    ASSERT_TRUE(winhost::SetJobA(admin.Get(), long_, 0, nullptr, JOB_CONTROL_DELETE));
    SpoolerJob gone = AwaitEnd("P1", long_);
    EXPECT_TRUE(gone.status & JOB_STATUS_DELETING);
    EXPECT_LT(gone.bytesPrinted, 400u * 4096);
    EXPECT_EQ(EventCount("EndDocPort " + std::to_string(long_)), 1u);
    Configure({SpoolerRegistry::Number("WriteDelay", 0)});
    EXPECT_EQ(AwaitEnd("P1", next).status & kPrintedWhole, kPrintedWhole);
    EXPECT_EQ(Output("P1", next), "next");
}

TEST_F(Spooling, APortThatFailsShowsTheJobInErrorUntilItGoesThrough) {
    Configure({SpoolerRegistry::Number("StartDocFails", 2),
               SpoolerRegistry::Number("WriteFails", 2),
               SpoolerRegistry::Number("WriteLimit", 1000)});
    StartPrinting();
    std::string data = Pattern(5000);
    DWORD id = Print("P1", data);
    ASSERT_TRUE(AwaitStatus("P1", id, JOB_STATUS_ERROR));
    SpoolerJob failing = Job("P1", id);
    EXPECT_TRUE(failing.hasStatusText);
    EXPECT_EQ(failing.statusText, "StartDocPort: The device is not ready.");
    SpoolerJob done = AwaitEnd("P1", id);
    EXPECT_EQ(done.status & (kPrintedWhole | JOB_STATUS_ERROR), kPrintedWhole);
    EXPECT_EQ(Output("P1", id), data);
    EXPECT_EQ(EventCount("StartDocPort"), 3u);
    // Writes that took part of a block were carried on where they stopped.
    EXPECT_EQ(EventCount("WritePort 1000"), 4u);
    EXPECT_EQ(EventCount("WritePort 96"), 1u);
    EXPECT_EQ(EventCount("WritePort 904"), 1u);
}

// The monitor calls the spooler back from inside the spooler's calls: for the job's
// record and status from inside a write, for the ports from inside an Xcv call.
TEST_F(Spooling, AMonitorCallingBackFromInsideItsCallsIsServed) {
    Configure({SpoolerRegistry::Number("CallBack", 1)});
    StartPrinting();
    DWORD id = Print("P1", "x");
    EXPECT_EQ(AwaitEnd("P1", id).status & kPrintedWhole, kPrintedWhole);
    EXPECT_EQ(EventCount("CallBack read set listed"), 1u) << testing::PrintToString(Events());
    Printer xcv(",XcvPort COUNT1:", SERVER_ACCESS_ADMINISTER);
    ASSERT_NE(xcv.Get(), nullptr) << GetLastError();
    DWORD needed = 0, status = 99;
    EXPECT_TRUE(winhost::XcvDataW(xcv.Get(), u"Nothing", nullptr, 0, nullptr, 0, &needed, &status));
    EXPECT_EQ(status, static_cast<DWORD>(ERROR_INVALID_FUNCTION));
    EXPECT_EQ(EventCount("CallBack listed"), 1u);
    EXPECT_EQ(EventCount("XcvOpenPort 'COUNT1:' 0x1"), 1u);
}

TEST_F(Spooling, APortAddedOrDeletedThroughXcvIsKnownToTheSpoolerAtOnce) {
    StartPrinting();
    Printer xcv(",XcvMonitor Counting", SERVER_ACCESS_ADMINISTER);
    ASSERT_NE(xcv.Get(), nullptr);
    EXPECT_EQ(EventCount("XcvOpenPort '' 0x1"), 1u);
    std::u16string port = u"NEW1:";
    DWORD needed = 0, status = 99;
    ASSERT_TRUE(
        winhost::XcvDataW(xcv.Get(), u"AddPort", reinterpret_cast<const BYTE*>(port.c_str()),
                          static_cast<DWORD>((port.size() + 1) * 2), nullptr, 0, &needed, &status));
    EXPECT_EQ(status, ERROR_SUCCESS);
    EXPECT_EQ(AddPrinter("On the new port", "NEW1:"), ERROR_SUCCESS);
    // Echo: the monitor's own sizing comes back unchanged.
    BYTE in[8] = {1, 2, 3, 4, 5, 6, 7, 8}, out[8] = {};
    EXPECT_TRUE(winhost::XcvDataW(xcv.Get(), u"Echo", in, 8, out, 4, &needed, &status));
    EXPECT_EQ(status, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(needed, 8u);
    EXPECT_TRUE(winhost::XcvDataW(xcv.Get(), u"Echo", in, 8, out, 8, &needed, &status));
    EXPECT_EQ(std::vector<BYTE>(out, out + 8), std::vector<BYTE>(in, in + 8));
    ASSERT_TRUE(winhost::XcvDataW(xcv.Get(), u"DeletePort",
                                  reinterpret_cast<const BYTE*>(u"COUNT2:"), 16, nullptr, 0,
                                  &needed, &status));
    EXPECT_EQ(status, ERROR_SUCCESS);
    EXPECT_EQ(AddPrinter("On the old port", "COUNT2:"), static_cast<DWORD>(ERROR_UNKNOWN_PORT));
}

// A monitor stuck in one call holds that call's caller alone: other printers print, other
// clients are answered, and a port listing that does not come back is not waited for.
TEST_F(Spooling, AStuckMonitorCallStopsNothingElse) {
    Configure({SpoolerRegistry::Number("HoldWrites", 1)});
    StartPrinting({"P1", "P2"});
    Event inside("COUNTMON_INWRITE"), release("COUNTMON_RELEASE");
    DWORD stuck = Print("P1", "stuck");
    ASSERT_TRUE(inside.Wait(60000));
    Configure(
        {SpoolerRegistry::Number("HoldWrites", 0), SpoolerRegistry::Number("ListDelay", 3600000)});
    DWORD other = Print("P2", "other");
    EXPECT_EQ(AwaitEnd("P2", other).status & kPrintedWhole, kPrintedWhole);
    DWORD needed = 0, count = 0;
    EXPECT_FALSE(winhost::EnumPortsA(nullptr, 1, nullptr, 0, &needed, &count));
    std::vector<BYTE> buffer(needed);
    EXPECT_TRUE(winhost::EnumPortsA(nullptr, 1, buffer.data(), needed, &needed, &count));
    EXPECT_EQ(count, 2u) << "the ports it had";
    Configure({SpoolerRegistry::Number("ListDelay", 0)});
    release.Set();
    EXPECT_EQ(AwaitEnd("P1", stuck).status & kPrintedWhole, kPrintedWhole);
}

// --- the spool folder ---

TEST_F(Spooling, AJobWhoseSpoolFileIsRemovedBeforeItPrintsEndsInErrorAndTheNextOnePrints) {
    StartPrinting();
    Printer admin("P1", PRINTER_ALL_ACCESS);
    ASSERT_TRUE(winhost::SetPrinterA(admin.Get(), 0, nullptr, PRINTER_CONTROL_PAUSE));
    DWORD lost = Print("P1", "lost");
    DWORD kept = Print("P1", "kept");
    std::filesystem::remove(mySpooler->SpoolPath() + "/" +
                            std::string(5 - std::to_string(lost).size(), '0') +
                            std::to_string(lost) + ".SPL");
    ASSERT_TRUE(winhost::SetPrinterA(admin.Get(), 0, nullptr, PRINTER_CONTROL_RESUME));
    SpoolerJob failed = AwaitEnd("P1", lost);
    EXPECT_EQ(failed.status & (JOB_STATUS_ERROR | JOB_STATUS_PRINTED), JOB_STATUS_ERROR);
    EXPECT_EQ(failed.statusText, "The spool file is gone");
    EXPECT_EQ(AwaitEnd("P1", kept).status & kPrintedWhole, kPrintedWhole);
    EXPECT_EQ(Output("P1", kept), "kept");
}

TEST_F(Spooling, AJobWhoseSpoolFileIsRemovedWhileItPrintsPrintsWhole) {
    Configure(
        {SpoolerRegistry::Number("HoldWrites", 1), SpoolerRegistry::Number("WriteLimit", 100)});
    StartPrinting();
    Event inside("COUNTMON_INWRITE"), release("COUNTMON_RELEASE");
    std::string data = Pattern(1000);
    DWORD id = Print("P1", data);
    ASSERT_TRUE(inside.Wait(60000));
    std::filesystem::remove_all(mySpooler->SpoolPath());
    Configure({SpoolerRegistry::Number("HoldWrites", 0)});
    release.Set();
    EXPECT_EQ(AwaitEnd("P1", id).status & kPrintedWhole, kPrintedWhole);
    EXPECT_EQ(Output("P1", id), data);
}

TEST_F(Spooling, JobsSpooledWholePrintAgainAtTheNextStartAndHalfSpooledOnesGo) {
    Configure({SpoolerRegistry::Number("HoldWrites", 1)});
    StartPrinting();
    Event inside("COUNTMON_INWRITE"), release("COUNTMON_RELEASE");
    DWORD printing = Print("P1", "was printing");
    DWORD waiting = Print("P1", "was waiting");
    Printer half("P1", PRINTER_ACCESS_USE);
    DWORD spooling = Begin(half, "half");
    ASSERT_TRUE(Write(half, "never ended"));
    ASSERT_TRUE(inside.Wait(60000));
    std::string folder = mySpooler->SpoolPath();
    // As a spooler that was killed leaves them: a copy of the folder, taken now.
    std::string copy = lumo::test::MakeTempFolder("spooled");
    std::filesystem::copy(folder, copy);
    Configure({SpoolerRegistry::Number("HoldWrites", 0)});
    release.Set();
    half.Release(); // its connection goes with the "killed" spooler
    StopService();
    std::filesystem::remove_all(folder);
    std::filesystem::copy(copy, folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    StartService();
    EXPECT_EQ(AwaitEnd("P1", printing).status & kPrintedWhole, kPrintedWhole);
    EXPECT_EQ(AwaitEnd("P1", waiting).status & kPrintedWhole, kPrintedWhole);
    EXPECT_EQ(Output("P1", printing), "was printing");
    EXPECT_EQ(Output("P1", waiting), "was waiting");
    EXPECT_EQ(Job("P1", spooling).id, 0u);
    // A new job takes an id of its own.
    DWORD next = Print("P1", "new");
    EXPECT_GT(next, spooling);
}

// --- the client functions against the service ---

TEST_F(Spooling, EveryListAndRecordIsSizedAsThePlatformSizesAtEveryBufferSize) {
    StartPrinting({"Printer with a long name", "P2"});
    Printer printer("Printer with a long name", PRINTER_ACCESS_USE);
    winhost::SetPrinterA(Printer("Printer with a long name", PRINTER_ALL_ACCESS).Get(), 0, nullptr,
                         PRINTER_CONTROL_PAUSE);
    DWORD id = Print("Printer with a long name", "kept while paused", "a document");
    ASSERT_NE(id, 0u);
    struct Call {
        const char* what;
        std::function<BOOL(LPBYTE, DWORD, LPDWORD, LPDWORD)> call;
    } calls[] = {
        {"monitors 1", [](LPBYTE b, DWORD s, LPDWORD n,
                          LPDWORD c) { return winhost::EnumMonitorsA(nullptr, 1, b, s, n, c); }},
        {"monitors 2", [](LPBYTE b, DWORD s, LPDWORD n,
                          LPDWORD c) { return winhost::EnumMonitorsA(nullptr, 2, b, s, n, c); }},
        {"ports", [](LPBYTE b, DWORD s, LPDWORD n,
                     LPDWORD c) { return winhost::EnumPortsA(nullptr, 1, b, s, n, c); }},
        {"printers 1",
         [](LPBYTE b, DWORD s, LPDWORD n, LPDWORD c) {
             return winhost::EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 1, b, s, n, c);
         }},
        {"printers 2",
         [](LPBYTE b, DWORD s, LPDWORD n, LPDWORD c) {
             return winhost::EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, b, s, n, c);
         }},
        {"jobs",
         [&](LPBYTE b, DWORD s, LPDWORD n, LPDWORD c) {
             return winhost::EnumJobsA(printer.Get(), 0, 10, 1, b, s, n, c);
         }},
        {"printer 2",
         [&](LPBYTE b, DWORD s, LPDWORD n, LPDWORD c) {
             *c = 1;
             return winhost::GetPrinterA(printer.Get(), 2, b, s, n);
         }},
        {"job 1",
         [&](LPBYTE b, DWORD s, LPDWORD n, LPDWORD c) {
             *c = 1;
             return winhost::GetJobA(printer.Get(), id, 1, b, s, n);
         }},
    };
    for (const Call& c : calls) {
        DWORD needed = 0, count = 0;
        ASSERT_FALSE(c.call(nullptr, 0, &needed, &count)) << c.what;
        ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER)) << c.what;
        for (DWORD size = 0; size < needed; ++size) {
            std::vector<BYTE> buffer(size + 1, 0xEE);
            DWORD need = 0;
            ASSERT_FALSE(c.call(size ? buffer.data() : nullptr, size, &need, &count))
                << c.what << size;
            ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER)) << c.what;
            ASSERT_EQ(need, needed) << c.what;
            ASSERT_EQ(std::count(buffer.begin(), buffer.end(), 0xEE), static_cast<long>(size + 1))
                << c.what << ": a buffer too small is left untouched";
        }
        std::vector<BYTE> buffer(needed);
        EXPECT_TRUE(c.call(buffer.data(), needed, &needed, &count)) << c.what;
        EXPECT_GE(count, 1u) << c.what;
    }
    const auto* job = reinterpret_cast<const JOB_INFO_1A*>([&] {
        static std::vector<BYTE> b(4096);
        DWORD n = 0;
        winhost::GetJobA(printer.Get(), id, 1, b.data(), 4096, &n);
        return b.data();
    }());
    EXPECT_STREQ(job->pDocument, "a document");
    EXPECT_STREQ(job->pPrinterName, "Printer with a long name");
    EXPECT_EQ(job->Position, 1u);
}

TEST_F(Spooling, UnknownHandlesWrongLevelsAndBadArgumentsAreRefusedAsThePlatformDoes) {
    StartPrinting();
    Printer printer("P1", PRINTER_ALL_ACCESS);
    HANDLE bogus = reinterpret_cast<HANDLE>(0x12345678); // never one of its handles
    DWORD needed = 0, count = 0, written = 0;
    BYTE buffer[64];
    struct {
        const char* what;
        std::function<BOOL()> call;
        DWORD error;
    } cases[] = {
        {"GetPrinter unknown", [&] { return winhost::GetPrinterA(bogus, 2, buffer, 64, &needed); },
         ERROR_INVALID_HANDLE},
        {"GetJob unknown", [&] { return winhost::GetJobA(bogus, 1, 1, buffer, 64, &needed); },
         ERROR_INVALID_HANDLE},
        {"WritePrinter unknown", [&] { return winhost::WritePrinter(bogus, buffer, 1, &written); },
         ERROR_INVALID_HANDLE},
        {"ClosePrinter unknown", [&] { return winhost::ClosePrinter(bogus); },
         ERROR_INVALID_HANDLE},
        {"GetPrinter level 3",
         [&] { return winhost::GetPrinterA(printer.Get(), 3, buffer, 64, &needed); },
         ERROR_INVALID_LEVEL},
        {"GetJob level 2",
         [&] { return winhost::GetJobA(printer.Get(), 1, 2, buffer, 64, &needed); },
         ERROR_INVALID_LEVEL},
        {"EnumJobs level 2",
         [&] { return winhost::EnumJobsA(printer.Get(), 0, 1, 2, buffer, 64, &needed, &count); },
         ERROR_INVALID_LEVEL},
        {"EnumPorts level 2",
         [&] { return winhost::EnumPortsA(nullptr, 2, buffer, 64, &needed, &count); },
         ERROR_INVALID_LEVEL},
        {"AddMonitor level 1", [&] { return winhost::AddMonitorA(nullptr, 1, buffer); },
         ERROR_INVALID_LEVEL},
        {"SetPrinter level 2", [&] { return winhost::SetPrinterA(printer.Get(), 2, buffer, 0); },
         ERROR_INVALID_LEVEL},
        {"SetJob level 2", [&] { return winhost::SetJobA(printer.Get(), 1, 2, buffer, 0); },
         ERROR_INVALID_LEVEL},
        {"StartDocPrinter level 3",
         [&] { return static_cast<BOOL>(winhost::StartDocPrinterA(printer.Get(), 3, buffer)); },
         ERROR_INVALID_LEVEL},
        {"GetJob unknown job",
         [&] { return winhost::GetJobA(printer.Get(), 4242, 1, buffer, 64, &needed); },
         ERROR_INVALID_PARAMETER},
        {"WritePrinter without a document",
         [&] { return winhost::WritePrinter(printer.Get(), buffer, 1, &written); },
         ERROR_SPL_NO_STARTDOC},
        {"EndDocPrinter without a document", [&] { return winhost::EndDocPrinter(printer.Get()); },
         ERROR_SPL_NO_STARTDOC},
        {"SetPrinter unknown command",
         [&] { return winhost::SetPrinterA(printer.Get(), 0, nullptr, 99); },
         ERROR_INVALID_PRINTER_COMMAND},
        {"open unknown printer",
         [&] {
             HANDLE h;
             PRINTER_DEFAULTSA d{nullptr, nullptr, PRINTER_ACCESS_USE};
             return winhost::OpenPrinterA("Nobody's", &h, &d);
         },
         ERROR_INVALID_PRINTER_NAME},
        {"open another server's",
         [&] {
             HANDLE h;
             return winhost::OpenPrinterA("\\\\ELSEWHERE\\P1", &h, nullptr);
         },
         ERROR_INVALID_PRINTER_NAME},
        {"open Xcv of no monitor",
         [&] {
             HANDLE h;
             PRINTER_DEFAULTSA d{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
             return winhost::OpenPrinterA(",XcvMonitor None", &h, &d);
         },
         ERROR_INVALID_PRINTER_NAME},
        {"Xcv on a printer",
         [&] {
             DWORD s;
             return winhost::XcvDataW(printer.Get(), u"Echo", nullptr, 0, nullptr, 0, &needed, &s);
         },
         ERROR_INVALID_HANDLE},
        {"delete no monitor", [&] { return winhost::DeleteMonitorA(nullptr, nullptr, "None"); },
         ERROR_UNKNOWN_PRINT_MONITOR},
        {"monitor of another environment",
         [&] { return winhost::DeleteMonitorA(nullptr, "Windows 4.0", "Counting"); },
         ERROR_INVALID_ENVIRONMENT},
    };
    for (const auto& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    EXPECT_EQ(AddPrinter("P1", "COUNT1:"), static_cast<DWORD>(ERROR_PRINTER_ALREADY_EXISTS));
    EXPECT_EQ(AddPrinter("P9", "LPT9:"), static_cast<DWORD>(ERROR_UNKNOWN_PORT));
    EXPECT_EQ(AddPrinter("a\\b", "COUNT1:"), static_cast<DWORD>(ERROR_INVALID_PRINTER_NAME));
    // A document twice on one handle, and a job of a handle closed before its end.
    DWORD id = Begin(printer, "first");
    ASSERT_NE(id, 0u);
    EXPECT_EQ(Begin(printer, "second"), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRINTER_STATE));
    ASSERT_TRUE(Write(printer, "never to be printed"));
    winhost::ClosePrinter(printer.Release());
    SpoolerJob dropped = AwaitEnd("P1", id);
    EXPECT_TRUE(dropped.status & JOB_STATUS_DELETING);
}

// Once a write of a job's data failed, the job takes no more: a later write that would go
// through would leave a gap where the failed one's data belonged.
TEST_F(Spooling, AJobWhoseWriteFailedTakesNoMoreData) {
    SpoolerSettings settings = Quick();
    settings.maxJobBytes = 10000;
    StartService(settings);
    ASSERT_EQ(AddMonitor(kMonitor, "COUNTMON.DLL"), ERROR_SUCCESS);
    ASSERT_EQ(AddPrinter("P1", "COUNT1:"), ERROR_SUCCESS);
    Printer printer("P1", PRINTER_ACCESS_USE);
    DWORD id = Begin(printer, "too large");
    ASSERT_TRUE(Write(printer, std::string(8000, 'a')));
    EXPECT_FALSE(Write(printer, std::string(4000, 'b')));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_FALSE(Write(printer, std::string(100, 'c')));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_EQ(Job("P1", id).size, 8000u);
}

TEST_F(Spooling, APrinterIsKeptInTheRegistryAsThePlatformKeepsItAndDeletedWhenItsJobsAreDone) {
    StartPrinting();
    std::string key = std::string(SpoolerRegistry::kPrinters) + "\\P1";
    EXPECT_EQ(SpoolerRegistry::ReadText(key, "Port"), "COUNT1:");
    EXPECT_EQ(SpoolerRegistry::ReadText(key, "Printer Driver"), "VELK LUMO Raw");
    EXPECT_EQ(SpoolerRegistry::ReadText(key, "Print Processor"), "WinPrint");
    EXPECT_EQ(SpoolerRegistry::ReadText(key, "Datatype"), "RAW");
    // The monitor's own view of the printers' ports reads the same values.
    Printer admin("P1", PRINTER_ALL_ACCESS);
    ASSERT_TRUE(winhost::SetPrinterA(admin.Get(), 0, nullptr, PRINTER_CONTROL_PAUSE));
    EXPECT_EQ(SpoolerRegistry::ReadNumber(key, "Status", 0), PRINTER_STATUS_PAUSED);
    DWORD id = Print("P1", "last");
    ASSERT_TRUE(winhost::DeletePrinter(admin.Get()));
    EXPECT_TRUE(SpoolerRegistry::Exists(key)) << "kept while a job waits";
    EXPECT_EQ(Print("P1", "refused"), 0u);
    ASSERT_TRUE(winhost::SetPrinterA(admin.Get(), 0, nullptr, PRINTER_CONTROL_RESUME));
    // The printer goes with its last job.
    ASSERT_TRUE(WaitUntil([&] { return !SpoolerRegistry::Exists(key); }));
    EXPECT_EQ(Output("P1", id), "last");
    EXPECT_EQ(EventCount("EndDocPort " + std::to_string(id)), 1u);
    DWORD gone = 0;
    EXPECT_FALSE(winhost::GetPrinterA(admin.Get(), 2, nullptr, 0, &gone));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRINTER_DELETED));
    DWORD needed = 0, count = 0;
    EXPECT_TRUE(
        winhost::EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 1, nullptr, 0, &needed, &count));
    EXPECT_EQ(count, 0u);
}

TEST_F(Spooling, AJobsStatusIsWhatTheSpoolerAndTheMonitorSayAndPriorityAndPlaceAreKept) {
    StartPrinting();
    Printer admin("P1", PRINTER_ALL_ACCESS);
    ASSERT_TRUE(winhost::SetPrinterA(admin.Get(), 0, nullptr, PRINTER_CONTROL_PAUSE));
    DWORD a = Print("P1", "a"), b = Print("P1", "b");
    // A monitor's status report (the status word and no text) keeps what a user set.
    JOB_INFO_1A user{};
    user.Priority = 42;
    user.Position = 1;
    ASSERT_TRUE(winhost::SetJobA(admin.Get(), b, 1, reinterpret_cast<LPBYTE>(&user), 0));
    JOB_INFO_1A report{};
    report.Status = JOB_STATUS_ERROR | JOB_STATUS_DELETING; // the spooler's own bits are its own
    ASSERT_TRUE(winhost::SetJobA(admin.Get(), b, 1, reinterpret_cast<LPBYTE>(&report), 0));
    SpoolerJob job = Job("P1", b);
    EXPECT_EQ(job.priority, 42u);
    EXPECT_EQ(job.position, 1u);
    EXPECT_EQ(job.status & (JOB_STATUS_ERROR | JOB_STATUS_DELETING), JOB_STATUS_ERROR);
    EXPECT_EQ(Job("P1", a).position, 2u);
    user.Priority = 100;
    EXPECT_FALSE(winhost::SetJobA(admin.Get(), b, 1, reinterpret_cast<LPBYTE>(&user), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PRIORITY));
    ASSERT_TRUE(winhost::SetPrinterA(admin.Get(), 0, nullptr, PRINTER_CONTROL_RESUME));
    AwaitEnd("P1", a);
    AwaitEnd("P1", b);
    // The first in the queue went first.
    Strings starts;
    for (const std::string& e : Events())
        if (e.rfind("StartDocPort", 0) == 0)
            starts.push_back(e.substr(e.find('\'') + 5, std::to_string(b).size()));
    EXPECT_EQ(starts.front(), std::to_string(b));
}
