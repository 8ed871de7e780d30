// Remote calls between real processes: a server in one, clients in others, and the
// clients that break the rules.
#include "ipc/Pipe.h"
#include "ipc/RpcCallStream.h"
#include "ipc/RpcClient.h"
#include "ipc/RpcServer.h"
#include "support/ChildProcess.h"
#include "support/LogCapture.h"
#include "support/Note.h"
#include "support/TestMachine.h"
#include "winhost/clock.h"
#include "winhost/errors.h"
#include "winhost/sync.h"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <stdexcept>
#include <thread>
#include <unistd.h>

using Zorvik::Buf::DataStreamBuffer;
using Zorvik::Com::kRpcConnectionCode;
using Zorvik::Com::kRpcMaxCallData;
using Zorvik::Com::Pipe;
using Zorvik::Com::RpcClient;
using Zorvik::Com::RpcEndpoint;
using Zorvik::Com::RpcServer;

namespace {

constexpr const char* kServer = "Global\\lumo-test_InstanceAPI";
constexpr const char* kPipe = "Global\\lumo-test_InstanceAPI_Pipe";

int32_t Version(DataStreamBuffer& in, DataStreamBuffer& out) {
    out.PutString("2.20");
    return 7;
}

int32_t Echo(DataStreamBuffer& in, DataStreamBuffer& out) {
    out.PutBytes(in.GetData(), in.GetLength());
    return static_cast<int32_t>(in.GetLength());
}

int32_t Throw(DataStreamBuffer&, DataStreamBuffer& out) {
    out.PutInt(1);
    throw std::runtime_error("endpoint failed");
}

// Holds the call until the named event is set (for a client that stays connected).
int32_t Hold(DataStreamBuffer&, DataStreamBuffer&) {
    HANDLE release = winhost::CreateEventA(nullptr, TRUE, FALSE, "lumo-test-release");
    winhost::WaitForSingleObject(release, INFINITE);
    return 1;
}

// Never returns: the server's process is killed in the middle of the call.
int32_t Hang(DataStreamBuffer&, DataStreamBuffer&) {
    lumo::test::WaitToBeKilled();
}

const RpcEndpoint kEndpoints[] = {
    {"Version", Version}, {"Echo", Echo}, {"Throw", Throw}, {"Hold", Hold}, {"Hang", Hang}};

class RpcTest : public ::testing::Test {
protected:
    void SetUp() override { lumo::test::UseTimeScale(20); }

    // A server thread in this process.
    static RpcServer* StartServer() {
        auto* server = new RpcServer(kServer, kEndpoints, std::size(kEndpoints));
        server->StartServer();
        return server;
    }

    // A server in a child process, running until the child is killed.
    static int StartServerProcess() {
        return lumo::test::StartChild([]() -> int {
            StartServer();
            lumo::test::WaitToBeKilled();
        });
    }

    // Waits (up to 10 s real) for the log to show a text.
    static bool Logged(lumo::test::LogCapture& log, const char* text) {
        for (int i = 0; i < 1000; ++i) {
            if (log.Contains(text))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

// A client that connects by hand, to break the call stream as no RpcClient would.
struct RawClient {
    Pipe pipe;
    bool Connect() {
        if (!pipe.CreateClient(kPipe, 5000))
            return false;
        int32_t code = kRpcConnectionCode;
        int32_t echo = 0;
        return pipe.Write(&code, 4) && pipe.Read(&echo, 4) && echo == code;
    }
};

// An owner that stops its server at once, while the thread is still making its pipe or
// has not run yet: the stop is not lost and the thread ends (as a module's unload needs).
TEST_F(RpcTest, AServerStoppedRightAfterItsStartEnds) {
    for (int i = 0; i < 20; ++i) {
        lumo::test::LogCapture log(1);
        StartServer()->StopAndDeleteServer();
        EXPECT_FALSE(log.Contains("Rpc server not stoped")) << i;
    }
    // The name is free again for the next server.
    RpcServer* server = StartServer();
    RpcClient client(kServer);
    DataStreamBuffer in, out;
    EXPECT_EQ(client.CallRemote("Version", in, out), 7);
    server->StopAndDeleteServer();
}

TEST_F(RpcTest, ClientsInOtherProcessesCallTheServersFunctions) {
    lumo::test::LogCapture log(2);
    RpcServer* server = StartServer();
    EXPECT_EQ(lumo::test::RunChild([] {
                  RpcClient client(kServer);
                  DataStreamBuffer in, out;
                  if (client.CallRemote("Version", in, out) != 7 || out.GetString() != "2.20")
                      return 1;
                  // Names count byte for byte; an unknown one gets 1708 and nothing else.
                  out.PutInt(5);
                  if (client.CallRemote("version", in, out) != 1708 || out.GetLength() != 0)
                      return 2;
                  // A function that throws is answered with 1708 and what it wrote.
                  if (client.CallRemote("Throw", in, out) != 1708 || out.GetInt() != 1)
                      return 3;
                  in.PutString("hello");
                  if (client.CallRemote("Echo", in, out) != 9 || out.GetString() != "hello")
                      return 4;
                  return 0;
              }),
              0);
    EXPECT_TRUE(log.Contains("RpcServer::CallLocalImplementation - Failed to find version"));
    EXPECT_TRUE(log.Contains("RpcServer::HandleCall - Failed to make the call to version"));
    EXPECT_TRUE(log.Contains("Unhandled error in 'Throw'"));
    EXPECT_TRUE(log.Contains("Created pipe Global\\lumo-test_InstanceAPI_Pipe, waiting for call"));
    // The shutdown call is answered, then the server's thread ends; its owner lets it go.
    EXPECT_EQ(lumo::test::RunChild([] {
                  RpcClient client(kServer);
                  DataStreamBuffer in, out;
                  return client.CallRemote("ShutDownRpcServer", in, out);
              }),
              0);
    EXPECT_TRUE(Logged(log, "End of server Global\\lumo-test_InstanceAPI_Pipe")) << log.Dump();
    EXPECT_TRUE(log.Contains("A call to Shutdown RPC server"));
    EXPECT_TRUE(server->WaitForStoped(10000));
    server->StopAndDeleteServer();
}

TEST_F(RpcTest, TheLargestInDataTravelsBothWaysAndALargerOneNeverLeaves) {
    int child = StartServerProcess();
    RpcClient client(kServer);
    DataStreamBuffer in, out;
    for (DWORD i = 0; i < kRpcMaxCallData; ++i)
        in.PutBytes(&i, 1);
    EXPECT_EQ(client.CallRemote("Echo", in, out), static_cast<int32_t>(kRpcMaxCallData));
    ASSERT_EQ(out.GetLength(), in.GetLength());
    EXPECT_EQ(std::memcmp(out.GetData(), in.GetData(), in.GetLength()), 0);

    lumo::test::LogCapture log(2);
    in.PutBytes("x", 1);
    EXPECT_EQ(client.CallRemote("Echo", in, out), 1726);
    EXPECT_TRUE(log.Contains("Call Echo too large (name 4, indata 65537 bytes)")) << log.Dump();
    // The server is still there for the next call.
    DataStreamBuffer none;
    EXPECT_EQ(client.CallRemote("Version", none, out), 7);
    lumo::test::KillChild(child);
    lumo::test::WaitChild(child);
}

// Wrong connection codes, broken calls and clients that vanish half-way: the server logs
// each and is ready for the next client.
TEST_F(RpcTest, BrokenClientsLeaveTheServerServing) {
    lumo::test::LogCapture log(2);
    RpcServer* server = StartServer();
    struct Case {
        const char* what;
        int (*client)();
        const char* logged;
    } cases[] = {
        {"wrong connection code",
         [] {
             Pipe pipe;
             if (!pipe.CreateClient(kPipe, 5000))
                 return 1;
             int32_t code = 1234, echo = 0;
             pipe.Write(&code, 4);
             // No echo comes: the client's read runs out, as RpcClient's does (1722).
             return pipe.Read(&echo, 4) ? 2 : 0;
         },
         "Wrong connection code 1234 != 1280265554"},
        {"truncated call, then gone",
         [] {
             RawClient c;
             if (!c.Connect())
                 return 1;
             int32_t size = 10;
             c.pipe.Write(&size, 4);
             c.pipe.Write("abc", 3);
             lumo::test::ExitAtOnce(0); // without closing anything
         },
         "RpcServer::ReadCall - Failed to read call name"},
        {"huge name size",
         [] {
             RawClient c;
             if (!c.Connect())
                 return 1;
             int32_t size = 0x7FFFFFFF;
             c.pipe.Write(&size, 4);
             lumo::test::ExitAtOnce(0);
         },
         "Call name size 2147483647 above 256, broken call"},
        {"huge in-data size, then killed",
         [] {
             RawClient c;
             if (!c.Connect())
                 return 1;
             int32_t size = 4;
             c.pipe.Write(&size, 4);
             c.pipe.Write("Echo", 4);
             size = -1;
             c.pipe.Write(&size, 4);
             c.pipe.Flush();
             lumo::test::KillSelf();
         },
         "Indata size 4294967295 above 65536, broken call"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.Clear();
        int code = lumo::test::RunChild(c.client);
        EXPECT_TRUE(code == 0 || code == lumo::test::kKilledExitCode) << code;
        EXPECT_TRUE(Logged(log, c.logged)) << log.Dump();
        EXPECT_TRUE(Logged(log, "RpcServer::Run - Failed to handle call")) << log.Dump();
        EXPECT_EQ(lumo::test::RunChild([] {
                      RpcClient client(kServer);
                      DataStreamBuffer in, out;
                      return client.CallRemote("Version", in, out);
                  }),
                  7);
    }
    server->StopAndDeleteServer();
}

TEST_F(RpcTest, AServerKilledInTheMiddleOfACallFailsItAndTheNextStartsClean) {
    int first = StartServerProcess();
    RpcClient client(kServer);
    DataStreamBuffer in, out;
    std::thread killer([&] {
        winhost::Sleep(1000); // the call is under way by then
        lumo::test::KillChild(first);
    });
    lumo::test::LogCapture log(2);
    EXPECT_EQ(client.CallRemote("Hang", in, out), 1726);
    killer.join();
    lumo::test::WaitChild(first);
    EXPECT_TRUE(log.Contains("Writer gone")) << log.Dump();
    EXPECT_TRUE(log.Contains("Failed to call Hang")) << log.Dump();

    int second = StartServerProcess();
    EXPECT_EQ(client.CallRemote("Version", in, out), 7);
    EXPECT_EQ(out.GetString(), "2.20");
    lumo::test::KillChild(second);
    lumo::test::WaitChild(second);
}

// Clients killed at random moments of their calls leave whatever they had in the pipes,
// and the server may not have seen them go when the next one connects: that next call
// still succeeds, with its own answer.
TEST_F(RpcTest, AClientKilledAtAnyMomentOfItsCallLeavesTheNextCallWhole) {
    RpcServer* server = StartServer();
    std::mt19937 random(20261218);
    std::uniform_int_distribution<int> moment(0, 1200); // 0 to 60 ms at the time scale 20
    auto started = std::chrono::steady_clock::now();
    std::string broken;
    for (int i = 0; i < 40 && std::chrono::steady_clock::now() - started < std::chrono::seconds(60);
         ++i) {
        int victim = lumo::test::StartChild([]() -> int {
            DataStreamBuffer in, out;
            in.PutBytes(std::string(600, 'k').data(), 600);
            for (;;)
                RpcClient(kServer).CallRemote("Echo", in, out);
        });
        int delay = moment(random);
        winhost::Sleep(static_cast<DWORD>(delay));
        lumo::test::KillChild(victim);
        lumo::test::WaitChild(victim);
        int result = lumo::test::RunChild([i] {
            alarm(20); // a call that hangs ends this child, not the test
            DataStreamBuffer in, out;
            std::string mine = "call " + std::to_string(i);
            in.PutString(mine);
            int32_t r = RpcClient(kServer).CallRemote("Echo", in, out);
            if (r != static_cast<int32_t>(in.GetLength()))
                return r == 1722 ? 1 : r == 1726 ? 2 : 3;
            return out.GetString() == mine ? 0 : 4;
        });
        if (result != 0)
            broken += " " + std::to_string(delay) + ":" + std::to_string(result);
    }
    EXPECT_EQ(broken, "") << "kill moment (machine ms) : how the next call broke";
    server->StopAndDeleteServer();
}

// The pipe's ends are exclusive: while one client is connected a second waits 5000 ms
// for them and fails with 1722.
TEST_F(RpcTest, ASecondClientFailsAfterFiveSecondsWhileTheFirstIsConnected) {
    RpcServer* server = StartServer();
    HANDLE release = winhost::CreateEventA(nullptr, TRUE, FALSE, "lumo-test-release");
    int first = lumo::test::StartChild([] {
        RpcClient client(kServer);
        DataStreamBuffer in, out;
        return client.CallRemote("Hold", in, out);
    });
    winhost::Sleep(500); // the first is connected and held by then
    DWORD started = winhost::GetTickCount();
    int second = lumo::test::RunChild([] {
        RpcClient client(kServer);
        DataStreamBuffer in, out;
        return client.CallRemote("Version", in, out) == 1722 ? 0 : 1;
    });
    DWORD waited = winhost::GetTickCount() - started;
    EXPECT_EQ(second, 0);
    EXPECT_GE(waited, 5000u);
    winhost::SetEvent(release);
    EXPECT_EQ(lumo::test::WaitChild(first), 1);
    winhost::CloseHandle(release);
    server->StopAndDeleteServer();
}

// Names that an ordinary user made first are refused, and the server keeps trying (one
// error line for the whole time, not one a try) until they are free; then it serves.
TEST_F(RpcTest, AServerWhoseNamesAreSquattedServesOnceTheSquatterHasGone) {
    if (!lumo::test::IsRoot())
        GTEST_SKIP() << "needs root to drop to an ordinary user";
    lumo::test::Note squatted, leave;
    int squatter = lumo::test::StartChild([&] {
        if (!lumo::test::BecomeOrdinaryUser()) {
            squatted.Send('n');
            return 90;
        }
        HANDLE h =
            winhost::CreateMutexA(nullptr, FALSE, (std::string(kPipe) + "_PipeS1_PipeTm").c_str());
        squatted.Send(h ? 'y' : 'n');
        leave.Receive();
        return 0;
    });
    ASSERT_EQ(squatted.Receive(), 'y');
    lumo::test::LogCapture log(2);
    RpcServer* server = StartServer();
    RpcClient client(kServer);
    DataStreamBuffer in, out;
    EXPECT_EQ(client.CallRemote("Version", in, out), 1722); // the client refuses them too
    winhost::Sleep(3000);                                   // time for several tries of the server
    EXPECT_TRUE(
        log.Contains("Refusing Global\\lumo-test_InstanceAPI_Pipe_PipeS1, made by another user"))
        << log.Dump();
    EXPECT_EQ(log.Count("RpcServer::Run - Failed to create RPC server"), 1u) << log.Dump();
    EXPECT_EQ(log.Count("Pipe::CreateServer - Failed to create pipe"), 1u) << log.Dump();

    leave.Send();
    EXPECT_EQ(lumo::test::WaitChild(squatter), 0);
    int32_t result = 0;
    for (int i = 0; i < 20 && (result = client.CallRemote("Version", in, out)) != 7; ++i)
        winhost::Sleep(500);
    EXPECT_EQ(result, 7);
    EXPECT_TRUE(log.Contains("Created pipe Global\\lumo-test_InstanceAPI_Pipe, waiting for call"));
    server->StopAndDeleteServer();
}

TEST_F(RpcTest, WithoutAServerACallFailsWithServerUnavailable) {
    lumo::test::LogCapture log(2);
    RpcClient client(kServer);
    DataStreamBuffer in, out;
    EXPECT_EQ(client.CallRemote("Version", in, out), 1722);
    EXPECT_TRUE(log.Contains("Failed to connect")) << log.Dump();
}

} // namespace
