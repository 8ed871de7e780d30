// One RIDA print session (TCP 10260): print data through the server's receive buffer
// into the job's sinks (the messages' bytes, and the payload of the Lumo print-data
// records in them), printer-control requests answered on the session, print pings, end
// of job; and what the printer pushes by itself while the job prints.
#pragma once

#include "EventLoop.h"
#include "Fd.h"
#include "JobSink.h"
#include "PrintDataRecords.h"
#include "RidaWire.h"
#include "Session.h"

#include <memory>
#include <netinet/in.h>
#include <string>
#include <vector>

namespace lumo::printserver {

class PrintServer;
struct SimContext;

class PrintSession : public Session {
public:
    PrintSession(PrintServer& server, Fd fd, uint16_t port, const sockaddr_in& peer, uint64_t id);
    PrintSession(const PrintSession&) = delete;
    PrintSession& operator=(const PrintSession&) = delete;
    ~PrintSession() override;

    uint64_t Id() const override { return myId; }
    bool Closed() const override { return myClosed; }
    void Resume() override;
    void Push() override;
    void Abort(const char* how) override;
    nlohmann::ordered_json Status() const override;

private:
    enum class State { Code, Header, Dispatch, Data, Request, Skip };

    void OnEvent(uint32_t events);
    bool ReadSome();
    void Process();
    bool Step();
    bool Dispatch();
    void OnCode(uint8_t code);
    bool TakeBlock(size_t length);
    void EndData();
    bool HoldsReservation() const;
    void HandleRequest();
    void SendAnswers(const std::vector<rida::Answer>& answers, const char* why);
    void Send(const rida::Bytes& bytes, const char* message, bool logHex = true);
    void Flush();
    void UpdateInterest();
    void AfterPeerClosed();
    void Close(const char* reason, const char* jobEnd, bool reset);
    void EnsureJob();
    void FinishJob(const char* end);
    uint64_t BytesUntilTcpFault() const;
    void CheckTcpFault();
    void SchedulePush(double ms);
    void SchedulePing(double ms);
    nlohmann::ordered_json Event(const char* ev) const;
    bool Silent() const;

    PrintServer& myServer;
    SimContext& myContext;
    Fd myFd;
    uint16_t myPort;
    sockaddr_in myPeer;
    std::string myPeerText;
    uint64_t myId;
    bool myV1;

    std::vector<uint8_t> myIn; // what was read and not yet taken; at most 64 KiB
    size_t myInPos = 0, myInLen = 0;
    State myState = State::Code;
    uint8_t myCode = 0;
    uint8_t myHeader[3] = {};
    size_t myHeaderLen = 0;
    size_t myRemaining = 0;
    rida::Bytes myRequest;

    rida::Bytes myOut; // answers not yet sent; bounded
    size_t myOutPos = 0;

    bool myClosed = false;
    bool myPeerClosed = false;
    bool myWaitingForRoom = false;
    bool myNoRead = false;
    bool myLingering = false; // the peer closed, and this server keeps the connection open

    bool myBlockOpen = false; // a print data message has room and is coming in
    size_t myBlockSize = 0;

    std::unique_ptr<JobSink> myJob;     // the print data messages' bytes
    std::unique_ptr<JobSink> myPayload; // the payload of the print-data records in them
    std::unique_ptr<PrintDataRecords> myRecords;
    int myJobNumber = 0;
    uint64_t myJobMessages = 0;
    uint64_t myRoomWaits = 0;  // times this job's data found the buffer full
    uint64_t myUnreserved = 0; // its print data messages while the unit was not reserved
    uint64_t myBytesIn = 0, myBytesOut = 0, myPrintBytes = 0;

    EventLoop::TimerId myPushTimer = 0, myPingTimer = 0;

    static constexpr size_t kInCapacity = 64 * 1024;
    static constexpr size_t kMaxOut = 1u << 20;
};

} // namespace lumo::printserver
