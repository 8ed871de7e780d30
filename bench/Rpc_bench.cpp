// What a remote call between two processes costs over the shared-memory pipes, against
// the same call stream by the plainest means (bench/support/CallChannel): over two 1 KiB
// rings in memory mapped once with process-shared locks, the anchor of the pipes, and over
// a Unix socket pair for comparison. An empty call and a call with the largest in-data the
// call stream allows (echoed back). The server is a real RpcServer in a child process; the
// client keeps its pipe and sends the connection code before every call, as each
// RpcClient call does, so that the exchange itself is measured. A whole CallRemote (the
// client's pipe opened, the call, the pipe closed) is measured against connecting a Unix
// socket, the same call and closing it.
#include "ipc/Pipe.h"
#include "ipc/RpcCallStream.h"
#include "ipc/RpcClient.h"
#include "ipc/RpcPipeStream.h"
#include "ipc/RpcServer.h"
#include "net/DataStreamBuffer.h"
#include "support/CallChannel.h"
#include "support/SharedRing.h"

#include <benchmark/benchmark.h>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using lumo::bench::CallChannel;
using lumo::bench::SharedRing;
using Zorvik::Buf::DataStreamBuffer;
using Zorvik::Com::kRpcConnectionCode;
using Zorvik::Com::kRpcMaxCallData;
using Zorvik::Com::Pipe;
using Zorvik::Com::RpcCallStream;
using Zorvik::Com::RpcClient;
using Zorvik::Com::RpcEndpoint;
using Zorvik::Com::RpcServer;

namespace {

constexpr const char* kServer = "Global\\lumo-bench_InstanceAPI";

int32_t Echo(DataStreamBuffer& in, DataStreamBuffer& out) {
    out.PutBytes(in.GetData(), in.GetLength());
    return 0;
}
int32_t Version(DataStreamBuffer&, DataStreamBuffer& out) {
    return 7;
}
const RpcEndpoint kEndpoints[] = {{"Echo", Echo}, {"Version", Version}};

class ServerProcess {
public:
    template <class F> explicit ServerProcess(F body) {
        myPid = fork();
        if (myPid == 0) {
            body();
            _exit(0);
        }
    }
    ~ServerProcess() {
        kill(myPid, SIGKILL);
        waitpid(myPid, nullptr, 0);
    }

private:
    pid_t myPid;
};

void RunRpcServer() {
    (new RpcServer(kServer, kEndpoints, std::size(kEndpoints)))->StartServer();
    for (;;)
        pause();
}

void PipeExchange(benchmark::State& state, const std::string& name, size_t inLength) {
    ServerProcess server(RunRpcServer);
    Pipe pipe;
    if (!pipe.CreateClient(std::string(kServer) + "_Pipe", 5000)) {
        state.SkipWithError("no pipe");
        return;
    }
    std::vector<BYTE> call = CallChannel::CallBytes(name, inLength);
    Zorvik::Com::RpcPipeStream source(pipe);
    DataStreamBuffer out;
    for (auto _ : state) {
        int32_t code = kRpcConnectionCode, echo = 0, result = 0;
        if (!pipe.Write(&code, 4) || !RpcCallStream::ReadInt(source, echo) ||
            !pipe.Write(call.data(), static_cast<DWORD>(call.size())) ||
            !RpcCallStream::ReadCallResult(source, out, result)) {
            state.SkipWithError("call failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * inLength * 2));
    pipe.Close();
}

// The calls of a benchmark over a channel to a server process.
void ChannelCalls(benchmark::State& state, CallChannel& aChannel, const std::string& name,
                  size_t inLength) {
    std::vector<BYTE> call = CallChannel::CallBytes(name, inLength);
    DataStreamBuffer out;
    for (auto _ : state) {
        int32_t result = 0;
        if (!aChannel.Call(call, out, result)) {
            state.SkipWithError("call failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * inLength * 2));
}

// The same calls over two shared rings, mapped once before the server process forks off.
void RingExchange(benchmark::State& state, const std::string& name, size_t inLength) {
    SharedRing* rings = SharedRing::MakeShared(2);
    if (!rings) {
        state.SkipWithError("no shared memory");
        return;
    }
    {
        ServerProcess server([&] { CallChannel(&rings[0], &rings[1]).Serve(); });
        CallChannel channel(&rings[1], &rings[0]);
        ChannelCalls(state, channel, name, inLength);
    }
    SharedRing::FreeShared(rings, 2);
}

void SocketExchange(benchmark::State& state, const std::string& name, size_t inLength) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        state.SkipWithError("no socket");
        return;
    }
    {
        ServerProcess server([&] {
            close(fds[0]);
            CallChannel(fds[1]).Serve();
        });
        close(fds[1]);
        CallChannel channel(fds[0]);
        ChannelCalls(state, channel, name, inLength);
    }
    close(fds[0]);
}

void Anchor_SharedRingsEmptyCall(benchmark::State& state) {
    RingExchange(state, "Version", 0);
}
BENCHMARK(Anchor_SharedRingsEmptyCall)->UseRealTime();

void Anchor_UnixSocketEmptyCall(benchmark::State& state) {
    SocketExchange(state, "Version", 0);
}
BENCHMARK(Anchor_UnixSocketEmptyCall)->UseRealTime();

void Rpc_PipeEmptyCall(benchmark::State& state) {
    PipeExchange(state, "Version", 0);
    state.SetLabel("vs Anchor_SharedRingsEmptyCall/real_time");
}
BENCHMARK(Rpc_PipeEmptyCall)->UseRealTime();

void Anchor_SharedRingsLargestCall(benchmark::State& state) {
    RingExchange(state, "Echo", kRpcMaxCallData);
}
BENCHMARK(Anchor_SharedRingsLargestCall)->UseRealTime();

void Anchor_UnixSocketLargestCall(benchmark::State& state) {
    SocketExchange(state, "Echo", kRpcMaxCallData);
}
BENCHMARK(Anchor_UnixSocketLargestCall)->UseRealTime();

void Rpc_PipeLargestCall(benchmark::State& state) {
    PipeExchange(state, "Echo", kRpcMaxCallData);
    state.SetLabel("vs Anchor_SharedRingsLargestCall/real_time");
}
BENCHMARK(Rpc_PipeLargestCall)->UseRealTime();

// Connecting a Unix socket to a listening server, the same empty call, closing it.
void Anchor_UnixSocketConnectCallClose(benchmark::State& state) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/lumo-bench-call-%d",
                  static_cast<int>(getpid()));
    unlink(address.sun_path);
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 16) != 0) {
        state.SkipWithError("no listening socket");
        close(listener);
        return;
    }
    {
        ServerProcess server([&] {
            for (;;) {
                int connection = accept(listener, nullptr, nullptr);
                if (connection < 0)
                    return;
                CallChannel(connection).Serve();
                close(connection);
            }
        });
        std::vector<BYTE> call = CallChannel::CallBytes("Version", 0);
        DataStreamBuffer out;
        for (auto _ : state) {
            int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            int32_t result = 0;
            bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                      CallChannel(fd).Call(call, out, result);
            close(fd);
            if (!ok) {
                state.SkipWithError("call failed");
                break;
            }
        }
    }
    close(listener);
    unlink(address.sun_path);
}
BENCHMARK(Anchor_UnixSocketConnectCallClose)->UseRealTime();

// A whole CallRemote: the client's pipe opened, the call, the pipe closed.
void Rpc_CallRemoteWhole(benchmark::State& state) {
    ServerProcess server(RunRpcServer);
    RpcClient client(kServer);
    DataStreamBuffer in, out;
    for (auto _ : state)
        if (client.CallRemote("Version", in, out) != 7) {
            state.SkipWithError("call failed");
            break;
        }
    state.SetLabel("vs Anchor_UnixSocketConnectCallClose/real_time");
}
BENCHMARK(Rpc_CallRemoteWhole)->UseRealTime()->MinTime(1.0);

} // namespace
