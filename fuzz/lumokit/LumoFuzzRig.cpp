#include "lumokit/LumoFuzzRig.h"

#include "lumo/LumoCmd.h"
#include "lumo/LumoRecord.h"
#include "net/rida/RidaMessages.h"
#include "net/rida/RidaRequest.h"
#include "net/rida/RidaRequestV1.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace lumo::fuzz {

using PmDll::Net::Lumo::LumoCmd;
using PmDll::Net::Lumo::LumoRecord;

void LumoBroken(const char* aTarget, const char* aWhat) {
    std::fprintf(stderr, "%s fuzz: %s\n", aTarget, aWhat);
    std::abort();
}

void LumoFuzzPrinter::SetConnectionError(bool) {
    if (myCache)
        myCache->AbortWait();
}

LumoFuzzRig::LumoFuzzRig(bool isPrinting, bool isLumoV1, bool isRidaV1)
    : printer(isPrinting, isLumoV1, isRidaV1) {
    printer.SetCache(&cache);
}

bool LumoFuzzConnection::StatusReq(const PmDll::Net::Rida::RidaAddress&,
                                   const PmDll::Net::Rida::RidaRequest& aRequest) {
    // An oversized request goes out empty: nobody would answer it.
    Answer(aRequest.GetPayload(), aRequest.GetPayloadLength(), false, true);
    return aRequest.GetPayloadLength() > 0;
}

bool LumoFuzzConnection::StatusReqV1(const PmDll::Net::Rida::RidaAddress&,
                                     const PmDll::Net::Rida::RidaRequestV1& aRequest) {
    Answer(aRequest.GetPayload(), aRequest.GetPayloadLength(), true, true);
    return aRequest.GetPayloadLength() > 0;
}

bool LumoFuzzConnection::WriteRequest(const BYTE* aBytes, DWORD aSize) {
    Answer(aBytes, aSize, false, false);
    return true;
}

bool LumoFuzzConnection::WriteRequestV1(const BYTE* aBytes, DWORD aSize) {
    Answer(aBytes, aSize, true, false);
    return true;
}

void LumoFuzzConnection::Answer(const BYTE* aPayload, DWORD aSize, bool isV1, bool isDatagram) {
    LumoRecord request(aPayload, aSize);
    if (aSize < LumoRecord::kHeader)
        return; // an empty status request: nothing to answer
    request = LumoRecord(aPayload, request.GetLength());
    WORD code = request.GetCode();
    LumoBytes answer = myAnswer;
    if (code == LumoCmd::PCR_GET_BASIC_STATUS)
        answer = {0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0}; // the flow control's poll
    answer.resize(std::clamp<size_t>(answer.size(), 4, 0xFFFF), 0);
    if (LumoCmd::IsParameterised(code)) {
        int parameter = request.GetRequestParameter();
        if (parameter < 0)
            answer.resize(std::min<size_t>(answer.size(), 5));
        else if (answer.size() < 6)
            answer.resize(6, 0);
        if (parameter >= 0)
            answer[5] = static_cast<uint8_t>(parameter);
    }
    PmDll::Net::Rida::PutWord(answer.data(), code);
    PmDll::Net::Rida::PutWord(answer.data() + 2, static_cast<WORD>(answer.size()));
    // A V1 datagram skips 2 bytes at its start and after each record; a V1 basic status
    // or reservation answer has its receive size behind it.
    const BYTE size[] = {0x00, 0x00, 0x02, 0x00};
    bool sized =
        isV1 && (code == LumoCmd::PCR_GET_BASIC_STATUS || code == LumoCmd::PC_RESERVE_UNIT);
    LumoBytes packet;
    packet.reserve(answer.size() + 8);
    if (isV1 && isDatagram)
        packet.insert(packet.end(), 2, 0);
    packet.insert(packet.end(), answer.begin(), answer.end());
    if (sized)
        packet.insert(packet.end(), std::begin(size), std::end(size));
    if (isV1 && isDatagram)
        packet.insert(packet.end(), 2, 0);
    if (isV1)
        myRig.parser.SetReceivedResponseV1(packet.data(), static_cast<DWORD>(packet.size()), 1,
                                           isDatagram);
    else
        myRig.parser.SetReceivedResponseV2(packet.data(), static_cast<DWORD>(packet.size()), 1);
}

} // namespace lumo::fuzz
