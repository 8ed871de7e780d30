#include "lumo/LumoReader.h"

#include "foundation/BlockTrace.h"
#include "lumo/LumoPrinter.h"
#include "net/rida/RidaMessages.h"
#include "net/rida/RidaNet.h"
#include "net/rida/RidaPacket.h"

namespace PmDll::Net::Lumo {
namespace {

using Zorvik::Util::BlockTrace;

} // namespace

LumoReader::LumoReader(LumoPrinter& aPrinter, Rida::RidaNet& aConnection)
    : myPrinter(aPrinter), myConnection(aConnection) {}

int LumoReader::Run(int) {
    return myPrinter.IsRidaV1() ? ReadV1() : ReadV2();
}

bool LumoReader::MayGoOn(bool isRead, bool isClosed, int& aResult) {
    BlockTrace trace("LumoReader::Run");
    aResult = 0;
    if (!isRead) {
        if (myStop) {
            trace.Write_T("Reading stoped");
            return false;
        }
        trace.Write_E("Failed to read");
        myPrinter.FailedToRead();
        aResult = 1;
        return false;
    }
    if (myStop) {
        trace.Write_T("Reading stoped");
        return false;
    }
    if (isClosed) {
        trace.Write_T("Stream closed");
        myPrinter.FailedToRead();
        return false;
    }
    if (myPrinter.IsLMAccessTimeout()) {
        trace.Write_E("Language Monitor timeout");
        myPrinter.FailedToRead();
        return false;
    }
    return true;
}

int LumoReader::ReadV1() {
    return ReadLoop(true, "LumoReader::ReadV1");
}

int LumoReader::ReadV2() {
    return ReadLoop(false, "LumoReader::ReadV2");
}

int LumoReader::ReadLoop(bool isV1, const char* aBlockName) {
    Rida::RidaPacket packet;
    int result = 0;
    for (;;) {
        if (myStop) {
            BlockTrace trace(aBlockName);
            trace.Write_T("Done reading");
            return 0;
        }
        unsigned packetIndex = 0;
        bool closed = false;
        bool read = isV1 ? myConnection.ReadV1(packet, packetIndex, closed)
                         : myConnection.Read(packet, packetIndex, closed);
        if (!MayGoOn(read, closed, result))
            return result;
        if (isV1)
            myPrinter.ReceiveSessionResponseV1(packet.GetData(), packet.GetLength(), packetIndex);
        else
            Deliver(packet, packetIndex);
    }
}

void LumoReader::Deliver(const Rida::RidaPacket& aPacket, unsigned aPacketIndex) {
    const BYTE* payload = nullptr;
    DWORD length = 0;
    switch (aPacket.GetCode()) {
    case Rida::Code::PrintStatusRsp:
        if (aPacket.GetPrintStatus(payload, length))
            myPrinter.ReceiveSessionResponse(payload, length, aPacketIndex);
        break;
    case Rida::Code::PingV2:
        myPrinter.SendAlive();
        break;
    default: // a print alive, or a message of an unknown code (already logged)
        break;
    }
}

} // namespace PmDll::Net::Lumo
