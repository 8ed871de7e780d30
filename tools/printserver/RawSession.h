// One connection to a print server's raw TCP port: every byte is job data, the job
// ends when the peer closes. While the printer is paused the connection is not read,
// so the sender's writes back up.
#pragma once

#include "Fd.h"
#include "JobSink.h"
#include "Session.h"

#include <memory>
#include <netinet/in.h>
#include <string>

namespace lumo::printserver {

class PrintServer;
struct SimContext;

class RawSession : public Session {
public:
    RawSession(PrintServer& server, Fd fd, uint16_t port, const sockaddr_in& peer, uint64_t id);
    RawSession(const RawSession&) = delete;
    RawSession& operator=(const RawSession&) = delete;
    ~RawSession() override;

    uint64_t Id() const override { return myId; }
    bool Closed() const override { return myClosed; }
    void Resume() override;
    void Abort(const char* how) override;
    nlohmann::ordered_json Status() const override;

private:
    void OnEvent(uint32_t events);
    void ReadSome();
    void UpdateInterest();
    void Close(const char* reason, const char* jobEnd, bool reset);
    bool Paused() const;

    PrintServer& myServer;
    SimContext& myContext;
    Fd myFd;
    uint16_t myPort;
    std::string myPeerText;
    uint64_t myId;
    std::unique_ptr<JobSink> myJob;
    bool myClosed = false;
    bool myNoRead = false;
    bool myLingering = false;
};

} // namespace lumo::printserver
