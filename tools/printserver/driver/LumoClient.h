// A print session as a correct client makes it, for tests of the print servers: Lumo
// requests and print-data records over RIDA V2 or V1, the answers read and split into
// their records (V2: print status responses, with the print pings answered; V1: the
// unframed stream with its size fields), and the flow control of a RIDA V2 print
// server's receive blocks kept as a client must keep it: a running count of the blocks
// sent modulo 256 beside the server's count of blocks received, so that the blocks still
// on their way are (sent - received) modulo 256 and the room left is the reported free
// blocks less those.
#pragma once

#include "WireClient.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lumo::printserver {

class LumoClient {
public:
    // One answer record, with the RIDA V1 size field that follows some of them.
    struct Record {
        Bytes bytes;
        std::optional<uint32_t> sizeField;
        uint16_t Code() const;
        uint8_t Status() const { return bytes.size() > 4 ? bytes[4] : 0; }
    };
    using Answer = std::vector<Record>;

    explicit LumoClient(int rida) : myV1(rida == 1) {}

    // 0 on success, else the errno of the failed connect.
    int Connect(const std::string& addr, uint16_t port = 10260);
    TcpClient& Tcp() { return myTcp; }

    // Lumo request records, sent as one printer-control message (kind 2).
    bool SendRequest(const Bytes& records);
    // Bytes sent as one print data message (kind 1).
    bool SendData(const Bytes& data);
    // One print-data record of these bytes (code 0xC080) as one print data message; a
    // block for the flow control.
    bool SendRecord(const Bytes& payload);
    bool EndOfJob();

    // The records of the next answer packet (V2) or the next record (V1) within the
    // time-out; every one is also seen by the flow control. None when nothing came.
    std::optional<Answer> Next(std::chrono::milliseconds timeout);
    // Sends the request and reads until the answer to its first record has come (what
    // the printer pushed meanwhile is seen and skipped): that record and the ones after
    // it in its packet (V1: the request's further records).
    std::optional<Answer> Ask(const Bytes& records,
                              std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Reserves the unit and starts the flow control from the first basic status; the
    // reservation's status byte (0 when no answer came).
    uint8_t Reserve();

    // Prints one print-data record per payload, each sent only while the flow control
    // says the server has room, asking for basic status while it has none. onWait runs
    // with every answer that leaves no room, so that a test can act on the printer
    // meanwhile; polls bounds the status requests in all. False with the reason.
    bool Print(const std::vector<Bytes>& payloads, std::string* why, int polls = 100000,
               const std::function<void(const Record&)>& onWait = {});

    // The flow control: the blocks the server has room for now as far as the client
    // knows (RIDA V2), the reported counts, the blocks on their way.
    int Room() const { return myFree - InFlight(); }
    int InFlight() const { return static_cast<uint8_t>(mySent - myReceived); }
    uint8_t ReportedFree() const { return myFree; }
    uint8_t ReportedReceived() const { return myReceived; }
    uint8_t SentCount() const { return mySent; }
    // The most blocks seen on their way at once, and whether an answer ever reported
    // fewer free blocks than were on their way (the server took more than it had room
    // for, or counted blocks it never got).
    int MostInFlight() const { return myMostInFlight; }
    bool Overrun() const { return myOverrun; }
    int PingsAnswered() const { return myPings; }
    // The basic status requests Print made because the server had no room.
    int Polls() const { return myPolls; }
    // The last answer's status byte of a basic status or extended status 2.
    uint8_t LastStatus() const { return myLastStatus; }

private:
    std::optional<Answer> NextV2(std::chrono::milliseconds timeout);
    std::optional<Record> NextRecordV1(std::chrono::milliseconds timeout);
    void See(const Record& record);
    bool Message(uint8_t kind, const Bytes& data);

    bool myV1;
    TcpClient myTcp;
    bool mySynced = false;
    uint8_t mySent = 0, myReceived = 0, myFree = 0, myLastStatus = 0;
    int myMostInFlight = 0;
    bool myOverrun = false;
    int myPings = 0;
    int myPolls = 0;
};

} // namespace lumo::printserver
