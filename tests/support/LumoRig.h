// The printer-control layer of one printer as the printer session puts it together, on
// scripted stand-ins of the session and the connection: cache, flow control, parser and
// request handler, and a printer table of its own that knows the printer at kAddress.
// Commands run and answers arrive under the printer's monitor, as they do in the printer
// session.
#pragma once

#include "lumo/LumoCache.h"
#include "lumo/LumoNicBufStatus.h"
#include "lumo/LumoRecord.h"
#include "lumo/LumoReqHandler.h"
#include "lumo/LumoRspParser.h"
#include "net/Buffer.h"
#include "printers/PrinterMgr.h"
#include "support/ScriptedLumo.h"

#include <cstdint>
#include <initializer_list>
#include <thread>

namespace lumo::test {

// A record: the code, the length (4 + the rest), then the rest.
LumoBytes LumoRecordOf(uint16_t aCode, const LumoBytes& theRest = {});
// An answer: the code, the length, the status byte, the flags (or the echoed parameter),
// then the data.
LumoBytes LumoAnswerOf(uint16_t aCode, uint8_t aStatus, uint8_t aFlags,
                       const LumoBytes& theData = {});
// An extended status 2 answer of 30 bytes: status, flags, aux at 6, free blocks at 7, the
// received count at 10, the extended data (0x40, 0x41, ...) at 12 to 29.
LumoBytes LumoExtendedStatus2Of(uint8_t aStatus, uint8_t aFlags, uint8_t anAux, uint8_t aFree,
                                uint8_t aReceived = 0);
// A view of the bytes as a record.
PmDll::Net::Lumo::LumoRecord LumoViewOf(const LumoBytes& theBytes);
// Records back to back, as one packet.
LumoBytes LumoPacketOf(std::initializer_list<LumoBytes> theRecords);

class LumoRig {
public:
    // Sends go to the scripted connection, or to the one given (which outlives the rig).
    explicit LumoRig(bool isRidaV1 = false, bool isLumoV1 = false,
                     PmDll::Net::Lumo::LumoConnection* aConnection = nullptr);
    ~LumoRig();
    LumoRig(const LumoRig&) = delete;
    LumoRig& operator=(const LumoRig&) = delete;

    struct Result {
        bool ok = false;
        LumoBytes answer;
        int packetIndex = -1;
    };
    // One request of the language monitor, into the answer buffer that every command of
    // this rig shares (as a port's does).
    Result Command(const LumoBytes& aRequest);
    Zorvik::Buf::Buffer& AnswerBuffer() { return myAnswer; }

    // Packets as the reader thread and the dispatcher deliver them.
    void DeliverV2(const LumoBytes& aPayload, unsigned aPacketIndex = 7);
    void DeliverV1(const LumoBytes& aPayload, bool isDatagram, unsigned aPacketIndex = 7);
    // On a thread of its own, after aMilliSeconds of the machine's time.
    void DeliverV2Later(DWORD aMilliSeconds, const LumoBytes& aPayload);
    // Signals the printer's condition without an answer (as other waiters of the same
    // printer do), later on a thread of its own.
    void SignalLater(DWORD aMilliSeconds);
    // Waits for the threads of the Later calls.
    void JoinLater();

    // A print session opened, as the printer session opens it: flow control reset, the
    // cache emptied.
    void StartPrinting();
    // The printer's address in the rig's printer table (kAddress at first).
    void SetAddress(const std::string& anAddress);

    ScriptedLumoSession session;
    ScriptedLumoConnection connection;

private:
    PmDll::Net::Lumo::LumoConnection& myLink;

public:
    PmDll::Net::Lumo::LumoCache cache{session.Condition()};
    PmDll::Net::Lumo::LumoNicBufStatus nic{myLink, session.Monitor()};
    PmDll::Net::Lumo::LumoRspParser parser{session, cache, nic};
    PmDll::Pm::PrinterMgr printers;
    PmDll::Net::Lumo::LumoReqHandler handler{session, cache, printers, myLink, nic};

    static constexpr const char* kAddress = "198.18.0.77";

private:
    Zorvik::Buf::Buffer myAnswer;
    std::vector<std::thread> myLater;
};

} // namespace lumo::test
