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
    // The printer's error (0: none), as the operator or a fault sets or clears it.
    void SetError(uint8_t code, const char* reason);
    // The unit's reservation ends, whoever holds it. False when none was held.
    bool DropReservation(const char* reason);
    // A status response datagram of this server's printer from another socket: the
    // command names "to" (default: the last status requester), "from" and "from_port"
    // (default this server's address and a port the system picks; any address of this
    // network), and "codes" (the records, default extended status 2) or "hex" (the
    // whole datagram).
    bool Spoof(const nlohmann::ordered_json& command, std::string* error);
    nlohmann::ordered_json Status() const;
    nlohmann::ordered_json Jobs() const;

    // For the sessions.
    int Index() const { return myIndex; }
    const std::string& AddressText() const { return myAddressText; }
    in_addr_t Address() const { return myAddr; }
    ServerConfig& Config() { return myConfig; }
    ReceiveBuffer& Buffer() { return myBuffer; }
    const PrinterModel& Printer() const { return myPrinter; }
    SimContext& Context() { return myContext; }
    // The answer records of one packet to requests of a print session (its number) or a
    // datagram (0), with the answer faults applied.
    std::vector<rida::Answer> AnswerRequests(const std::vector<rida::Bytes>& requests,
                                             uint64_t session);
    void RecordJob(const nlohmann::ordered_json& job);
    void SessionClosed(uint64_t id);
    // The printer prints nothing while it is in error.
    bool EngineStopped() const;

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
    void ConfigureEngine();
    void OnBufferChange();
    void ApplyEffects(const PrinterModel::Effects& effects, uint64_t session, uint16_t code);
    void ShapeAnswers(std::vector<rida::Answer>* answers);
    void Note(const char* ev, nlohmann::ordered_json fields);

    SimContext& myContext;
    int myIndex;
    ServerConfig myConfig;
    in_addr_t myAddr;
    std::string myAddressText;
    uint8_t myMac[6];
    Fd myUdp;
    std::vector<Listener> myListeners;
    PrinterModel myPrinter; // on myConfig
    ReceiveBuffer myBuffer;
    bool myPrinting = false;        // as last reported
    sockaddr_in myLastStatusFrom{}; // the source of the last status request datagram
    std::map<uint64_t, std::unique_ptr<Session>> mySessions;
    std::deque<nlohmann::ordered_json> myJobs; // the last kMaxJobs, for the control channel
    EventLoop::TimerId myAliveTimer = 0;
    std::map<EventLoop::TimerId, bool> myDelayed; // answers waiting to go out
    uint64_t myRx = 0, myTx = 0, myDropped = 0, myJobCount = 0;

    static constexpr size_t kMaxJobs = 64;
    static constexpr size_t kMaxDelayed = 256;
};

} // namespace lumo::printserver
