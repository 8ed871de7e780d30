// Discovery over the private network: N simulated print servers, in several simulator
// processes that answer in parallel (so that the answers come faster than one receiver
// takes them, and the receiver's own cost shows), answer one broadcast ping. The anchor is
// a bare receiver of the host (one UDP socket with the same receive buffer) that sends
// the same pings and takes the answers, measured on the same network in the same run.
// The monitor's rounds after the first update known printers; its first round inserts
// every printer with its registry record, against the bare receiver that appends each new
// printer's record to a file as .reg text with open, write and close
// (bench/support/FileAppend), the plainest way to keep it. Every round counts the answers
// it lost (counter "lost": none may be).
#include "SimProcess.h"
#include "foundation/Log.h"
#include "foundation/Reg.h"
#include "foundation/ThreadMonitorLock.h"
#include "net/rida/RidaDispatcherMgr.h"
#include "net/rida/RidaNet.h"
#include "printers/PrinterMgr.h"
#include "support/FileAppend.h"
#include "support/PrinterRecordText.h"
#include "winhost/hosted.h"
#include "winhost/socket.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <vector>

using lumo::printserver::SimProcess;
using PmDll::Pm::PrinterID;
using PmDll::Pm::PrinterMgr;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kRoundLimit = std::chrono::seconds(3);

// The simulators of the current count: every simulator of the network answers every
// broadcast, so those of another count are stopped first.
constexpr size_t kResponders = 4;
std::vector<std::unique_ptr<SimProcess>> theSims;
std::vector<std::string> theAddresses;

const std::vector<std::string>* Servers(benchmark::State& state, size_t aCount) {
    if (!theSims.empty() && theAddresses.size() == aCount)
        return &theAddresses;
    for (auto& sim : theSims)
        sim->Stop();
    theSims.clear();
    theAddresses.clear();
    std::string machine = winhost::hosted::RegistryFolder();
    machine.resize(machine.rfind('/'));
    setenv("LUMO_MACHINE", machine.c_str(), 1);
    for (size_t p = 0; p < kResponders; ++p) {
        size_t count = aCount / kResponders + (p < aCount % kResponders ? 1 : 0);
        auto sim = std::make_unique<SimProcess>();
        std::string error;
        // Each takes the next free addresses of the LAN.
        if (!sim->Start(
                {"--count", std::to_string(count), "--alive-interval", "0", "--log", "none"},
                &error, std::chrono::seconds(120))) {
            state.SkipWithError(("the print servers did not start: " + error).c_str());
            for (auto& started : theSims)
                started->Stop();
            theSims.clear();
            theAddresses.clear();
            return nullptr;
        }
        for (size_t i = 0; i < count; ++i)
            theAddresses.push_back(sim->Address(i));
        theSims.push_back(std::move(sim));
    }
    return &theAddresses;
}

// The bare receiver: the same pings by broadcast, the answers of the servers taken, and for
// each server first heard in a round, aNewServer called with its address.
class BareReceiver {
public:
    explicit BareReceiver(const std::vector<std::string>& theAddresses) {
        for (size_t i = 0; i < theAddresses.size(); ++i) {
            in_addr a{};
            inet_pton(AF_INET, theAddresses[i].c_str(), &a);
            myServers[a.s_addr] = i;
        }
        myFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int on = 1, size = Zorvik::Net::IPNetwork::kDatagramReceiveBuffer;
        setsockopt(myFd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        if (setsockopt(myFd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
            setsockopt(myFd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        bind(myFd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        socklen_t length = sizeof local;
        getsockname(myFd, reinterpret_cast<sockaddr*>(&local), &length);
        myPort = ntohs(local.sin_port);
    }
    ~BareReceiver() { close(myFd); }
    BareReceiver(const BareReceiver&) = delete;
    BareReceiver& operator=(const BareReceiver&) = delete;

    // One round: the number of servers heard.
    template <class F> size_t Round(F aNewServer) {
        uint8_t pingV2[5] = {0x24, 0x03, 0x00, static_cast<uint8_t>(myPort & 0xFF),
                             static_cast<uint8_t>(myPort >> 8)};
        uint8_t pingV1[1] = {0x02};
        sockaddr_in broadcast{};
        broadcast.sin_family = AF_INET;
        broadcast.sin_port = htons(10260);
        broadcast.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        sendto(myFd, pingV2, sizeof pingV2, 0, reinterpret_cast<sockaddr*>(&broadcast),
               sizeof broadcast);
        sendto(myFd, pingV1, sizeof pingV1, 0, reinterpret_cast<sockaddr*>(&broadcast),
               sizeof broadcast);
        std::vector<bool> answered(myServers.size());
        size_t count = 0;
        auto end = Clock::now() + kRoundLimit;
        while (count < myServers.size() && Clock::now() < end) {
            pollfd p{myFd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            uint8_t buffer[2048];
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            ssize_t got = recvfrom(myFd, buffer, sizeof buffer, 0,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
            auto at = myServers.find(from.sin_addr.s_addr);
            if (got >= 88 && buffer[0] == 0x25 && at != myServers.end() && !answered[at->second]) {
                answered[at->second] = true;
                ++count;
                aNewServer(from.sin_addr);
            }
        }
        return count;
    }

private:
    std::unordered_map<uint32_t, size_t> myServers;
    int myFd = -1;
    uint16_t myPort = 0;
};

void Anchor_BareReceiverRound(benchmark::State& state) {
    size_t n = static_cast<size_t>(state.range(0));
    const std::vector<std::string>* servers = Servers(state, n);
    if (!servers)
        return;
    BareReceiver receiver(*servers);
    size_t lost = 0;
    for (auto _ : state)
        lost += n - receiver.Round([](in_addr) {});
    state.counters["lost"] = static_cast<double>(lost);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(Anchor_BareReceiverRound)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The first round of the bare receiver: every server heard has its record (a key and six
// values) appended to a file, which is made anew for each round.
void Anchor_BareReceiverFirstRound(benchmark::State& state) {
    size_t n = static_cast<size_t>(state.range(0));
    const std::vector<std::string>* servers = Servers(state, n);
    if (!servers)
        return;
    BareReceiver receiver(*servers);
    std::string file = winhost::hosted::MachineRoot() + "/discovery-anchor.reg";
    size_t lost = 0;
    bool written = true;
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(file.c_str());
        state.ResumeTiming();
        lost += n - receiver.Round([&](in_addr anAddress) {
            char text[32];
            inet_ntop(AF_INET, &anAddress, text, sizeof text);
            written = lumo::bench::AppendToFile(
                          file, lumo::bench::PrinterRecordText(
                                    "HKEY_LOCAL_MACHINE\\SOFTWARE\\LumoBench\\Printers", text)) &&
                      written;
        });
    }
    std::remove(file.c_str());
    if (!written)
        state.SkipWithError("a record was not written");
    state.counters["lost"] = static_cast<double>(lost);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(Anchor_BareReceiverFirstRound)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The monitor's network side on a fresh printer table.
struct Monitor {
    explicit Monitor(size_t aCount) {
        winhost::WSADATA data;
        winhost::WSAStartup(0x0101, &data);
        Zorvik::Util::Log::Instance().SetLevels(0, 0);
        Reset(aCount);
        dispatchers = std::make_unique<PmDll::Net::Rida::RidaDispatcherMgr>(nullptr);
        dispatchers->Start();
    }
    ~Monitor() {
        dispatchers->Stop();
        Zorvik::System::Reg(path).DeleteKey();
        winhost::WSACleanup();
    }
    void Reset(size_t aCount) {
        if (!path.empty())
            Zorvik::System::Reg(path).DeleteKey();
        static int tables = 0;
        path = "HKEY_LOCAL_MACHINE\\SOFTWARE\\LumoBench\\Discovery" + std::to_string(++tables);
        PrinterMgr::Instance().Init(path + "\\Printers", {});
        PrinterMgr::Instance().SetMaxUnusedPrinters(static_cast<DWORD>(aCount + 64));
    }
    std::string path;
    std::unique_ptr<PmDll::Net::Rida::RidaDispatcherMgr> dispatchers;
};

bool Available(const std::string& anAddress) {
    PrinterMgr& table = PrinterMgr::Instance();
    Zorvik::Threads::ThreadMonitorLock lock(table.GetMonitor());
    PmDll::Pm::Printer* p = table.FindWithID(PrinterID(anAddress));
    return p && p->IsAvailable();
}

size_t CountAvailable(const std::vector<std::string>& theAddresses) {
    PrinterMgr& table = PrinterMgr::Instance();
    Zorvik::Threads::ThreadMonitorLock lock(table.GetMonitor());
    size_t count = 0;
    for (const std::string& a : theAddresses) {
        PmDll::Pm::Printer* p = table.FindWithID(PrinterID(a));
        count += p && p->IsAvailable();
    }
    return count;
}

// A broadcast ping through the monitor, then until every server is heard (or the time
// runs out): the number heard. Looks at the last server first, so that waiting costs the
// dispatchers next to nothing.
size_t Round(const std::vector<std::string>& theAddresses) {
    PmDll::Net::Rida::RidaNet().Ping();
    auto end = Clock::now() + kRoundLimit;
    size_t heard = 0;
    while (Clock::now() < end) {
        if (Available(theAddresses.back()) &&
            (heard = CountAvailable(theAddresses)) == theAddresses.size())
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return heard;
}

void Discovery_UpdateRound(benchmark::State& state) {
    size_t n = static_cast<size_t>(state.range(0));
    const std::vector<std::string>* servers = Servers(state, n);
    if (!servers)
        return;
    std::vector<std::string> addresses = *servers;
    Monitor monitor(n);
    Round(addresses); // the first round: every printer inserted
    size_t lost = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (const std::string& a : addresses)
            PrinterMgr::Instance().FailedNetPrinter(PrinterID(a)); // unheard again
        state.ResumeTiming();
        lost += n - Round(addresses);
    }
    state.counters["lost"] = static_cast<double>(lost);
    state.SetItemsProcessed(state.iterations() * n);
    state.SetLabel("vs Anchor_BareReceiverRound/" + std::to_string(n) + "/real_time");
}
BENCHMARK(Discovery_UpdateRound)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void Discovery_FirstRound(benchmark::State& state) {
    size_t n = static_cast<size_t>(state.range(0));
    const std::vector<std::string>* servers = Servers(state, n);
    if (!servers)
        return;
    std::vector<std::string> addresses = *servers;
    Monitor monitor(n);
    size_t lost = 0;
    for (auto _ : state) {
        state.PauseTiming();
        monitor.Reset(n); // an empty table on a key of its own
        state.ResumeTiming();
        lost += n - Round(addresses);
    }
    std::vector<std::string> keys;
    Zorvik::System::Reg(monitor.path + "\\Printers").GetSubKeyNames(keys);
    state.counters["lost"] = static_cast<double>(lost);
    state.counters["registry_keys"] = static_cast<double>(keys.size());
    state.SetItemsProcessed(state.iterations() * n);
    state.SetLabel("vs Anchor_BareReceiverFirstRound/" + std::to_string(n) +
                   "/iterations:5/real_time");
}
BENCHMARK(Discovery_FirstRound)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

struct StopTheServers {
    ~StopTheServers() {
        for (auto& sim : theSims)
            sim->Stop();
    }
} theStop;

} // namespace
