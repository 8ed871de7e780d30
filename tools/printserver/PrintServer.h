// One simulated print server: its own address, a UDP socket on address:10260 for the
// datagrams sent to it, the TCP listeners of its print sessions and raw port, its
// printer's state and receive buffer, and the faults it is told to show. Broadcasts
// reach it through the simulator's shared socket.
#pragma once

#include "Fd.h"
#include "PrinterModel.h"
#include "ReceiveBuffer.h"
#include "RidaWire.h"
#include "ServerConfig.h"
#include "Session.h"
#include "SimContext.h"

#include <deque>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace lumo::printserver {

class PrintServer {
public:
    PrintServer(SimContext& context, int index, const ServerConfig& config, in_addr_t addr);
    PrintServer(const PrintServer&) = delete;
    PrintServer& operator=(const PrintServer&) = delete;
    ~PrintServer();

    // Binds the UDP socket and the listeners; false with an error text.
    bool Start(std::string* error);
    // The first unsolicited alive broadcast after firstMs, then every interval.
    void StartAlive(double firstMs);

    // A datagram that reached the shared socket as a broadcast.
    void OnBroadcast(const uint8_t* data, size_t size, const sockaddr_in& from);

    // Changes of a running server (the runtime keys of ApplyJson), checked first.
    bool Change(const nlohmann::ordered_json& change, std::string* error);
    void SendAlive(const char* reason);
    void PushAll();
    void AbortSessions(const char* how);
    nlohmann::ordered_json Status() const;
    nlohmann::ordered_json Jobs() const;

    // For the sessions.
    int Index() const { return myIndex; }
    const std::string& AddressText() const { return myAddressText; }
    in_addr_t Address() const { return myAddr; }
    ServerConfig& Config() { return myConfig; }
    ReceiveBuffer& Buffer() { return myBuffer; }
    SimContext& Context() { return myContext; }
    std::vector<rida::Answer> AnswerRequests(const std::vector<rida::Bytes>& requests);
    void RecordJob(const nlohmann::ordered_json& job);
    void SessionClosed(uint64_t id);

    // The configured malformation applied to an answer of the given kind.
    static void Malform(rida::Bytes* bytes, const std::string& kind, const Faults& faults);

private:
    struct Listener {
        Fd fd;
        uint16_t port = 0;
        bool raw = false;
    };

    void OnUnicastReadable();
    void Handle(const uint8_t* data, size_t size, const sockaddr_in& from, bool broadcast);
    bool Drop(const char* reason, const std::string& kind, const sockaddr_in& from);
    bool TakeDropFirst(const std::string& kind, const sockaddr_in& from, bool broadcast);
    void Answer(rida::Bytes bytes, const std::string& kind, const sockaddr_in& to,
                const char* reason, bool broadcast);
    void SendNow(const rida::Bytes& bytes, const std::string& kind, const sockaddr_in& to,
                 const char* reason);
    void AnswerStatusV2(const uint8_t* data, size_t size, const sockaddr_in& from, bool broadcast);
    void AnswerStatusV1(const uint8_t* data, size_t size, const sockaddr_in& from, bool broadcast);
    void AnswerDevice(const uint8_t* data, size_t size, const sockaddr_in& from, bool broadcast);
    rida::Bytes AliveBytes() const;
    std::string AliveKind() const { return myConfig.rida == 2 ? "alive_v2" : "alive_v1"; }
    bool UpdateListeners(std::string* error);
    bool Listen(uint16_t port, bool raw, std::string* error);
    void OnAccept(int listenFd, uint16_t port, bool raw);
    void ScheduleAlive(double ms);
    double SpreadOffset() const;

    SimContext& myContext;
    int myIndex;
    ServerConfig myConfig;
    in_addr_t myAddr;
    std::string myAddressText;
    uint8_t myMac[6];
    Fd myUdp;
    std::vector<Listener> myListeners;
    ReceiveBuffer myBuffer;
    std::map<uint64_t, std::unique_ptr<Session>> mySessions;
    std::deque<nlohmann::ordered_json> myJobs; // the last kMaxJobs, for the control channel
    EventLoop::TimerId myAliveTimer = 0;
    std::map<EventLoop::TimerId, bool> myDelayed; // answers waiting to go out
    uint64_t myRx = 0, myTx = 0, myDropped = 0, myJobCount = 0;

    static constexpr size_t kMaxJobs = 64;
    static constexpr size_t kMaxDelayed = 256;
};

} // namespace lumo::printserver
