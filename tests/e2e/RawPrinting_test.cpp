// Raw printing end to end: a client of this process, the machine's spooler process, the
// monitor module (RUZERAR.DLL, added with AddMonitorA, its port from the registry) and its
// raw TCP port, a simulated raw printer of the private network. The job arrives whole
// (its CRC-32 as sent), and the spooler shows what the monitor reports when the printer
// refuses, resets in the middle of a job, or stops reading; a job cancelled during a long
// send, a spooler killed in the middle of a job, a monitor that is printing.
#include "ServiceControl.h"
#include "SimProcess.h"
#include "SpoolerRegistry.h"
#include "ports/PortName.h"
#include "support/BuildOutputs.h"
#include "support/HostFiles.h"
#include "support/PrivateNetwork.h"
#include "support/RidaTestKit.h"
#include "support/TestMachine.h"
#include "winhost/errors.h"
#include "winhost/lasterror.h"
#include "winhost/spooler.h"
#include "winhost/spoolerservice.h"
#include "winhost/system.h"

#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <zlib.h>

using lumo::printserver::SimProcess;
using lumo::spooler::ServiceControl;
using lumo::spooler::SpoolerRegistry;
using lumo::test::WaitUntil;
using namespace std::chrono_literals;

namespace {

const std::string kMonitorKey =
    "SYSTEM\\CurrentControlSet\\Control\\Print\\Monitors\\VELK LUMO Port";
const char* kPrinter = "Raw printer";

std::string Crc32(const std::string& bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    char text[9];
    std::snprintf(text, sizeof text, "%08lx", crc);
    return text;
}

std::string Pattern(size_t size) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 193 + i / 777) & 0xFF);
    return data;
}

class RawPrinting : public testing::Test {
protected:
    // The machine's clock twenty times as fast: the monitor's 45 s pass in about 2.
    RawPrinting() { lumo::test::UseTimeScale(20); }

    void TearDown() override {
        std::string error;
        ServiceControl::Stop(30, &error);
    }

    // The simulator's raw printer with these settings, the monitor's port for it in the
    // registry, the spooler, the monitor added and a printer on the port.
    void Start(const std::string& settings = "{}") {
        ASSERT_TRUE(lumo::test::StartSimulator(mySim, {"--raw-port", "9100", "--set", settings}));
        myAddress = mySim.Address(0);
        std::string port = PmDll::Pm::PortName::FromAddress(myAddress);
        ASSERT_EQ(SpoolerRegistry::Write(kMonitorKey + "\\" + port,
                                         {SpoolerRegistry::Text("PrinterID", myAddress)}),
                  ERROR_SUCCESS);
        ASSERT_EQ(SpoolerRegistry::Write(kMonitorKey + "\\Printers\\" + myAddress,
                                         {SpoolerRegistry::Text("Address", myAddress)}),
                  ERROR_SUCCESS);
        // The monitor's trace in its log file, for a failure's report.
        ASSERT_EQ(SpoolerRegistry::Write(kMonitorKey + "\\Settings",
                                         {SpoolerRegistry::Number("DbgFileLevel", 3)}),
                  ERROR_SUCCESS);
        char system[260];
        UINT length = winhost::GetSystemDirectoryA(system, sizeof system);
        for (const char* module : {"RUZERAR.DLL", "ZELMONL.DLL"})
            std::filesystem::copy_file(lumo::test::BuildOutput(module),
                                       lumo::test::HostPath(std::string(system, length)) + "/" +
                                           module,
                                       std::filesystem::copy_options::overwrite_existing);
        StartSpooler();
        std::string name = "VELK LUMO Port", module = "RUZERAR.DLL";
        MONITOR_INFO_2A monitor{name.data(), nullptr, module.data()};
        ASSERT_TRUE(winhost::AddMonitorA(nullptr, 2, reinterpret_cast<LPBYTE>(&monitor)))
            << GetLastError();
        std::string printerName = kPrinter, driver = "VELK LUMO Raw";
        PRINTER_INFO_2A info{};
        info.pPrinterName = printerName.data();
        info.pPortName = port.data();
        info.pDriverName = driver.data();
        HANDLE printer = winhost::AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
        ASSERT_NE(printer, nullptr) << GetLastError();
        winhost::ClosePrinter(printer);
    }

    void StartSpooler() {
        std::string error;
        ASSERT_TRUE(ServiceControl::Start(60, &myPid, &error)) << error;
    }

    DWORD Print(const std::string& data) {
        PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
        HANDLE printer = nullptr;
        if (!winhost::OpenPrinterA(kPrinter, &printer, &defaults))
            return 0;
        std::string doc = "raw job", type = "RAW";
        DOC_INFO_1A info{doc.data(), nullptr, type.data()};
        DWORD id = winhost::StartDocPrinterA(printer, 1, reinterpret_cast<LPBYTE>(&info));
        DWORD written = 0;
        if (!id ||
            !winhost::WritePrinter(printer, const_cast<char*>(data.data()),
                                   static_cast<DWORD>(data.size()), &written) ||
            !winhost::EndDocPrinter(printer))
            id = 0;
        winhost::ClosePrinter(printer);
        return id;
    }

    winhost::hosted::SpoolerJob Job(DWORD id) {
        PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
        HANDLE printer = nullptr;
        winhost::hosted::SpoolerJob job;
        if (!winhost::OpenPrinterA(kPrinter, &printer, &defaults))
            return job;
        if (winhost::hosted::GetJobRecord(printer, id, &job) != ERROR_SUCCESS)
            job.id = 0;
        winhost::ClosePrinter(printer);
        return job;
    }

    DWORD PrinterStatus() {
        PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
        HANDLE printer = nullptr;
        if (!winhost::OpenPrinterA(kPrinter, &printer, &defaults))
            return 0;
        DWORD needed = 0;
        winhost::GetPrinterA(printer, 2, nullptr, 0, &needed);
        std::vector<BYTE> buffer(needed);
        DWORD status = 0;
        if (winhost::GetPrinterA(printer, 2, buffer.data(), needed, &needed))
            status = reinterpret_cast<PRINTER_INFO_2A*>(buffer.data())->Status;
        winhost::ClosePrinter(printer);
        return status;
    }

    bool AwaitStatus(DWORD id, DWORD bits) {
        return WaitUntil([&] { return (Job(id).status & bits) == bits; }, 120s);
    }

    // The sink's next job that ended whole, from the position on.
    SimProcess::Json WholeJob(size_t* position, size_t bytes) {
        for (;;) {
            SimProcess::Json job =
                mySim.WaitFor([](const SimProcess::Json& e) { return e.value("ev", "") == "job"; },
                              120s, position);
            if (job.is_null() || job.value("bytes", 0ull) == bytes)
                return job;
        }
    }

    bool Set(const std::string& config) {
        return mySim.Command({{"cmd", "set"}, {"config", SimProcess::Json::parse(config)}})
            .value("ok", false);
    }

    SimProcess mySim;
    std::string myAddress;
    int myPid = 0;
};

} // namespace

TEST_F(RawPrinting, AJobReachesTheRawPrinterWholeThroughTheSpoolerAndTheMonitor) {
    Start();
    std::string data = Pattern(3 * 1024 * 1024 + 5);
    size_t position = mySim.EventCount();
    DWORD id = Print(data);
    ASSERT_NE(id, 0u);
    SimProcess::Json job = WholeJob(&position, data.size());
    ASSERT_FALSE(job.is_null());
    EXPECT_EQ(job.value("crc32", ""), Crc32(data));
    EXPECT_EQ(job.value("port", 0), 9100);
    ASSERT_TRUE(AwaitStatus(id, JOB_STATUS_DELETED));
    EXPECT_TRUE(Job(id).status & JOB_STATUS_PRINTED);
}

TEST_F(RawPrinting, APrinterThatRefusesShowsTheJobInErrorUntilItTakesIt) {
    Start(R"({"faults":{"tcp":"refuse"}})");
    std::string data = Pattern(100000);
    size_t position = mySim.EventCount();
    DWORD id = Print(data);
    ASSERT_TRUE(AwaitStatus(id, JOB_STATUS_ERROR));
    EXPECT_EQ(Job(id).statusText, "StartDocPort: The system cannot find the file specified.");
    ASSERT_TRUE(mySim.Command({{"cmd", "clear_faults"}}).value("ok", false));
    SimProcess::Json job = WholeJob(&position, data.size());
    ASSERT_FALSE(job.is_null());
    EXPECT_EQ(job.value("crc32", ""), Crc32(data));
    ASSERT_TRUE(AwaitStatus(id, JOB_STATUS_PRINTED | JOB_STATUS_DELETED));
}

// A reset in the middle of the job: the monitor has the job restarted, and it is fed again
// from its start until it goes through whole.
TEST_F(RawPrinting, APrinterThatResetsMidJobGetsTheJobAgainFromItsStart) {
    Start(R"({"faults":{"tcp":"reset","tcp_after":200000}})");
    std::string data = Pattern(2 * 1024 * 1024);
    size_t position = mySim.EventCount();
    DWORD id = Print(data);
    ASSERT_FALSE(mySim
                     .WaitFor(
                         [](const SimProcess::Json& e) {
                             return e.value("ev", "") == "job" && e.value("end", "") == "aborted";
                         },
                         120s)
                     .is_null());
    ASSERT_TRUE(mySim.Command({{"cmd", "clear_faults"}}).value("ok", false));
    SimProcess::Json job = WholeJob(&position, data.size());
    ASSERT_FALSE(job.is_null());
    EXPECT_EQ(job.value("crc32", ""), Crc32(data));
    ASSERT_TRUE(AwaitStatus(id, JOB_STATUS_PRINTED | JOB_STATUS_DELETED));
}

// A printer that stops reading for more than 45 s: the job in error, the printer needing the
// user; once it reads again, the job prints on and the error goes.
TEST_F(RawPrinting, APrinterThatStopsReadingShowsErrorAndUserInterventionUntilItReadsAgain) {
    Start(R"({"buffer":{"paused":true}})");
    std::string data = Pattern(64 * 1024 * 1024);
    size_t position = mySim.EventCount();
    DWORD id = Print(data);
    ASSERT_TRUE(AwaitStatus(id, JOB_STATUS_ERROR));
    EXPECT_TRUE(WaitUntil([&] { return PrinterStatus() & PRINTER_STATUS_USER_INTERVENTION; }, 60s));
    ASSERT_TRUE(Set(R"({"buffer":{"paused":false}})"));
    SimProcess::Json job = WholeJob(&position, data.size());
    ASSERT_FALSE(job.is_null());
    EXPECT_EQ(job.value("crc32", ""), Crc32(data));
    ASSERT_TRUE(AwaitStatus(id, JOB_STATUS_PRINTED | JOB_STATUS_DELETED));
    EXPECT_FALSE(Job(id).status & JOB_STATUS_ERROR);
}

TEST_F(RawPrinting, AJobCancelledDuringALongSendEndsAndTheMonitorIsBusyMeanwhile) {
    Start(R"({"buffer":{"paused":true}})");
    DWORD id = Print(Pattern(64 * 1024 * 1024));
    ASSERT_TRUE(AwaitStatus(id, JOB_STATUS_PRINTING));
    EXPECT_FALSE(winhost::DeleteMonitorA(nullptr, nullptr, "VELK LUMO Port"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
    PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    ASSERT_TRUE(winhost::OpenPrinterA(kPrinter, &printer, &defaults));
    ASSERT_TRUE(winhost::SetJobA(printer, id, 0, nullptr, JOB_CONTROL_CANCEL));
    winhost::ClosePrinter(printer);
    ASSERT_TRUE(AwaitStatus(id, JOB_STATUS_DELETING | JOB_STATUS_DELETED));
    EXPECT_FALSE(Job(id).status & JOB_STATUS_PRINTED);
    EXPECT_TRUE(winhost::DeleteMonitorA(nullptr, nullptr, "VELK LUMO Port")) << GetLastError();
}

TEST_F(RawPrinting, ASpoolerKilledInTheMiddleOfAJobPrintsItWholeAfterItsNextStart) {
    Start(R"({"buffer":{"paused":true}})");
    std::string data = Pattern(16 * 1024 * 1024);
    DWORD id = Print(data);
    ASSERT_TRUE(AwaitStatus(id, JOB_STATUS_PRINTING));
    ASSERT_EQ(kill(myPid, SIGKILL), 0);
    ASSERT_TRUE(WaitUntil([] { return !ServiceControl::Running(); }));
    ASSERT_TRUE(Set(R"({"buffer":{"paused":false}})"));
    size_t position = mySim.EventCount();
    StartSpooler();
    SimProcess::Json job = WholeJob(&position, data.size());
    ASSERT_FALSE(job.is_null());
    EXPECT_EQ(job.value("crc32", ""), Crc32(data));
}
