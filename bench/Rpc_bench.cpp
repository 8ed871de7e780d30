// What a remote call between two processes costs over the shared-memory pipes, against the
// same byte exchange over a Unix-domain socket: an empty call, and a call with the largest
// in-data the call stream allows (echoed back). The server is a real RpcServer in a
// child process; the client keeps its pipe and sends the connection code before every
// call, as each RpcClient call does, so that the exchange itself is measured. Opening and
// closing the client's pipe (CallRemote whole) is measured on its own: its closing pause
// dominates it.
#include "ipc/Pipe.h"
#include "ipc/RpcCallStream.h"
#include "ipc/RpcClient.h"
#include "ipc/RpcPipeStream.h"
#include "ipc/RpcServer.h"
#include "net/DataStreamBuffer.h"

#include <benchmark/benchmark.h>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using Zorvik::Buf::DataStreamBuffer;
using Zorvik::Com::kRpcConnectionCode;
using Zorvik::Com::kRpcMaxCallData;
using Zorvik::Com::Pipe;
using Zorvik::Com::RpcByteSource;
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

// The stream of one call as a client writes it.
std::vector<BYTE> CallBytes(const std::string& name, size_t inLength) {
    DataStreamBuffer s;
    s.PutInt(static_cast<int32_t>(name.size()));
    s.PutBytes(name.data(), name.size());
    s.PutInt(static_cast<int32_t>(inLength));
    for (size_t i = 0; i < inLength; ++i)
        s.PutBytes("x", 1);
    return std::vector<BYTE>(s.GetData(), s.GetData() + s.GetLength());
}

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

class SocketSource : public RpcByteSource {
public:
    explicit SocketSource(int fd) : myFd(fd) {}
    bool Read(void* b, DWORD n) override {
        auto* p = static_cast<char*>(b);
        while (n > 0) {
            ssize_t got = read(myFd, p, n);
            if (got <= 0)
                return false;
            p += got;
            n -= static_cast<DWORD>(got);
        }
        return true;
    }

private:
    int myFd;
};

bool WriteAll(int fd, const void* data, size_t n) {
    auto* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t put = write(fd, p, n);
        if (put <= 0)
            return false;
        p += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

// The anchor's server: the same stream, answered the same way, over a socket.
void RunSocketServer(int fd) {
    SocketSource source(fd);
    for (;;) {
        int32_t code = 0;
        if (!RpcCallStream::ReadInt(source, code) || !WriteAll(fd, &code, 4))
            return;
        std::string name;
        DataStreamBuffer in, out;
        if (!RpcCallStream::ReadCall(source, true, name, in))
            return;
        int32_t result = name == "Echo" ? Echo(in, out) : Version(in, out);
        DataStreamBuffer answer;
        answer.PutInt(static_cast<int32_t>(out.GetLength()));
        answer.PutBytes(out.GetData(), out.GetLength());
        answer.PutInt(result);
        if (!WriteAll(fd, answer.GetData(), answer.GetLength()))
            return;
    }
}

void PipeExchange(benchmark::State& state, const std::string& name, size_t inLength) {
    ServerProcess server(RunRpcServer);
    Pipe pipe;
    if (!pipe.CreateClient(std::string(kServer) + "_Pipe", 5000)) {
        state.SkipWithError("no pipe");
        return;
    }
    std::vector<BYTE> call = CallBytes(name, inLength);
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

void SocketExchange(benchmark::State& state, const std::string& name, size_t inLength) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        state.SkipWithError("no socket");
        return;
    }
    {
        ServerProcess server([&] {
            close(fds[0]);
            RunSocketServer(fds[1]);
        });
        close(fds[1]);
        std::vector<BYTE> call = CallBytes(name, inLength);
        SocketSource source(fds[0]);
        DataStreamBuffer out;
        for (auto _ : state) {
            int32_t code = kRpcConnectionCode, echo = 0, result = 0;
            if (!WriteAll(fds[0], &code, 4) || !RpcCallStream::ReadInt(source, echo) ||
                !WriteAll(fds[0], call.data(), call.size()) ||
                !RpcCallStream::ReadCallResult(source, out, result)) {
                state.SkipWithError("call failed");
                break;
            }
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * inLength * 2));
    }
    close(fds[0]);
}

void Anchor_UnixSocketEmptyCall(benchmark::State& state) {
    SocketExchange(state, "Version", 0);
}
BENCHMARK(Anchor_UnixSocketEmptyCall)->UseRealTime();

void Rpc_PipeEmptyCall(benchmark::State& state) {
    PipeExchange(state, "Version", 0);
    state.SetLabel("vs Anchor_UnixSocketEmptyCall/real_time");
}
BENCHMARK(Rpc_PipeEmptyCall)->UseRealTime();

void Anchor_UnixSocketLargestCall(benchmark::State& state) {
    SocketExchange(state, "Echo", kRpcMaxCallData);
}
BENCHMARK(Anchor_UnixSocketLargestCall)->UseRealTime();

void Rpc_PipeLargestCall(benchmark::State& state) {
    PipeExchange(state, "Echo", kRpcMaxCallData);
    state.SetLabel("vs Anchor_UnixSocketLargestCall/real_time");
}
BENCHMARK(Rpc_PipeLargestCall)->UseRealTime();

// A whole CallRemote: the client's pipe opened, the call, the pipe closed (each end's
// close pauses 200 ms so that waiters of the other end wake before its objects go).
void Rpc_CallRemoteWhole(benchmark::State& state) {
    ServerProcess server(RunRpcServer);
    RpcClient client(kServer);
    DataStreamBuffer in, out;
    for (auto _ : state)
        if (client.CallRemote("Version", in, out) != 7) {
            state.SkipWithError("call failed");
            break;
        }
    state.SetLabel("vs Anchor_UnixSocketEmptyCall/real_time");
}
BENCHMARK(Rpc_CallRemoteWhole)->UseRealTime()->Iterations(5);

} // namespace
