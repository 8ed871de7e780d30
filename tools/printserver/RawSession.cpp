#include "RawSession.h"

#include "PrintServer.h"
#include "Sockets.h"

#include <cerrno>
#include <sys/epoll.h>
#include <sys/socket.h>

namespace lumo::printserver {

using json = nlohmann::ordered_json;

RawSession::RawSession(PrintServer& server, Fd fd, uint16_t port, const sockaddr_in& peer,
                       uint64_t id)
    : myServer(server), myContext(server.Context()), myFd(std::move(fd)), myPort(port),
      myPeerText(EndpointText(peer)), myId(id) {
    myNoRead = server.Config().faults.tcp == "no_read";
    std::string file =
        server.AddressText() + "-" + std::to_string(port) + "-s" + std::to_string(id) + "-raw.prn";
    myJob = std::make_unique<JobSink>(myContext.sinkFolder, file);
    myContext.loop.Add(myFd.Get(), Paused() ? 0u : static_cast<uint32_t>(EPOLLIN),
                       [this](uint32_t ev) { OnEvent(ev); });
}

RawSession::~RawSession() {
    if (!myClosed && myFd.Valid())
        myContext.loop.Remove(myFd.Get());
}

bool RawSession::Paused() const {
    return myNoRead || myServer.Config().buffer.paused || myServer.EngineStopped();
}

void RawSession::OnEvent(uint32_t events) {
    if (myClosed)
        return;
    if (myLingering) {
        if (events & (EPOLLERR | EPOLLHUP)) {
            myLingering = false;
            Close("peer_gone", "closed", false);
        }
        return;
    }
    if (Paused()) {
        if (events & (EPOLLERR | EPOLLHUP))
            Close("peer_reset", "reset", false);
        return;
    }
    ReadSome();
}

void RawSession::ReadSome() {
    uint8_t buf[64 * 1024];
    for (int i = 0; i < 8 && !myClosed; ++i) {
        ssize_t n = recv(myFd.Get(), buf, sizeof buf, 0);
        if (n > 0) {
            myJob->Add(buf, static_cast<size_t>(n));
            const Faults& f = myServer.Config().faults;
            if ((f.tcp == "reset" || f.tcp == "close") && f.tcpAfter > 0 &&
                myJob->Bytes() >= f.tcpAfter)
                Close(f.tcp == "reset" ? "fault_reset" : "fault_close", "aborted",
                      f.tcp == "reset");
            continue;
        }
        if (n == 0) {
            if (myServer.Config().faults.tcp == "no_close") {
                myLingering = true; // the job is complete, and the printer never closes
                Close("no_close", "closed", false);
                return;
            }
            Close("peer_closed", "closed", false);
            return;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return;
        Close(errno == ECONNRESET ? "peer_reset" : "receive_failed", "reset", false);
        return;
    }
}

void RawSession::UpdateInterest() {
    if (!myClosed && !myLingering)
        myContext.loop.Modify(myFd.Get(), Paused() ? 0u : static_cast<uint32_t>(EPOLLIN));
}

void RawSession::Resume() {
    if (myClosed || myLingering)
        return;
    UpdateInterest();
}

void RawSession::Abort(const char* how) {
    bool reset = std::string(how) == "reset";
    myLingering = false;
    Close(reset ? "control_reset" : "control_close", "aborted", reset);
}

void RawSession::Close(const char* reason, const char* jobEnd, bool reset) {
    if (myClosed)
        return;
    if (myJob) {
        json job = {{"ev", "job"},
                    {"srv", myServer.Index()},
                    {"addr", myServer.AddressText()},
                    {"sid", myId},
                    {"port", myPort},
                    {"kind", "raw"},
                    {"peer", myPeerText},
                    {"job", 1},
                    {"bytes", myJob->Bytes()},
                    {"crc32", myJob->Crc32Text()},
                    {"end", jobEnd}};
        if (!myJob->Path().empty())
            job["file"] = myJob->Path();
        myJob.reset();
        myServer.RecordJob(job);
    }
    if (myLingering) {
        // Keep the descriptor, watch only for the peer going away for good.
        myContext.loop.Modify(myFd.Get(), 0);
        if (myContext.log.Wants(EventLog::Level::Jobs))
            myContext.log.Write({{"ev", "session_linger"},
                                 {"srv", myServer.Index()},
                                 {"addr", myServer.AddressText()},
                                 {"sid", myId},
                                 {"reason", reason}});
        return;
    }
    myClosed = true;
    myContext.loop.Remove(myFd.Get());
    if (reset)
        CloseWithReset(myFd);
    else
        myFd.Reset();
    if (myContext.log.Wants(EventLog::Level::Jobs))
        myContext.log.Write({{"ev", "session_close"},
                             {"srv", myServer.Index()},
                             {"addr", myServer.AddressText()},
                             {"sid", myId},
                             {"port", myPort},
                             {"reason", reason}});
    myServer.SessionClosed(myId);
}

json RawSession::Status() const {
    return {{"sid", myId},
            {"kind", "raw"},
            {"port", myPort},
            {"peer", myPeerText},
            {"lingering", myLingering},
            {"job_bytes", myJob ? myJob->Bytes() : 0}};
}

} // namespace lumo::printserver
