#include "support/LumoRig.h"

#include "foundation/ThreadMonitorLock.h"
#include "lumo/LumoRecord.h"
#include "winhost/clock.h"

#include <atomic>

namespace lumo::test {
namespace {

using Zorvik::Threads::ThreadMonitorLock;

std::atomic<int> theRig{0};

} // namespace

LumoBytes LumoRecordOf(uint16_t aCode, const LumoBytes& theRest) {
    size_t length = 4 + theRest.size();
    LumoBytes record = {static_cast<uint8_t>(aCode & 0xFF), static_cast<uint8_t>(aCode >> 8),
                        static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8)};
    record.insert(record.end(), theRest.begin(), theRest.end());
    return record;
}

LumoBytes LumoAnswerOf(uint16_t aCode, uint8_t aStatus, uint8_t aFlags, const LumoBytes& theData) {
    LumoBytes rest = {aStatus, aFlags};
    rest.insert(rest.end(), theData.begin(), theData.end());
    return LumoRecordOf(aCode, rest);
}

LumoBytes LumoExtendedStatus2Of(uint8_t aStatus, uint8_t aFlags, uint8_t anAux, uint8_t aFree,
                                uint8_t aReceived) {
    LumoBytes data(24, 0);
    data[0] = anAux;
    data[1] = aFree;
    data[4] = aReceived;
    for (int i = 0; i < 18; ++i)
        data[6 + i] = static_cast<uint8_t>(0x40 + i);
    return LumoAnswerOf(0xA0A8, aStatus, aFlags, data);
}

PmDll::Net::Lumo::LumoRecord LumoViewOf(const LumoBytes& theBytes) {
    return PmDll::Net::Lumo::LumoRecord(theBytes.data(), theBytes.size());
}

LumoBytes LumoPacketOf(std::initializer_list<LumoBytes> theRecords) {
    LumoBytes packet;
    for (const LumoBytes& r : theRecords)
        packet.insert(packet.end(), r.begin(), r.end());
    return packet;
}

LumoRig::LumoRig(bool isRidaV1, bool isLumoV1, PmDll::Net::Lumo::LumoConnection* aConnection)
    : myLink(aConnection ? *aConnection : connection) {
    session.SetRidaV1(isRidaV1);
    session.SetLumoV1(isLumoV1);
    session.SetCache(&cache);
    std::string path = "HKEY_LOCAL_MACHINE\\SOFTWARE\\LumoTest\\Rig" + std::to_string(++theRig);
    printers.Init(path + "\\Printers", {session.GetID()});
    printers.UpdatePrinter(session.GetID(), PmDll::Net::Rida::RidaAddress(kAddress), 0, 2, 1,
                           isRidaV1 ? 1 : 3, isRidaV1 ? 1 : 0);
}

LumoRig::~LumoRig() {
    JoinLater();
}

LumoRig::Result LumoRig::Command(const LumoBytes& aRequest) {
    ThreadMonitorLock lock(session.Monitor());
    myAnswer.SetLength(0);
    Result result;
    PmDll::Net::Lumo::LumoRecord request(aRequest.data(), aRequest.size());
    result.ok = handler.Request(request, myAnswer, result.packetIndex);
    result.answer.assign(myAnswer.GetData(), myAnswer.GetData() + myAnswer.GetLength());
    return result;
}

void LumoRig::DeliverV2(const LumoBytes& aPayload, unsigned aPacketIndex) {
    ThreadMonitorLock lock(session.Monitor());
    parser.SetReceivedResponseV2(aPayload.data(), static_cast<DWORD>(aPayload.size()),
                                 aPacketIndex);
}

void LumoRig::DeliverV1(const LumoBytes& aPayload, bool isDatagram, unsigned aPacketIndex) {
    ThreadMonitorLock lock(session.Monitor());
    parser.SetReceivedResponseV1(aPayload.data(), static_cast<DWORD>(aPayload.size()), aPacketIndex,
                                 isDatagram);
}

void LumoRig::DeliverV2Later(DWORD aMilliSeconds, const LumoBytes& aPayload) {
    myLater.emplace_back([this, aMilliSeconds, aPayload] {
        winhost::Sleep(aMilliSeconds);
        DeliverV2(aPayload);
    });
}

void LumoRig::SignalLater(DWORD aMilliSeconds) {
    myLater.emplace_back([this, aMilliSeconds] {
        winhost::Sleep(aMilliSeconds);
        ThreadMonitorLock lock(session.Monitor());
        session.Condition().Signal();
    });
}

void LumoRig::JoinLater() {
    for (std::thread& t : myLater)
        if (t.joinable())
            t.join();
    myLater.clear();
}

void LumoRig::SetAddress(const std::string& anAddress) {
    printers.SetPrinter(session.GetID(), PmDll::Net::Rida::RidaAddress(anAddress));
    printers.UpdatePrinter(session.GetID(), PmDll::Net::Rida::RidaAddress(anAddress), 0, 2, 1,
                           session.IsRidaV1() ? 1 : 3, session.IsRidaV1() ? 1 : 0);
}

void LumoRig::StartPrinting() {
    ThreadMonitorLock lock(session.Monitor());
    session.SetPrinting(true);
    nic.Reset();
    cache.RemoveAll();
    cache.SetChangedStatus(0);
}

} // namespace lumo::test
