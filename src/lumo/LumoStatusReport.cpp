#include "lumo/LumoStatusReport.h"

#include "foundation/LogBlock.h"
#include "lumo/LumoPrinter.h"
#include "lumo/LumoPrinterMgr.h"
#include "ports/PortMonitor.h"
#include "printers/PrinterMgr.h"

#include <algorithm>

namespace PmDll::Net::Lumo {
namespace {

using Zorvik::Buf::DataStreamBuffer;
using Zorvik::Util::LogBlock;

void PutBool(DataStreamBuffer& aStream, bool aValue) {
    aStream.PutInt(aValue ? 1 : 0);
}

} // namespace

void LumoStatusReport::Write(DataStreamBuffer& aStream) const {
    aStream.PutInt(result);
    aStream.PutString(port);
    aStream.PutString(identity);
    aStream.PutString(address);
    aStream.PutString(session);
    PutBool(aStream, lumoV1);
    PutBool(aStream, ridaV1);
    aStream.PutInt(sinceLanguageMonitor);
    aStream.PutInt(sinceContact);
    aStream.PutInt(status);
    aStream.PutInt(auxStatus);
    aStream.PutInt(changedStatus);
    PutBool(aStream, errorPending);
    aStream.PutInt(errorCode);
    aStream.PutInt(freeBlocks);
    aStream.PutInt(static_cast<int32_t>(room >> 32));
    aStream.PutInt(static_cast<int32_t>(room & 0xFFFFFFFF));
    aStream.PutInt(static_cast<int32_t>(receiveSize));
    size_t count = std::min(entries.size(), kMaxEntries);
    aStream.PutInt(static_cast<int32_t>(count));
    for (size_t i = 0; i < count; ++i) {
        const Entry& entry = entries[i];
        aStream.PutInt(entry.code);
        aStream.PutString(entry.command);
        aStream.PutInt(entry.ageSeconds);
        aStream.PutInt(entry.packetIndex);
        aStream.PutString(entry.timeText);
        aStream.PutString(std::string(entry.bytes.begin(), entry.bytes.end()));
    }
}

bool LumoStatusReport::Read(DataStreamBuffer& aStream) {
    // Every field is 4 bytes at least: a stream that ends early reads as zeros and empty
    // texts, and is no whole report.
    auto whole = [&](size_t n) { return aStream.Remaining() >= n; };
    if (!whole(4))
        return false;
    result = aStream.GetInt();
    port = aStream.GetString();
    identity = aStream.GetString();
    address = aStream.GetString();
    session = aStream.GetString();
    lumoV1 = aStream.GetInt() != 0;
    ridaV1 = aStream.GetInt() != 0;
    sinceLanguageMonitor = aStream.GetInt();
    sinceContact = aStream.GetInt();
    status = static_cast<BYTE>(aStream.GetInt());
    auxStatus = static_cast<BYTE>(aStream.GetInt());
    changedStatus = static_cast<BYTE>(aStream.GetInt());
    errorPending = aStream.GetInt() != 0;
    errorCode = static_cast<BYTE>(aStream.GetInt());
    freeBlocks = aStream.GetInt();
    uint64_t high = static_cast<uint32_t>(aStream.GetInt());
    uint64_t low = static_cast<uint32_t>(aStream.GetInt());
    room = static_cast<int64_t>(high << 32 | low);
    receiveSize = static_cast<uint32_t>(aStream.GetInt());
    if (!whole(4))
        return false;
    int32_t count = aStream.GetInt();
    if (count < 0 || static_cast<size_t>(count) > kMaxEntries)
        return false;
    entries.clear();
    for (int32_t i = 0; i < count; ++i) {
        // code, command, age, index, time text, bytes: 24 bytes at the least.
        if (!whole(24))
            return false;
        Entry entry;
        entry.code = static_cast<WORD>(aStream.GetInt());
        entry.command = aStream.GetString();
        entry.ageSeconds = aStream.GetInt();
        entry.packetIndex = aStream.GetInt();
        entry.timeText = aStream.GetString();
        std::string bytes = aStream.GetString();
        entry.bytes.assign(bytes.begin(), bytes.end());
        entries.push_back(std::move(entry));
    }
    return true;
}

LumoStatusReport LumoStatusReport::OfPort(const std::string& aPortName) {
    LumoStatusReport report;
    report.port = aPortName;
    Pm::PrinterID id;
    if (!Pm::PortMonitor::Instance().GetPortMgr().FindPort(aPortName, id)) {
        report.result = kNoPort;
        return report;
    }
    report.identity = id.ToString();
    report.address = Pm::PrinterMgr::Instance().GetPrinterID(id).GetAddress();
    std::shared_ptr<LumoPrinter> printer = LumoPrinterMgr::Instance().FindLumoPrinter(id);
    if (!printer) {
        report.result = kNoPrinter;
        return report;
    }
    printer->Report(report);
    return report;
}

int32_t LumoStatusReport::Serve(DataStreamBuffer& anIn, DataStreamBuffer& anOut) {
    LogBlock log("LumoStatusReport::Serve");
    std::string port = anIn.GetString();
    log.Write_T("Port %s", port.c_str());
    LumoStatusReport report = OfPort(port);
    report.Write(anOut);
    return 0;
}

} // namespace PmDll::Net::Lumo
