// A status request of the language monitor answered from the answer cache, while no job
// prints (the printer information, cached a moment ago, among a dozen other answers):
// the whole request handler under the printer's monitor, as the printer session calls
// it. Anchor: a plain hash-map lookup of the same record, copied into the answer buffer.
// Both report the median time of one call besides the mean (goal: at most 1 us).
#include "foundation/ElapsedTime.h"
#include "foundation/Log.h"
#include "foundation/ThreadCondition.h"
#include "foundation/ThreadMonitor.h"
#include "foundation/ThreadMonitorLock.h"
#include "lumo/LumoCache.h"
#include "lumo/LumoConnection.h"
#include "lumo/LumoNicBufStatus.h"
#include "lumo/LumoRecord.h"
#include "lumo/LumoReqHandler.h"
#include "lumo/LumoRspParser.h"
#include "lumo/LumoSession.h"
#include "net/Buffer.h"
#include "printers/PrinterMgr.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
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

} // namespace
