#include "PrintSession.h"

#include "PrintServer.h"
#include "Sockets.h"

#include <algorithm>
#include <cerrno>
#include <sys/epoll.h>
#include <sys/socket.h>

namespace lumo::printserver {

using json = nlohmann::ordered_json;

PrintSession::PrintSession(PrintServer& server, Fd fd, uint16_t port, const sockaddr_in& peer,
                           uint64_t id)
    : myServer(server), myContext(server.Context()), myFd(std::move(fd)), myPort(port),
      myPeer(peer), myPeerText(EndpointText(peer)), myId(id), myV1(server.Config().rida == 1),
      myIn(kInCapacity) {
    const Faults& f = server.Config().faults;
    myNoRead = f.tcp == "no_read";
    myContext.loop.Add(myFd.Get(), myNoRead ? 0u : static_cast<uint32_t>(EPOLLIN),
                       [this](uint32_t ev) { OnEvent(ev); });
    if (myNoRead)
        return; // accepts, and never reads or writes
    SchedulePush(0);
    if (!myV1 && server.Config().push.pingMs > 0)
        SchedulePing(server.Config().push.pingMs);
}

PrintSession::~PrintSession() {
    myContext.loop.Cancel(myPushTimer);
    myContext.loop.Cancel(myPingTimer);
    if (!myClosed && myFd.Valid())
        myContext.loop.Remove(myFd.Get());
}

json PrintSession::Event(const char* ev) const {
    return {{"ev", ev},
            {"srv", myServer.Index()},
            {"addr", myServer.AddressText()},
            {"sid", myId},
            {"port", myPort}};
}

bool PrintSession::Silent() const {
    return myServer.Config().faults.sessionSilent || myNoRead;
}

void PrintSession::OnEvent(uint32_t events) {
    if (myClosed)
        return;
    if (myNoRead || myLingering) {
        if (events & (EPOLLERR | EPOLLHUP))
            Close("peer_gone", "closed", false);
        return;
    }
    if (myWaitingForRoom && (events & (EPOLLERR | EPOLLHUP))) {
        Close("peer_reset", "reset", false); // nothing more will come; do not spin on it
        return;
    }
    if (events & EPOLLOUT)
        Flush();
    if (!myClosed && (events & (EPOLLIN | EPOLLERR | EPOLLHUP)) && !myWaitingForRoom) {
        // A bounded number of reads a wake-up keeps the other servers served.
        for (int i = 0; i < 8 && !myClosed && !myWaitingForRoom && !myPeerClosed; ++i) {
            if (!ReadSome())
                break;
            Process();
        }
    }
    if (!myClosed)
        UpdateInterest();
}

// False when nothing more can be read now.
bool PrintSession::ReadSome() {
    if (myInPos == myInLen)
        myInPos = myInLen = 0;
    if (myInLen == myIn.size())
        return false;
    ssize_t n = recv(myFd.Get(), myIn.data() + myInLen, myIn.size() - myInLen, 0);
    if (n > 0) {
        myInLen += static_cast<size_t>(n);
        myBytesIn += static_cast<uint64_t>(n);
        return true;
    }
    if (n == 0) {
        myPeerClosed = true;
        AfterPeerClosed();
        return false;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return false;
    Close(errno == ECONNRESET ? "peer_reset" : "receive_failed", "reset", false);
    return false;
}

void PrintSession::AfterPeerClosed() {
    if (myClosed || myInPos < myInLen)
        return; // what is still buffered is taken first
    if (myServer.Config().faults.tcp == "no_close") {
        // This server never closes: the connection stays until the simulator ends.
        if (myJob)
            FinishJob("closed");
        myLingering = true;
        if (myContext.log.Wants(EventLog::Level::Jobs)) {
            json e = Event("session_linger");
            e["reason"] = "no_close";
            myContext.log.Write(e);
        }
        return;
    }
    Close("peer_closed", "closed", false);
}

void PrintSession::Process() {
    while (!myClosed && !myWaitingForRoom && Step()) {
    }
    if (!myClosed && myPeerClosed && myInPos == myInLen && !myLingering)
        AfterPeerClosed();
}

// One step of the message parser; false when it needs more bytes or must wait.
bool PrintSession::Step() {
    size_t avail = myInLen - myInPos;
    if (myState == State::Dispatch)
        return Dispatch();
    if (avail == 0)
        return false;
    const uint8_t* p = myIn.data() + myInPos;
    switch (myState) {
    case State::Code:
        ++myInPos;
        OnCode(*p);
        return true;
    case State::Header: {
        size_t n = std::min(avail, sizeof myHeader - myHeaderLen);
        std::copy(p, p + n, myHeader + myHeaderLen);
        myHeaderLen += n;
        myInPos += n;
        if (myHeaderLen == sizeof myHeader)
            myState = State::Dispatch;
        return true;
    }
    case State::Data: {
        // A server that fails after so many bytes takes no byte more, also not the rest
        // of the message it is in.
        size_t n = static_cast<size_t>(
            std::min<uint64_t>(std::min(avail, myRemaining), BytesUntilTcpFault()));
        myJob->Add(p, n);
        myRecords->Add(p, n);
        myPrintBytes += n;
        myInPos += n;
        myRemaining -= n;
        if (myRemaining == 0)
            EndData();
        CheckTcpFault();
        return true;
    }
    case State::Request: {
        size_t n = std::min(avail, myRemaining);
        myRequest.insert(myRequest.end(), p, p + n);
        myInPos += n;
        myRemaining -= n;
        if (myRemaining == 0) {
            myState = State::Code;
            HandleRequest();
        }
        return true;
    }
    case State::Skip: {
        size_t n = std::min(avail, myRemaining);
        myInPos += n;
        myRemaining -= n;
        if (myRemaining == 0)
            myState = State::Code;
        return true;
    }
    default:
        return false;
    }
}

void PrintSession::OnCode(uint8_t code) {
    bool wants = myContext.log.Wants(EventLog::Level::All);
    uint8_t dataCode = myV1 ? rida::kPrintDataV1 : rida::kPrintDataV2;
    uint8_t endCode = myV1 ? rida::kEndOfJobV1 : rida::kEndOfJobV2;
    if (code == dataCode || code == endCode) {
        myCode = code;
        myHeaderLen = 0;
        myState = State::Header;
        return;
    }
    if (code == rida::kPingV2 || code == rida::kAliveV2) {
        if (wants) {
            json e = Event("session_rx");
            e["msg"] = code == rida::kPingV2 ? "print_ping" : "print_alive";
            e["hex"] = EventLog::Hex(&code, 1);
            myContext.log.Write(e);
        }
        // A V1 session has no framing towards the monitor: nothing to answer with.
        if (code == rida::kPingV2 && !myV1 && !Silent()) {
            rida::Bytes alive = {rida::kAliveV2};
            Send(alive, "print_alive");
        }
        return;
    }
    if (myContext.log.Wants(EventLog::Level::Jobs)) {
        json e = Event("session_error");
        e["reason"] = "unknown_code";
        e["hex"] = EventLog::Hex(&code, 1);
        myContext.log.Write(e);
    }
    Close("protocol_error", "error", false);
}

bool PrintSession::Dispatch() {
    uint8_t kind = myHeader[0];
    size_t length = rida::Get16(myHeader + 1);
    bool wants = myContext.log.Wants(EventLog::Level::All);
    bool isData = myCode == (myV1 ? rida::kPrintDataV1 : rida::kPrintDataV2);
    if (!isData) {
        if (wants) {
            json e = Event("session_rx");
            e["msg"] = "end_of_job";
            uint8_t whole[4] = {myCode, myHeader[0], myHeader[1], myHeader[2]};
            e["hex"] = EventLog::Hex(whole, 4);
            myContext.log.Write(e);
        }
        EnsureJob();
        FinishJob("eoj");
        myRemaining = length;
        myState = length ? State::Skip : State::Code;
        return true;
    }
    if (kind == 1) {
        if (!TakeBlock(length))
            return false;
        if (myContext.log.WantsData()) {
            json e = Event("session_rx");
            e["msg"] = "print_data";
            e["len"] = length;
            myContext.log.Write(e);
        }
        myRemaining = length;
        myState = State::Data;
        if (length == 0)
            EndData();
        return true;
    }
    if (kind == 2) {
        myRequest.clear();
        myRequest.reserve(length);
        myRemaining = length;
        myState = State::Request;
        if (length == 0) {
            myState = State::Code;
            HandleRequest();
        }
        return true;
    }
    if (myContext.log.Wants(EventLog::Level::Jobs)) {
        json e = Event("session_error");
        e["reason"] = "unknown_kind";
        e["kind"] = kind;
        myContext.log.Write(e);
    }
    myRemaining = length;
    myState = length ? State::Skip : State::Code;
    return true;
}

// A print data message needs a block (RIDA V1: its bytes) before it is read: without
// one the session stops reading until the engine frees room.
bool PrintSession::TakeBlock(size_t length) {
    ReceiveBuffer& buffer = myServer.Buffer();
    if (!buffer.HasRoom(length)) {
        if (!myWaitingForRoom)
            ++myRoomWaits;
        myWaitingForRoom = true;
        return false;
    }
    buffer.Take(length);
    myBlockOpen = true;
    myBlockSize = length;
    EnsureJob();
    ++myJobMessages;
    if (myServer.Config().state.reservation && !HoldsReservation())
        ++myUnreserved;
    return true;
}

// The message came whole: its block is received and the engine may print it.
void PrintSession::EndData() {
    myState = State::Code;
    myBlockOpen = false;
    myServer.Buffer().Fill(myBlockSize);
}

bool PrintSession::HoldsReservation() const {
    return myServer.Printer().ReservedBy() == myId;
}

void PrintSession::HandleRequest() {
    bool bad = false;
    std::vector<rida::Bytes> records =
        rida::SplitRecords(myRequest.data(), myRequest.size(), SIZE_MAX, &bad);
    if (myContext.log.Wants(EventLog::Level::All)) {
        json e = Event("session_rx");
        e["msg"] = "request";
        e["len"] = myRequest.size();
        e["records"] = records.size();
        if (bad)
            e["bad_record"] = true;
        e["hex"] = EventLog::Hex(myRequest.data(), myRequest.size());
        myContext.log.Write(e);
    }
    if (Silent())
        return;
    SendAnswers(myServer.AnswerRequests(records, myId), "request");
}

void PrintSession::SendAnswers(const std::vector<rida::Answer>& answers, const char* why) {
    if (answers.empty())
        return;
    const Faults& f = myServer.Config().faults;
    rida::Bytes bytes = myV1 ? rida::SessionStreamV1(answers) : rida::PrintStatusRsp(answers);
    PrintServer::Malform(&bytes, myV1 ? "session_stream_v1" : "print_status_rsp", f);
    Send(bytes, why);
}

void PrintSession::Send(const rida::Bytes& bytes, const char* message, bool logHex) {
    if (myClosed)
        return;
    if (myOut.size() - myOutPos + bytes.size() > kMaxOut) {
        Close("peer_not_reading", "reset", true);
        return;
    }
    if (myContext.log.Wants(EventLog::Level::All)) {
        json e = Event("session_tx");
        e["msg"] = message;
        e["len"] = bytes.size();
        if (logHex)
            e["hex"] = EventLog::Hex(bytes.data(), bytes.size());
        myContext.log.Write(e);
    }
    myOut.insert(myOut.end(), bytes.begin(), bytes.end());
    Flush();
    if (!myClosed)
        UpdateInterest();
}

void PrintSession::Flush() {
    while (myOutPos < myOut.size()) {
        ssize_t n =
            send(myFd.Get(), myOut.data() + myOutPos, myOut.size() - myOutPos, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                break;
            Close("send_failed", "reset", false);
            return;
        }
        myOutPos += static_cast<size_t>(n);
        myBytesOut += static_cast<uint64_t>(n);
    }
    if (myOutPos == myOut.size()) {
        myOut.clear();
        myOutPos = 0;
    }
}

void PrintSession::UpdateInterest() {
    if (myClosed || myNoRead)
        return;
    uint32_t events = 0;
    if (!myWaitingForRoom && !myPeerClosed && !myLingering)
        events |= EPOLLIN;
    if (myOutPos < myOut.size())
        events |= EPOLLOUT;
    myContext.loop.Modify(myFd.Get(), events);
}

void PrintSession::Resume() {
    if (myClosed || !myWaitingForRoom || !myServer.Buffer().HasRoom(rida::Get16(myHeader + 1)))
        return;
    myWaitingForRoom = false;
    Process();
    if (!myClosed)
        UpdateInterest();
}

void PrintSession::EnsureJob() {
    if (myJob)
        return;
    ++myJobNumber;
    myJobMessages = 0;
    std::string file = myServer.AddressText() + "-" + std::to_string(myPort) + "-s" +
                       std::to_string(myId) + "-j" + std::to_string(myJobNumber);
    myJob = std::make_unique<JobSink>(myContext.sinkFolder, file + ".prn");
    myPayload = std::make_unique<JobSink>(myContext.sinkFolder, file + ".data");
    myRecords = std::make_unique<PrintDataRecords>(*myPayload);
}

void PrintSession::FinishJob(const char* end) {
    if (!myJob)
        return;
    json job = Event("job");
    job["kind"] = "rida";
    job["peer"] = myPeerText;
    job["job"] = myJobNumber;
    job["bytes"] = myJob->Bytes();
    job["crc32"] = myJob->Crc32Text();
    job["messages"] = myJobMessages;
    job["records"] = myRecords->Records();
    job["payload_bytes"] = myPayload->Bytes();
    job["payload_crc32"] = myPayload->Crc32Text();
    job["stray_bytes"] = myRecords->StrayBytes();
    if (!myRecords->StrayHead().empty())
        job["stray_head"] =
            EventLog::Hex(myRecords->StrayHead().data(), myRecords->StrayHead().size());
    if (myRecords->Partial())
        job["partial_record"] = true;
    job["room_waits"] = myRoomWaits;
    job["unreserved_messages"] = myUnreserved;
    job["end"] = end;
    if (!myJob->Path().empty()) {
        job["file"] = myJob->Path();
        job["payload_file"] = myPayload->Path();
    }
    if (myJob->WriteFailed() || myPayload->WriteFailed())
        job["file_error"] = true;
    myRecords.reset();
    myPayload.reset();
    myJob.reset();
    myRoomWaits = myUnreserved = 0;
    myServer.RecordJob(job);
}

uint64_t PrintSession::BytesUntilTcpFault() const {
    const Faults& f = myServer.Config().faults;
    if ((f.tcp != "reset" && f.tcp != "close") || f.tcpAfter == 0)
        return UINT64_MAX;
    return f.tcpAfter > myPrintBytes ? f.tcpAfter - myPrintBytes : 0;
}

void PrintSession::CheckTcpFault() {
    const Faults& f = myServer.Config().faults;
    if ((f.tcp == "reset" || f.tcp == "close") && f.tcpAfter > 0 && myPrintBytes >= f.tcpAfter)
        Close(f.tcp == "reset" ? "fault_reset" : "fault_close", "aborted", f.tcp == "reset");
}

void PrintSession::SchedulePush(double ms) {
    myPushTimer = myContext.loop.After(ms, [this] {
        myPushTimer = 0;
        Push();
        double interval = myServer.Config().push.intervalMs;
        if (interval > 0 && !myClosed)
            SchedulePush(interval);
    });
}

void PrintSession::SchedulePing(double ms) {
    myPingTimer = myContext.loop.After(ms, [this] {
        myPingTimer = 0;
        if (!Silent() && !myLingering) {
            rida::Bytes ping = {rida::kPingV2};
            Send(ping, "print_ping");
        }
        double interval = myServer.Config().push.pingMs;
        if (interval > 0 && !myClosed)
            SchedulePing(interval);
    });
}

void PrintSession::Push() {
    if (myClosed || Silent() || myLingering)
        return;
    std::vector<rida::Bytes> requests;
    for (uint16_t code : myServer.Config().push.codes) {
        if (!myServer.Printer().Knows(code))
            continue; // the printer sends only what it has
        rida::Bytes request(4);
        rida::Put16(&request[0], code);
        rida::Put16(&request[2], 4);
        requests.push_back(request);
    }
    SendAnswers(myServer.AnswerRequests(requests, myId), "push");
}

void PrintSession::Abort(const char* how) {
    bool reset = std::string(how) == "reset";
    Close(reset ? "control_reset" : "control_close", "aborted", reset);
}

void PrintSession::Close(const char* reason, const char* jobEnd, bool reset) {
    if (myClosed)
        return;
    myClosed = true;
    myContext.loop.Cancel(myPushTimer);
    myContext.loop.Cancel(myPingTimer);
    myPushTimer = myPingTimer = 0;
    myContext.loop.Remove(myFd.Get());
    if (myBlockOpen)
        myServer.Buffer().Release(myBlockSize); // the message never came whole
    myBlockOpen = false;
    FinishJob(jobEnd);
    if (reset)
        CloseWithReset(myFd);
    else
        myFd.Reset();
    if (myContext.log.Wants(EventLog::Level::Jobs)) {
        json e = Event("session_close");
        e["reason"] = reason;
        e["bytes_in"] = myBytesIn;
        e["bytes_out"] = myBytesOut;
        e["jobs"] = myJobNumber;
        myContext.log.Write(e);
    }
    myServer.SessionClosed(myId);
}

json PrintSession::Status() const {
    return {{"sid", myId},
            {"kind", "rida"},
            {"port", myPort},
            {"peer", myPeerText},
            {"waiting_for_room", myWaitingForRoom},
            {"room_waits", myRoomWaits},
            {"reserved", HoldsReservation()},
            {"lingering", myLingering},
            {"job_open", static_cast<bool>(myJob)},
            {"job_bytes", myJob ? myJob->Bytes() : 0},
            {"jobs", myJobNumber},
            {"bytes_in", myBytesIn},
            {"bytes_out", myBytesOut}};
}

} // namespace lumo::printserver
