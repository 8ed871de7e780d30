// A status request of the language monitor answered from the answer cache, while no job
// prints (the printer information, cached a moment ago, among a dozen other answers):
// the whole request handler under the printer's monitor, as the printer session calls
// it, and the same through a Lumo port's WritePort and ReadPort. Anchor: a plain
// hash-map lookup of the same record, copied into the answer buffer. All report the
// median time of one call besides the mean (goal: at most 1 us).
//
// An idle status request that the printer answers by datagram (a command whose answer
// is never served from the cache), through a Lumo port, its printer's status request
// datagram and the dispatchers, against a simulated print server. Anchor: a bare UDP
// socket sending the same request datagram to the same server and receiving its answer
// (goal: within 1.5 times of it).
#include "SimProcess.h"
#include "foundation/ElapsedTime.h"
#include "foundation/Log.h"
#include "foundation/ThreadCondition.h"
#include "foundation/ThreadMonitor.h"
#include "foundation/ThreadMonitorLock.h"
#include "lumo/LumoCache.h"
#include "lumo/LumoConnection.h"
#include "lumo/LumoNicBufStatus.h"
#include "lumo/LumoPort.h"
#include "lumo/LumoPrinterMgr.h"
#include "lumo/LumoRecord.h"
#include "lumo/LumoReqHandler.h"
#include "lumo/LumoRspParser.h"
#include "lumo/LumoSession.h"
#include "net/Buffer.h"
#include "net/rida/RidaDispatcherMgr.h"
#include "net/rida/RidaRequest.h"
#include "net/rida/UnicastPort.h"
#include "printers/Printer.h"
#include "printers/PrinterMgr.h"
#include "support/SimServer.h"
#include "winhost/socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

using Bytes = std::vector<BYTE>;
using PmDll::Net::Lumo::LumoRecord;
using Clock = std::chrono::steady_clock;

// The codes of a dozen answers a printer's cache holds while idle.
constexpr WORD kCached[] = {0xA0A8, 0xA0A0, 0xA0A1, 0xA0A2, 0xA0A3, 0xA0A4,
                            0xA0A6, 0xA1A0, 0xA2A1, 0xA2A2, 0xA2A3, 0xA1A1};

Bytes Answer(WORD aCode, size_t aLength) {
    Bytes b(aLength, 0x11);
    b[0] = static_cast<BYTE>(aCode & 0xFF);
    b[1] = static_cast<BYTE>(aCode >> 8);
    b[2] = static_cast<BYTE>(aLength);
    b[3] = 0;
    return b;
}

const Bytes kRequest = {0xA1, 0xA1, 4, 0};

class Printer : public PmDll::Net::Lumo::LumoSession {
public:
    const PmDll::Pm::PrinterID& GetID() const override { return myID; }
    bool IsPrinting() const override { return false; }
    bool IsLumoV1() const override { return false; }
    bool IsRidaV1() const override { return false; }
    void SetConnectionError(bool) override {}

private:
    PmDll::Pm::PrinterID myID;
};

// Nothing is sent: every answer comes from the cache.
class Connection : public PmDll::Net::Lumo::LumoConnection {
public:
    bool StatusReq(const PmDll::Net::Rida::RidaAddress&,
                   const PmDll::Net::Rida::RidaRequest&) override {
        return false;
    }
    bool StatusReqV1(const PmDll::Net::Rida::RidaAddress&,
                     const PmDll::Net::Rida::RidaRequestV1&) override {
        return false;
    }
    bool WritePrint(const BYTE*, DWORD) override { return false; }
    bool WritePrintV1(const BYTE*, DWORD) override { return false; }
    bool WriteRequest(const BYTE*, DWORD) override { return false; }
    bool WriteRequestV1(const BYTE*, DWORD) override { return false; }
};

// Times every call; the median goes into the counters.
class Medians {
public:
    explicit Medians(size_t aReserve) { myTimes.reserve(aReserve); }
    template <class F> void Time(F&& aCall) {
        Clock::time_point start = Clock::now();
        aCall();
        myTimes.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
    }
    void Report(benchmark::State& aState) {
        if (myTimes.empty())
            return;
        std::nth_element(myTimes.begin(), myTimes.begin() + myTimes.size() / 2, myTimes.end());
        aState.counters["median_ns"] = myTimes[myTimes.size() / 2];
    }

private:
    std::vector<double> myTimes;
};

void Anchor_RecordFromHashMap(benchmark::State& state) {
    std::unordered_map<uint32_t, Bytes> cache;
    for (WORD code : kCached)
        cache[code] = Answer(code, code == 0xA1A1 ? 16 : 30);
    Zorvik::Buf::Buffer answer;
    Medians medians(1 << 22);
    for (auto _ : state) {
        medians.Time([&] {
            answer.SetLength(0);
            auto found = cache.find(static_cast<uint32_t>(kRequest[0] | kRequest[1] << 8));
            if (found != cache.end())
                answer.Append(found->second.data(), found->second.size());
            benchmark::DoNotOptimize(answer.GetData());
        });
    }
    medians.Report(state);
}
BENCHMARK(Anchor_RecordFromHashMap)->Iterations(1 << 20);

void Lumo_StatusFromCache(benchmark::State& state) {
    Zorvik::Util::Log::Instance().SetLevels(0, 0);
    Zorvik::Threads::ThreadMonitor monitor;
    Zorvik::Threads::ThreadCondition condition(monitor);
    Printer printer;
    Connection connection;
    PmDll::Net::Lumo::LumoCache cache(condition);
    PmDll::Net::Lumo::LumoNicBufStatus nic(connection, monitor);
    PmDll::Pm::PrinterMgr printers;
    PmDll::Net::Lumo::LumoReqHandler handler(printer, cache, printers, connection, nic);
    for (WORD code : kCached) {
        Bytes b = Answer(code, code == 0xA1A1 ? 16 : 30);
        cache.UpdateCmdRsp(LumoRecord(b.data(), b.size()), 1, Zorvik::Threads::NowSeconds(),
                           "00:00:00");
    }
    Zorvik::Buf::Buffer answer;
    LumoRecord request(kRequest.data(), kRequest.size());
    Medians medians(1 << 22);
    for (auto _ : state) {
        medians.Time([&] {
            Zorvik::Threads::ThreadMonitorLock lock(monitor);
            answer.SetLength(0);
            int packetIndex = 0;
            if (!handler.Request(request, answer, packetIndex))
                state.SkipWithError("not answered from the cache");
            benchmark::DoNotOptimize(answer.GetData());
        });
    }
    medians.Report(state);
    state.SetLabel("vs Anchor_RecordFromHashMap/iterations:1048576");
}
BENCHMARK(Lumo_StatusFromCache)->Iterations(1 << 20);

// A printer record the port's document starts on; no network is needed for answers
// from the cache.
PmDll::Pm::Printer BenchPrinter(const std::string& anAddress) {
    PmDll::Pm::PrinterID id(anAddress);
    PmDll::Pm::PrinterMgr& printers = PmDll::Pm::PrinterMgr::Instance();
    printers.Init("HKEY_LOCAL_MACHINE\\SOFTWARE\\LumoBench\\Printers", {id});
    printers.UpdatePrinter(id, PmDll::Net::Rida::RidaAddress(anAddress), 0, 2, 1, 3, 0);
    PmDll::Pm::Printer printer;
    printers.GetAvailablePrinter(id, printer);
    return printer;
}

void Lumo_PortStatusFromCache(benchmark::State& state) {
    Zorvik::Util::Log::Instance().SetLevels(0, 0);
    PmDll::Pm::Printer printer = BenchPrinter("198.18.0.99");
    PmDll::Net::Lumo::LumoPort port;
    if (!port.StartDoc(printer, "Bench", 1, 1, nullptr)) {
        state.SkipWithError("no document");
        return;
    }
    for (WORD code : kCached) {
        Bytes b = Answer(code, code == 0xA1A1 ? 16 : 30);
        PmDll::Net::Lumo::LumoPrinterMgr::Instance().SetReceivedResponse(
            b.data(), static_cast<DWORD>(b.size()), printer.GetID(), 1);
    }
    BYTE answer[64];
    Medians medians(1 << 22);
    for (auto _ : state) {
        medians.Time([&] {
            DWORD written = 0, read = 0;
            if (!port.Write(kRequest.data(), static_cast<DWORD>(kRequest.size()), written) ||
                !port.Read(answer, sizeof answer, read) || read != 16)
                state.SkipWithError("not answered from the cache");
            benchmark::DoNotOptimize(answer);
        });
    }
    medians.Report(state);
    state.SetLabel("vs Anchor_RecordFromHashMap/iterations:1048576");
}
BENCHMARK(Lumo_PortStatusFromCache)->Iterations(1 << 20);

lumo::printserver::SimProcess* Server(benchmark::State& state) {
    return lumo::bench::SimServer(state, {"--alive-interval", "0", "--log", "none"});
}

// The job information: its answer is never served from the cache.
const Bytes kAskedRequest = {0xA0, 0xA3, 4, 0};

void Anchor_BareUdpRoundTrip(benchmark::State& state) {
    lumo::printserver::SimProcess* sim = Server(state);
    if (!sim)
        return;
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(10260);
    inet_pton(AF_INET, sim->Address(0).c_str(), &to.sin_addr);
    // The datagram the printer's status request is: header, length, the request.
    Bytes request = {0x20, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00};
    request.insert(request.end(), kAskedRequest.begin(), kAskedRequest.end());
    BYTE answer[2048];
    Medians medians(1 << 20);
    for (auto _ : state) {
        medians.Time([&] {
            sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to),
                   sizeof to);
            pollfd wait = {fd, POLLIN, 0};
            if (poll(&wait, 1, 2000) != 1 || recv(fd, answer, sizeof answer, 0) < 9)
                state.SkipWithError("no answer");
        });
    }
    close(fd);
    medians.Report(state);
}
BENCHMARK(Anchor_BareUdpRoundTrip)->Iterations(20000)->UseRealTime();

void Lumo_PortStatusByDatagram(benchmark::State& state) {
    lumo::printserver::SimProcess* sim = Server(state);
    if (!sim)
        return;
    Zorvik::Util::Log::Instance().SetLevels(0, 0);
    winhost::WSADATA data;
    winhost::WSAStartup(0x0101, &data);
    PmDll::Pm::Printer printer = BenchPrinter(sim->Address(0));
    PmDll::Net::Rida::RidaDispatcherMgr dispatchers(&PmDll::Net::Lumo::LumoPrinterMgr::Instance(),
                                                    PmDll::Pm::PrinterMgr::Instance());
    dispatchers.Start();
    {
        PmDll::Net::Lumo::LumoPort port;
        if (!port.StartDoc(printer, "Bench", 1, 1, nullptr)) {
            state.SkipWithError("no document");
            return;
        }
        BYTE answer[64];
        Medians medians(1 << 20);
        for (auto _ : state) {
            medians.Time([&] {
                DWORD written = 0, read = 0;
                if (!port.Write(kAskedRequest.data(), static_cast<DWORD>(kAskedRequest.size()),
                                written) ||
                    !port.Read(answer, sizeof answer, read) || read < 6)
                    state.SkipWithError("not answered by the printer");
            });
        }
        medians.Report(state);
    }
    dispatchers.Stop();
    state.SetLabel("vs Anchor_BareUdpRoundTrip/iterations:20000/real_time");
}
BENCHMARK(Lumo_PortStatusByDatagram)->Iterations(20000)->UseRealTime();

} // namespace
