// The spooler as the process a person starts (lumo-spooler, through ServiceControl as
// ./lumo spooler start does), reached over its socket by the client functions of this and
// of other processes: a killed spooler started again prints its jobs again, the access
// rules for an ordinary user, and what a client that misbehaves on the socket can make it
// hold.
#include "ServiceControl.h"
#include "SpoolerRegistry.h"
#include "support/BuildOutputs.h"
#include "support/ChildProcess.h"
#include "support/HostFiles.h"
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

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using lumo::spooler::ServiceControl;
using lumo::spooler::SpoolerRegistry;
using lumo::test::ProgramResult;
using lumo::test::WaitUntil;
using namespace std::chrono_literals;

namespace {

const std::string kMonitorKey = std::string(SpoolerRegistry::kMonitors) + "\\Counting";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// This test's own reading of the spooler's messages: a 32-bit length, then the call's
// number and its arguments (32-bit integers, texts as a count and the bytes).
struct Message {
    std::string bytes;
    Message& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return *this;
    }
    Message& Text(const std::string& t) {
        U32(static_cast<uint32_t>(t.size()));
        bytes += t;
        return *this;
    }
    std::string Framed() const {
        return Message().U32(static_cast<uint32_t>(bytes.size())).bytes + bytes;
    }
};
constexpr uint32_t kEnumMonitors = 1, kOpenPrinter = 4;

// A raw connection to the spooler's socket.
class RawClient {
public:
    RawClient() {
        mySocket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string path = winhost::hosted::SpoolerSocketPath();
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (connect(mySocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(mySocket);
            mySocket = -1;
        }
    }
    ~RawClient() {
        if (mySocket >= 0)
            close(mySocket);
    }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;
    bool Connected() const { return mySocket >= 0; }
    bool Send(const std::string& bytes) {
        return send(mySocket, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    // The result of the next answer; -1 when the connection ended (or nothing came).
    long Answer(std::chrono::milliseconds wait = 20s) {
        std::string got;
        auto end = std::chrono::steady_clock::now() + wait;
        for (;;) {
            if (got.size() >= 8) {
                uint32_t length = 0, result = 0;
                std::memcpy(&length, got.data(), 4);
                std::memcpy(&result, got.data() + 4, 4);
                if (got.size() >= 4 + length)
                    return result;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd p{mySocket, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return -1;
            char buffer[4096];
            ssize_t n = recv(mySocket, buffer, sizeof buffer, 0);
            if (n <= 0)
                return -1;
            got.append(buffer, static_cast<size_t>(n));
        }
    }
    // Whether the spooler ended the connection within the time.
    bool EndedWithin(std::chrono::milliseconds wait) {
        pollfd p{mySocket, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(wait.count())) <= 0)
            return false;
        char c;
        return recv(mySocket, &c, 1, 0) <= 0;
    }

private:
    int mySocket = -1;
};

class SpoolerProcess : public testing::Test {
protected:
    SpoolerProcess() { lumo::test::UseTimeScale(20); }

    void SetUp() override {
        myOutput = lumo::test::MakeTempFolder("countmon");
        // Reachable by the ordinary user of the tests that need one.
        std::filesystem::permissions(myOutput, std::filesystem::perms::all);
        char system[260];
        UINT length = winhost::GetSystemDirectoryA(system, sizeof system);
        std::filesystem::copy_file(lumo::test::BuildOutput("COUNTMON.DLL"),
                                   lumo::test::HostPath(std::string(system, length)) +
                                       "/COUNTMON.DLL",
                                   std::filesystem::copy_options::overwrite_existing);
        Configure({SpoolerRegistry::Text("Ports", "COUNT1:"),
                   SpoolerRegistry::Text("Output", myOutput),
                   SpoolerRegistry::Text("Driver", "COUNTMON.DLL")});
    }

    void TearDown() override {
        std::string error;
        EXPECT_TRUE(ServiceControl::Stop(30, &error)) << error;
    }

    void Configure(const std::vector<SpoolerRegistry::Value>& values) {
        ASSERT_EQ(SpoolerRegistry::Write(kMonitorKey, values), ERROR_SUCCESS);
    }

    void StartSpooler() {
        std::string error;
        ASSERT_TRUE(ServiceControl::Start(60, &myPid, &error)) << error;
        ASSERT_GT(myPid, 0);
    }

    // A printer on the counting monitor's port, added by this process over the socket.
    void AddPrinter(const std::string& name) {
        std::string n = name, port = "COUNT1:", driver = "VELK LUMO Raw";
        PRINTER_INFO_2A info{};
        info.pPrinterName = n.data();
        info.pPortName = port.data();
        info.pDriverName = driver.data();
        HANDLE handle = winhost::AddPrinterA(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
        ASSERT_NE(handle, nullptr) << GetLastError();
        winhost::ClosePrinter(handle);
    }

    ProgramResult Client(const std::vector<std::string>& args, bool ordinary = false) {
        return lumo::test::RunProgram("lumo-test-spoolerclient", args, "", ordinary);
    }

    std::string Output(const std::string& printer, DWORD id) const {
        return ReadFile(myOutput + "/" + printer + "-" + std::to_string(id) + ".prn");
    }
    size_t EventCount(const std::string& fragment) const {
        std::istringstream in(ReadFile(myOutput + "/events.txt"));
        size_t n = 0;
        for (std::string line; std::getline(in, line);)
            n += line.find(fragment) != std::string::npos ? 1 : 0;
        return n;
    }

    // The job's record through a printer handle of this process.
    static winhost::hosted::SpoolerJob Job(const std::string& printer, DWORD id) {
        PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
        HANDLE handle = nullptr;
        winhost::hosted::SpoolerJob job;
        if (!winhost::OpenPrinterA(printer.c_str(), &handle, &defaults))
            return job;
        if (winhost::hosted::GetJobRecord(handle, id, &job) != ERROR_SUCCESS)
            job.id = 0;
        winhost::ClosePrinter(handle);
        return job;
    }

    std::string myOutput;
    int myPid = 0;
};

} // namespace

TEST_F(SpoolerProcess, AKilledSpoolerLeavesNothingThatStopsTheNextWhichPrintsItsJobsAgain) {
    DWORD needed = 0, count = 0;
    EXPECT_FALSE(
        winhost::EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 1, nullptr, 0, &needed, &count));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_SERVER_UNAVAILABLE));
    StartSpooler();
    std::string error;
    int other = 0;
    EXPECT_FALSE(ServiceControl::Start(60, &other, &error)) << "one spooler a machine";
    EXPECT_EQ(lumo::test::RunProgram("lumo-spooler", {}).exitCode, 1);
    AddPrinter("P1");
    Configure({SpoolerRegistry::Number("HoldWrites", 1)});
    HANDLE inside = winhost::CreateEventA(nullptr, TRUE, FALSE, "COUNTMON_INWRITE");
    ProgramResult printed = Client({"print", "P1", "printed again after a crash"});
    ASSERT_EQ(printed.out.substr(0, 2), "0 ") << printed.out << printed.err;
    DWORD id = static_cast<DWORD>(std::stoul(printed.out.substr(2)));
    ASSERT_EQ(winhost::WaitForSingleObject(inside, 60000), winhost::WAIT_OBJECT_0);
    winhost::CloseHandle(inside);
    // A handle of this process on the spooler that goes.
    HANDLE stale = nullptr;
    PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
    ASSERT_TRUE(winhost::OpenPrinterA("P1", &stale, &defaults));
    ASSERT_EQ(kill(myPid, SIGKILL), 0);
    ASSERT_TRUE(WaitUntil([] { return !ServiceControl::Running(); }));
    DWORD gone = 0;
    EXPECT_FALSE(winhost::GetPrinterA(stale, 2, nullptr, 0, &gone));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(RPC_S_CALL_FAILED));
    winhost::ClosePrinter(stale);

    Configure({SpoolerRegistry::Number("HoldWrites", 0)});
    StartSpooler();
    ASSERT_TRUE(WaitUntil([&] { return Output("P1", id) == "printed again after a crash"; }, 60s));
    EXPECT_EQ(EventCount("StartDocPort COUNT1: 'P1' " + std::to_string(id)), 2u);
    ASSERT_TRUE(WaitUntil([&] { return Job("P1", id).status & JOB_STATUS_DELETED; }));
    EXPECT_TRUE(Job("P1", id).status & JOB_STATUS_PRINTED);
    // The front end sees the same.
    ProgramResult status = lumo::test::RunProgram("lumo-cli", {"spooler", "status"});
    EXPECT_EQ(status.exitCode, 0) << status.out << status.err;
    EXPECT_NE(status.out.find("monitors: 1, printers: 1"), std::string::npos) << status.out;
}

TEST_F(SpoolerProcess, AnOrdinaryUserPrintsAndControlsOwnJobsButAdministersNothing) {
    if (!lumo::test::IsRoot())
        GTEST_SKIP() << "needs root to drop to an ordinary user";
    StartSpooler();
    AddPrinter("P1");
    Configure({SpoolerRegistry::Number("HoldWrites", 1)}); // jobs stay while the table runs
    ProgramResult mine = Client({"print", "P1", "mine"}, true);
    ProgramResult roots = Client({"print", "P1", "root's"});
    ASSERT_EQ(mine.out.substr(0, 2), "0 ") << mine.out << mine.err;
    ASSERT_EQ(roots.out.substr(0, 2), "0 ") << roots.out;
    std::string myJob = mine.out.substr(2, mine.out.size() - 3);
    std::string rootsJob = roots.out.substr(2, roots.out.size() - 3);
    struct {
        std::vector<std::string> call;
        std::string asUser, asRoot;
    } cases[] = {
        {{"enum-printers"}, "0 1\n", "0 1\n"},
        {{"open", "P1", "8"}, "0\n", "0\n"},     // use
        {{"open", "P1", "f000c"}, "5\n", "0\n"}, // all access
        {{"open", "P1", "4"}, "5\n", "0\n"},     // administer
        {{"open", "", "2"}, "0\n", "0\n"},       // the server, enumerate
        {{"open", "", "1"}, "5\n", "0\n"},       // the server, administer
        {{"xcv", ",XcvMonitor Counting", "1", "Nothing"}, "5 0\n", "0 1\n"}, // administer
        {{"xcv", ",XcvMonitor Counting", "2", "Nothing"}, "0 1\n", "0 1\n"}, // as asked
        {{"xcv", ",XcvPort COUNT1:", "1", "Nothing"}, "5 0\n", "0 1\n"},
        {{"add-monitor", "Other", "COUNTMON.DLL"}, "5\n", ""},
        {{"delete-monitor", "Counting"}, "5\n", ""},
        {{"add-printer", "P2", "COUNT1:"}, "5\n", ""},
        {{"printer", "P1", "1"}, "5\n", ""},       // pause
        {{"job", "P1", rootsJob, "3"}, "5\n", ""}, // another's job
        {{"job", "P1", myJob, "3"}, "0\n", ""},    // one's own
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Client(c.call, true).out, c.asUser) << testing::PrintToString(c.call);
        if (!c.asRoot.empty()) {
            EXPECT_EQ(Client(c.call).out, c.asRoot) << testing::PrintToString(c.call);
        }
    }
    // The monitor was asked for the channel with the rights given, never more.
    EXPECT_EQ(EventCount("XcvOpenPort '' 0x2"), 2u); // the user's and root's
    EXPECT_EQ(EventCount("XcvOpenPort 'COUNT1:' 0x1"), 1u);
    EXPECT_EQ(EventCount("XcvOpenPort '' 0x1"), 1u);
    Configure({SpoolerRegistry::Number("HoldWrites", 0)});
    HANDLE release = winhost::CreateEventA(nullptr, TRUE, FALSE, "COUNTMON_RELEASE");
    winhost::SetEvent(release);
    EXPECT_TRUE(
        WaitUntil([&] { return Job("P1", std::stoul(rootsJob)).status & JOB_STATUS_DELETED; }));
    winhost::CloseHandle(release);
}

TEST_F(SpoolerProcess, AClientHoldsTheServiceOnlyWithinItsBounds) {
    StartSpooler();
    std::string enumerate = Message().U32(kEnumMonitors).Framed();
    {
        // A message longer than any the spooler takes: the connection ends, nothing is read.
        RawClient huge;
        ASSERT_TRUE(huge.Connected());
        ASSERT_TRUE(huge.Send(Message().U32(64 * 1024 * 1024).bytes));
        EXPECT_TRUE(huge.EndedWithin(20s));
    }
    {
        // Half a message, then nothing: the connection ends once the message's time (30 s
        // of the machine's clock) is up; others are served meanwhile.
        RawClient slow;
        ASSERT_TRUE(slow.Send(enumerate.substr(0, 6)));
        RawClient other;
        ASSERT_TRUE(other.Send(enumerate));
        EXPECT_EQ(other.Answer(), 0);
        EXPECT_TRUE(slow.EndedWithin(60s));
    }
    {
        // A connection without an open handle may idle only so long (60 s of the machine).
        RawClient idle;
        ASSERT_TRUE(idle.Send(enumerate));
        EXPECT_EQ(idle.Answer(), 0);
        EXPECT_TRUE(idle.EndedWithin(60s));
    }
    {
        // Open handles on one connection are bounded.
        RawClient opener;
        std::string open =
            Message().U32(kOpenPrinter).Text("").U32(SERVER_ACCESS_ENUMERATE).Framed();
        long result = 0;
        int opened = 0;
        for (int i = 0; i < 40 && result == 0; ++i) {
            ASSERT_TRUE(opener.Send(open));
            result = opener.Answer();
            opened += result == 0 ? 1 : 0;
        }
        EXPECT_EQ(opened, 16);
        EXPECT_EQ(result, static_cast<long>(ERROR_NO_SYSTEM_RESOURCES));
    }
    {
        // A message that does not parse ends its connection.
        RawClient garbage;
        ASSERT_TRUE(garbage.Send(Message().U32(999).U32(1).Framed()));
        EXPECT_EQ(garbage.Answer(), -1);
    }
    if (!lumo::test::IsRoot())
        return;
    // An ordinary user gets a bounded number of connections; the service stays for others.
    int served = lumo::test::RunChild([&] {
        if (!lumo::test::BecomeOrdinaryUser())
            return 200;
        std::vector<std::unique_ptr<RawClient>> clients;
        int answered = 0;
        for (int i = 0; i < 40; ++i) {
            clients.push_back(std::make_unique<RawClient>());
            if (clients.back()->Connected() && clients.back()->Send(enumerate) &&
                clients.back()->Answer(10s) == 0)
                ++answered;
        }
        return answered;
    });
    EXPECT_EQ(served, 32);
    RawClient after;
    ASSERT_TRUE(after.Send(enumerate));
    EXPECT_EQ(after.Answer(), 0);
}

TEST_F(SpoolerProcess, RecordsAndListsComeWholeOverTheSocketAtEverySize) {
    StartSpooler();
    AddPrinter("A printer with a longer name");
    Configure({SpoolerRegistry::Number("HoldWrites", 1)});
    ProgramResult printed = Client({"print", "A printer with a longer name", "data"});
    DWORD id = static_cast<DWORD>(std::stoul(printed.out.substr(2)));
    PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    ASSERT_TRUE(winhost::OpenPrinterA("A printer with a longer name", &printer, &defaults));
    JOB_INFO_1A text{};
    std::string words = "A status text that makes the record longer";
    text.pStatus = words.data();
    ASSERT_TRUE(winhost::SetJobA(printer, id, 1, reinterpret_cast<LPBYTE>(&text), 0));
    struct {
        const char* what;
        std::function<BOOL(LPBYTE, DWORD, LPDWORD)> call;
    } calls[] = {
        {"printers",
         [](LPBYTE b, DWORD s, LPDWORD n) {
             DWORD c;
             return winhost::EnumPrintersA(PRINTER_ENUM_LOCAL, nullptr, 2, b, s, n, &c);
         }},
        {"monitors",
         [](LPBYTE b, DWORD s, LPDWORD n) {
             DWORD c;
             return winhost::EnumMonitorsA(nullptr, 2, b, s, n, &c);
         }},
        {"jobs",
         [&](LPBYTE b, DWORD s, LPDWORD n) {
             DWORD c;
             return winhost::EnumJobsA(printer, 0, 5, 1, b, s, n, &c);
         }},
        {"job",
         [&](LPBYTE b, DWORD s, LPDWORD n) { return winhost::GetJobA(printer, id, 1, b, s, n); }},
        {"printer",
         [&](LPBYTE b, DWORD s, LPDWORD n) { return winhost::GetPrinterA(printer, 2, b, s, n); }},
    };
    for (const auto& c : calls) {
        DWORD needed = 0;
        ASSERT_FALSE(c.call(nullptr, 0, &needed)) << c.what;
        for (DWORD size = 0; size < needed; size += 7) {
            std::vector<BYTE> buffer(size + 1);
            DWORD need = 0;
            EXPECT_FALSE(c.call(size ? buffer.data() : nullptr, size, &need)) << c.what << size;
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
            EXPECT_EQ(need, needed);
        }
        std::vector<BYTE> buffer(needed);
        EXPECT_TRUE(c.call(buffer.data(), needed, &needed)) << c.what << " " << GetLastError();
        if (std::string(c.what) == "job") {
            EXPECT_STREQ(reinterpret_cast<JOB_INFO_1A*>(buffer.data())->pStatus, words.c_str());
        }
    }
    // An Xcv answer larger than the message that carries a job's data still comes whole.
    HANDLE xcv = nullptr;
    PRINTER_DEFAULTSA admin{nullptr, nullptr, SERVER_ACCESS_ADMINISTER};
    ASSERT_TRUE(winhost::OpenPrinterA(",XcvMonitor Counting", &xcv, &admin));
    std::vector<BYTE> in(300000), out(300000);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<BYTE>(i * 13);
    DWORD needed = 0, status = 0;
    ASSERT_TRUE(winhost::XcvDataW(xcv, u"Echo", in.data(), static_cast<DWORD>(in.size()),
                                  out.data(), static_cast<DWORD>(out.size()), &needed, &status));
    EXPECT_EQ(status, ERROR_SUCCESS);
    EXPECT_EQ(out, in);
    winhost::ClosePrinter(xcv);
    Configure({SpoolerRegistry::Number("HoldWrites", 0)});
    HANDLE release = winhost::CreateEventA(nullptr, TRUE, FALSE, "COUNTMON_RELEASE");
    winhost::SetEvent(release);
    EXPECT_TRUE(WaitUntil(
        [&] { return Job("A printer with a longer name", id).status & JOB_STATUS_DELETED; }));
    winhost::CloseHandle(release);
    winhost::ClosePrinter(printer);
}

// A write larger than a message carries goes in many, one on its way while the last is
// answered: the job arrives whole and in order.
TEST_F(SpoolerProcess, AWriteOfManyMessagesArrivesWholeAndInOrder) {
    StartSpooler();
    AddPrinter("P1");
    std::string data(5 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 31 + i / 65536) & 0xFF);
    PRINTER_DEFAULTSA defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
    HANDLE printer = nullptr;
    ASSERT_TRUE(winhost::OpenPrinterA("P1", &printer, &defaults));
    std::string doc = "large", type = "RAW";
    DOC_INFO_1A info{doc.data(), nullptr, type.data()};
    DWORD id = winhost::StartDocPrinterA(printer, 1, reinterpret_cast<LPBYTE>(&info));
    DWORD written = 0;
    ASSERT_TRUE(
        winhost::WritePrinter(printer, data.data(), static_cast<DWORD>(data.size()), &written));
    EXPECT_EQ(written, data.size());
    ASSERT_TRUE(winhost::EndDocPrinter(printer));
    winhost::ClosePrinter(printer);
    ASSERT_TRUE(WaitUntil([&] { return Job("P1", id).status & JOB_STATUS_DELETED; }, 60s));
    EXPECT_EQ(Output("P1", id), data);
}
