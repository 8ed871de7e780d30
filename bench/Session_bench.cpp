// The print session's message throughput against a simulated print server: print data
// messages of 512 to 65535 bytes, and every eighth message a status request whose answer
// is awaited before the next (as the flow control does), scripted over RidaNet. The
// anchor is a bare sender of the host doing the same exchange with TCP_NODELAY and one
// gathered write a message. Bare_TwoSendsNagle is that sender as the protocol was first
// sent, header and data in two sends without TCP_NODELAY: the 40 ms stall that the
// session must never show (counter "worst_exchange_ms"). Bytes per second count the print
// data alone (seven messages in eight), not the status exchanges; every case runs at
// least a second, so that the large messages give enough exchanges for a steady figure
// (./lumo bench --report repeats them and gives the median and spread).
#include "SimProcess.h"
#include "foundation/Log.h"
#include "net/rida/RidaNet.h"
#include "net/rida/RidaPacket.h"
#include "support/SimServer.h"
#include "winhost/socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

using lumo::printserver::SimProcess;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kEvery = 8;
// One status request record: basic status.
const uint8_t kRequest[4] = {0xa0, 0xe0, 0x04, 0x00};

SimProcess* Server(benchmark::State& state) {
    return lumo::bench::SimServer(
        state, {"--alive-interval", "0", "--log", "none", "--set",
                R"({"push":{"codes":[],"interval_ms":0},"buffer":{"blocks":255}})"});
}

void Report(benchmark::State& state, double aWorst) {
    state.SetItemsProcessed(state.iterations());
    // The print data messages alone: every kEvery-th iteration is a status exchange.
    int64_t printMessages = state.iterations() - state.iterations() / kEvery;
    state.SetBytesProcessed(printMessages * state.range(0));
    state.counters["worst_exchange_ms"] = aWorst;
}

void Session_RidaNet(benchmark::State& state) {
    SimProcess* sim = Server(state);
    if (!sim)
        return;
    winhost::WSADATA data;
    winhost::WSAStartup(0x0101, &data);
    Zorvik::Util::Log::Instance().SetLevels(0, 0);
    PmDll::Net::Rida::RidaNet net;
    net.SetTimeout(90000);
    if (!net.OpenConnection(PmDll::Net::Rida::RidaAddress(sim->Address(0)), false)) {
        state.SkipWithError("no print session");
        return;
    }
    std::vector<BYTE> page(static_cast<size_t>(state.range(0)), 0x5a);
    PmDll::Net::Rida::RidaPacket answer(4096);
    double worst = 0;
    long i = 0;
    for (auto _ : state) {
        if (++i % kEvery != 0) {
            if (!net.WritePrint(page.data(), static_cast<DWORD>(page.size()))) {
                state.SkipWithError("print data failed");
                break;
            }
            continue;
        }
        auto start = Clock::now();
        unsigned index = 0;
        bool closed = false;
        bool ok = net.WriteRequest(kRequest, sizeof kRequest);
        while (ok && net.Read(answer, index, closed) && !closed && answer.GetCode() != 0x26) {
        }
        if (!ok || closed || answer.GetCode() != 0x26) {
            state.SkipWithError("no answer to the status request");
            break;
        }
        worst = std::max(worst,
                         std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    net.EndOfJob();
    net.ShutdownConnection();
    net.Close();
    winhost::WSACleanup();
    Report(state, worst);
    state.SetLabel("vs Anchor_BareSender/" + std::to_string(state.range(0)) +
                   "/min_time:1.000/real_time");
}

// The bare sender: one socket, a gathered write a message, with or without TCP_NODELAY.
class Bare {
public:
    Bare(const std::string& anAddress, bool aNoDelay, bool aGathered) : myGathered(aGathered) {
        myFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = aNoDelay ? 1 : 0;
        setsockopt(myFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(10260);
        inet_pton(AF_INET, anAddress.c_str(), &to.sin_addr);
        myOk = connect(myFd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~Bare() {
        uint8_t end[4] = {0x23, 0x01, 0x00, 0x00};
        Write(end, 4);
        close(myFd);
    }
    bool Ok() const { return myOk; }
    bool Message(uint8_t aKind, const uint8_t* aData, size_t aSize) {
        uint8_t header[4] = {0x22, aKind, static_cast<uint8_t>(aSize & 0xFF),
                             static_cast<uint8_t>(aSize >> 8)};
        if (!myGathered)
            return Write(header, 4) && Write(aData, aSize);
        iovec pieces[2] = {{header, 4}, {const_cast<uint8_t*>(aData), aSize}};
        size_t total = 4 + aSize;
        while (total > 0) {
            ssize_t n = writev(myFd, pieces, 2);
            if (n <= 0)
                return false;
            total -= static_cast<size_t>(n);
            for (iovec& p : pieces) {
                size_t taken = std::min(p.iov_len, static_cast<size_t>(n));
                p.iov_base = static_cast<uint8_t*>(p.iov_base) + taken;
                p.iov_len -= taken;
                n -= static_cast<ssize_t>(taken);
            }
        }
        return true;
    }
    // Reads messages until a print status response has come whole.
    bool Answer() {
        for (;;) {
            uint8_t code;
            if (!Read(&code, 1))
                return false;
            if (code != 0x26)
                continue; // print ping or alive
            uint8_t length[2];
            if (!Read(length, 2))
                return false;
            std::vector<uint8_t> payload(length[0] | (length[1] << 8));
            return Read(payload.data(), payload.size());
        }
    }

private:
    bool Write(const uint8_t* aData, size_t aSize) {
        while (aSize > 0) {
            ssize_t n = send(myFd, aData, aSize, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            aData += n;
            aSize -= static_cast<size_t>(n);
        }
        return true;
    }
    bool Read(uint8_t* aData, size_t aSize) {
        while (aSize > 0) {
            ssize_t n = recv(myFd, aData, aSize, 0);
            if (n <= 0)
                return false;
            aData += n;
            aSize -= static_cast<size_t>(n);
        }
        return true;
    }

    int myFd = -1;
    bool myOk = false;
    bool myGathered;
};

void BareExchange(benchmark::State& state, bool aNoDelay, bool aGathered) {
    SimProcess* sim = Server(state);
    if (!sim)
        return;
    Bare bare(sim->Address(0), aNoDelay, aGathered);
    if (!bare.Ok()) {
        state.SkipWithError("no connection");
        return;
    }
    std::vector<uint8_t> page(static_cast<size_t>(state.range(0)), 0x5a);
    double worst = 0;
    long i = 0;
    for (auto _ : state) {
        if (++i % kEvery != 0) {
            if (!bare.Message(1, page.data(), page.size())) {
                state.SkipWithError("print data failed");
                break;
            }
            continue;
        }
        auto start = Clock::now();
        if (!bare.Message(2, kRequest, sizeof kRequest) || !bare.Answer()) {
            state.SkipWithError("no answer to the status request");
            break;
        }
        worst = std::max(worst,
                         std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    Report(state, worst);
}

void Anchor_BareSender(benchmark::State& state) {
    BareExchange(state, true, true);
}

void Bare_TwoSendsNagle(benchmark::State& state) {
    BareExchange(state, false, false);
    state.SetLabel("vs Anchor_BareSender/" + std::to_string(state.range(0)) +
                   "/min_time:1.000/real_time");
}

BENCHMARK(Anchor_BareSender)
    ->Arg(512)
    ->Arg(4096)
    ->Arg(16384)
    ->Arg(65535)
    ->MinTime(1.0)
    ->UseRealTime();
BENCHMARK(Session_RidaNet)
    ->Arg(512)
    ->Arg(4096)
    ->Arg(16384)
    ->Arg(65535)
    ->MinTime(1.0)
    ->UseRealTime();
BENCHMARK(Bare_TwoSendsNagle)->Arg(512)->Arg(65535)->MinTime(2)->UseRealTime();

} // namespace
