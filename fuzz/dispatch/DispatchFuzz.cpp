#include "dispatch/DispatchFuzz.h"

#include "foundation/Log.h"
#include "net/rida/DeviceResponse.h"
#include "net/rida/LumoResponseSink.h"
#include "net/rida/RidaDispatcher.h"
#include "net/rida/RidaMessages.h"
#include "net/rida/RidaPacket.h"
#include "printers/PrinterMgr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

using PmDll::Net::Rida::RidaAddress;
using PmDll::Net::Rida::RidaDispatcher;
using PmDll::Net::Rida::RidaPacket;
using PmDll::Pm::Printer;
using PmDll::Pm::PrinterID;
using PmDll::Pm::PrinterMgr;

namespace lumo::fuzz {
namespace {

// The senders an input can choose from; the first is the one printer a port uses, the
// last no sender at all.
const char* const kSenders[] = {"198.18.0.10", "198.18.0.11", "198.18.0.12",  "198.18.0.13",
                                "198.18.0.14", "198.18.0.15", "printer.test", "0.0.0.0"};
constexpr size_t kSenderCount = sizeof kSenders / sizeof kSenders[0];
constexpr DWORD kMaxUnused = 3;

[[noreturn]] void Broken(const char* what, const std::string& detail = "") {
    std::fprintf(stderr, "dispatch fuzz: %s %s\n", what, detail.c_str());
    std::abort();
}

// Checks every status response against the datagram it came from.
class CheckingSink : public PmDll::Net::Rida::LumoResponseSink {
public:
    void Expect(const RidaPacket& aPacket, const char* aSender) {
        myPacket = &aPacket;
        mySender = aSender;
    }
    void SetReceivedResponse(const BYTE* aPayload, DWORD aLength, const PrinterID& anID,
                             unsigned) override {
        Check(aPayload, aLength, anID, PmDll::Net::Rida::Code::StatusRspV2, 5);
    }
    void SetReceivedResponseV1(const BYTE* aPayload, DWORD aLength, const PrinterID& anID,
                               unsigned) override {
        Check(aPayload, aLength, anID, PmDll::Net::Rida::Code::StatusRspV1, 2);
    }

private:
    void Check(const BYTE* aPayload, DWORD aLength, const PrinterID& anID, BYTE aCode,
               DWORD aHeader) {
        if (!myPacket || myPacket->GetCode() != aCode)
            Broken("a status response from a datagram of another kind");
        const BYTE* begin = myPacket->GetData();
        const BYTE* end = begin + myPacket->GetLength();
        if (aPayload != begin + aHeader || aLength > static_cast<size_t>(end - aPayload))
            Broken("a status payload outside the datagram");
        if (anID.ToString() != mySender)
            Broken("a status response under another identity", anID.ToString());
    }

    const RidaPacket* myPacket = nullptr;
    std::string mySender;
};

struct Fixture {
    Fixture() {
        Zorvik::Util::Log::Instance().SetLevels(0, 0);
        table.Init("HKEY_LOCAL_MACHINE\\SOFTWARE\\LumoFuzz\\Printers", {PrinterID(kSenders[0])});
        table.SetMaxUnusedPrinters(kMaxUnused);
    }
    PrinterMgr table;
    CheckingSink sink;
    RidaDispatcher dispatcher{false, table, &sink};
};

Fixture& TheFixture() {
    static Fixture fixture;
    return fixture;
}

void CheckTable(Fixture& f) {
    std::vector<Printer> printers = f.table.GetPrinters();
    if (printers.size() > kMaxUnused + 1)
        Broken("the table grew beyond its bound");
    std::set<std::string> seen;
    for (const Printer& p : printers) {
        if (p.GetID().ToString() != p.GetAddress().GetAddress())
            Broken("a record under another identity than its sender's", p.ToString());
        if (!seen.insert(p.GetAddress().GetAddress()).second)
            Broken("two records of one address", p.ToString());
        if (p.GetAddress().GetAddress() == "0.0.0.0")
            Broken("a record of no sender");
    }
}

} // namespace

void FuzzDispatch(const uint8_t* data, size_t size) {
    Fixture& f = TheFixture();
    size_t at = 0;
    RidaPacket packet(PmDll::Net::Rida::kDatagramRoom);
    while (at < size) {
        const char* sender = kSenders[data[at] % kSenderCount];
        f.dispatcher.SetProdTestMode((data[at] & 0x80) != 0);
        ++at;
        size_t length = size - at;
        if (length >= 2) {
            size_t said = data[at] | (data[at + 1] << 8);
            at += 2;
            length = std::min(said, size - at);
        } else {
            at = size;
            length = 0;
        }
        // Larger datagrams never reach the dispatcher: the receive drops them.
        size_t taken = std::min<size_t>(length, PmDll::Net::Rida::kDatagramRoom);
        if (taken > 0)
            std::memcpy(packet.GetData(), data + at, taken);
        packet.SetLength(static_cast<DWORD>(taken));
        packet.Validate();
        at += length;

        auto device = f.dispatcher.GetDeviceResponse();
        uint64_t mark = device->Mark(); // earlier answers do not count
        f.sink.Expect(packet, sender);
        f.dispatcher.DispatchMessage(packet, RidaAddress(sender), 1);
        if (device->WaitAfter(mark, 0)) {
            const BYTE* answer = nullptr;
            DWORD answerLength = 0;
            if (!packet.GetDeviceAnswer(answer, answerLength))
                Broken("a device response stored from another datagram");
            std::vector<BYTE> stored = device->Get();
            if (stored.size() != answerLength ||
                (answerLength > 0 && std::memcmp(stored.data(), answer, answerLength) != 0))
                Broken("a device response other than the datagram's answer");
        }
        CheckTable(f);
    }
}

} // namespace lumo::fuzz
