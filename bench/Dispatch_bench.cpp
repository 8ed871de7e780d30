// Datagram dispatch into the printer table, in this process (no socket): alive messages a
// second for updates of known printers and for inserts of new ones (at the bound, so each
// insert also drops the printer heard from longest ago), and how both grow with the
// table's size; then the table's memory and its registry under a flood of alive messages
// from twenty thousand senders, with the bound and without.
//
// Anchors: an update is against parsing the same alive and updating a plain hash map; an
// insert at the bound against the same work by the plainest means: parsing the alive, a
// hash map with the order of insertion, and the new record and the dropped one's deletion
// appended to a file as .reg text, each with open, write and close
// (bench/support/FileAppend), as the registry keeps them.
#include "foundation/Log.h"
#include "foundation/Reg.h"
#include "net/rida/RidaDispatcher.h"
#include "net/rida/RidaPacket.h"
#include "printers/PrinterMgr.h"
#include "support/FileAppend.h"
#include "support/PrinterRecordText.h"
#include "winhost/hosted.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

using PmDll::Net::Rida::RidaAddress;
using PmDll::Net::Rida::RidaDispatcher;
using PmDll::Net::Rida::RidaPacket;
using PmDll::Pm::PrinterID;
using PmDll::Pm::PrinterMgr;

namespace {

// An alive V2 of 88 bytes, as a print server sends it.
RidaPacket Alive() {
    RidaPacket packet(2048);
    BYTE* b = packet.GetData();
    std::fill(b, b + 88, 0);
    b[0] = 0x25, b[1] = 3, b[2] = 0;
    std::memcpy(b + 9, "LUMO-BENCH", 10);
    b[0x38] = 2, b[0x39] = 1, b[0x3A] = 2, b[0x3B] = 1;
    packet.SetLength(88);
    packet.Validate();
    return packet;
}

std::string SenderText(int i) {
    return "10." + std::to_string(i / 65536 % 256) + "." + std::to_string(i / 256 % 256) + "." +
           std::to_string(i % 256);
}

std::vector<RidaAddress> Senders(int aFirst, int aCount) {
    std::vector<RidaAddress> senders;
    for (int i = 0; i < aCount; ++i)
        senders.emplace_back(SenderText(aFirst + i));
    return senders;
}

int theTable = 0;

// A fresh table on a key of its own, logging off as the monitor's default settings have it.
std::string FreshTable(PrinterMgr& aTable, DWORD aBound) {
    Zorvik::Util::Log::Instance().SetLevels(0, 0);
    std::string path = "HKEY_LOCAL_MACHINE\\SOFTWARE\\LumoBench\\T" + std::to_string(++theTable);
    aTable.Init(path + "\\Printers", {});
    aTable.SetMaxUnusedPrinters(aBound);
    return path;
}

void Anchor_AliveIntoMap(benchmark::State& state) {
    struct Record {
        int64_t heard = 0;
        BYTE major = 0, minor = 0;
    };
    std::unordered_map<std::string, Record> table;
    int n = static_cast<int>(state.range(0));
    std::vector<std::string> senders;
    for (int i = 0; i < n; ++i) {
        senders.push_back(SenderText(i));
        table[senders.back()] = {};
    }
    RidaPacket packet = Alive();
    size_t i = 0;
    for (auto _ : state) {
        RidaPacket::AliveInfo info;
        packet.GetAliveV2(info);
        Record& r = table[senders[i++ % senders.size()]];
        r.heard = std::time(nullptr);
        r.major = info.lumoProtMajor;
        r.minor = info.lumoProtMinor;
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Anchor_AliveIntoMap)->Arg(16)->Arg(256)->Arg(1024)->Arg(4096);

void Dispatch_AliveUpdate(benchmark::State& state) {
    PrinterMgr table;
    std::string path = FreshTable(table, 1u << 30);
    RidaDispatcher dispatcher(true, table, nullptr);
    int n = static_cast<int>(state.range(0));
    std::vector<RidaAddress> senders = Senders(0, n);
    RidaPacket packet = Alive();
    for (const RidaAddress& s : senders)
        dispatcher.DispatchMessage(packet, s, 1);
    size_t i = 0;
    for (auto _ : state)
        dispatcher.DispatchMessage(packet, senders[i++ % senders.size()], 1);
    state.SetItemsProcessed(state.iterations());
    state.counters["records"] = static_cast<double>(table.GetPrinterCount());
    state.SetLabel("vs Anchor_AliveIntoMap/" + std::to_string(n));
    Zorvik::System::Reg(path).DeleteKey();
}
BENCHMARK(Dispatch_AliveUpdate)->Arg(16)->Arg(256)->Arg(1024)->Arg(4096);

void Anchor_InsertAtTheBoundIntoMapAndFile(benchmark::State& state) {
    struct Record {
        int64_t heard = 0;
        BYTE major = 0, minor = 0;
    };
    int n = static_cast<int>(state.range(0));
    std::unordered_map<std::string, Record> table;
    std::deque<std::string> order; // heard from longest ago first
    for (int i = 0; i < n; ++i) {
        order.push_back(SenderText(i));
        table[order.back()] = {};
    }
    std::string file = winhost::hosted::MachineRoot() + "/insert-anchor.reg";
    const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\LumoBench\\Printers";
    RidaPacket packet = Alive();
    int next = n;
    for (auto _ : state) {
        RidaPacket::AliveInfo info;
        packet.GetAliveV2(info);
        std::string sender = SenderText(next++);
        table[sender] = {std::time(nullptr), info.lumoProtMajor, info.lumoProtMinor};
        order.push_back(sender);
        std::string record = lumo::bench::PrinterRecordText(key, sender);
        bool ok = lumo::bench::AppendToFile(file, record);
        table.erase(order.front());
        ok = ok && lumo::bench::AppendToFile(file, "[-" + key + "\\" + order.front() + "]\n");
        order.pop_front();
        if (!ok)
            state.SkipWithError("write failed");
    }
    std::remove(file.c_str());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Anchor_InsertAtTheBoundIntoMapAndFile)->Arg(16)->Arg(256)->Arg(1024)->Arg(4096);

void Dispatch_AliveInsertAtTheBound(benchmark::State& state) {
    PrinterMgr table;
    int n = static_cast<int>(state.range(0));
    std::string path = FreshTable(table, static_cast<DWORD>(n));
    RidaDispatcher dispatcher(true, table, nullptr);
    RidaPacket packet = Alive();
    for (const RidaAddress& s : Senders(0, n))
        dispatcher.DispatchMessage(packet, s, 1);
    // Senders never heard before, made ahead of the clock.
    std::vector<RidaAddress> fresh = Senders(n, 200000);
    size_t i = 0;
    for (auto _ : state) {
        if (i == fresh.size()) {
            state.SkipWithError("out of fresh senders");
            break;
        }
        dispatcher.DispatchMessage(packet, fresh[i++], 1);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["records"] = static_cast<double>(table.GetPrinterCount());
    state.SetLabel("vs Anchor_InsertAtTheBoundIntoMapAndFile/" + std::to_string(n));
    Zorvik::System::Reg(path).DeleteKey();
}
BENCHMARK(Dispatch_AliveInsertAtTheBound)->Arg(16)->Arg(256)->Arg(1024)->Arg(4096);

// --- the flood ---

long ResidentKiB() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double HiveBytes() {
    std::error_code ec;
    double total = 0;
    for (const auto& e : std::filesystem::directory_iterator(winhost::hosted::RegistryFolder(), ec))
        if (e.path().filename().string().rfind("HKLM", 0) == 0)
            total += static_cast<double>(e.file_size(ec));
    return total;
}

// Twenty thousand senders, each heard once, then all of them again.
void Flood(benchmark::State& state, DWORD aBound) {
    constexpr int kSenders = 20000;
    std::vector<RidaAddress> senders = Senders(1 << 20, kSenders);
    RidaPacket packet = Alive();
    for (auto _ : state) {
        state.PauseTiming();
        auto table = std::make_unique<PrinterMgr>();
        std::string path = FreshTable(*table, aBound);
        RidaDispatcher dispatcher(true, *table, nullptr);
        long before = ResidentKiB();
        double hiveBefore = HiveBytes();
        state.ResumeTiming();
        for (int round = 0; round < 2; ++round)
            for (const RidaAddress& s : senders)
                dispatcher.DispatchMessage(packet, s, 1);
        state.PauseTiming();
        std::vector<std::string> keys;
        Zorvik::System::Reg(path + "\\Printers").GetSubKeyNames(keys);
        state.counters["records"] = static_cast<double>(table->GetPrinterCount());
        state.counters["registry_keys"] = static_cast<double>(keys.size());
        state.counters["rss_growth_KiB"] = static_cast<double>(ResidentKiB() - before);
        state.counters["hive_growth_KiB"] = (HiveBytes() - hiveBefore) / 1024;
        Zorvik::System::Reg(path).DeleteKey();
        table.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 2 * kSenders);
}

void Flood_Unbounded(benchmark::State& state) {
    Flood(state, 1u << 30);
}
BENCHMARK(Flood_Unbounded)->Iterations(1)->Unit(benchmark::kMillisecond);

void Flood_BoundedAt1024(benchmark::State& state) {
    Flood(state, PrinterMgr::kDefaultMaxUnusedPrinters);
    state.SetLabel("vs Flood_Unbounded/iterations:1");
}
BENCHMARK(Flood_BoundedAt1024)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
