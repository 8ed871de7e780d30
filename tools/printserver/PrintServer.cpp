#include "PrintServer.h"

#include "PrintSession.h"
#include "RawSession.h"
#include "Sockets.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <sys/epoll.h>
#include <sys/socket.h>

namespace lumo::printserver {

using json = nlohmann::ordered_json;

PrintServer::PrintServer(SimContext& context, int index, const ServerConfig& config, in_addr_t addr)
    : myContext(context), myIndex(index), myConfig(config), myAddr(addr),
      myAddressText(printserver::AddressText(addr)), myBuffer(context.loop, config.buffer) {
    myConfig.address = myAddressText;
    if (myConfig.name.empty())
        myConfig.name = "LUMO-" + myAddressText;
    rida::MacFor(ntohl(addr), myMac);
    myBuffer.SetOnFree([this] {
        for (auto& [id, session] : mySessions)
            session->Resume();
    });
}

PrintServer::~PrintServer() {
    myContext.loop.Cancel(myAliveTimer);
    for (auto& [id, pending] : myDelayed)
        myContext.loop.Cancel(id);
    if (myUdp.Valid())
        myContext.loop.Remove(myUdp.Get());
    for (Listener& l : myListeners)
        myContext.loop.Remove(l.fd.Get());
    myContext.openSessions -= static_cast<int>(mySessions.size());
}

bool PrintServer::Start(std::string* error) {
    myUdp = BindUdp(myAddr, rida::kPort, error);
    if (!myUdp.Valid())
        return false;
    if (!myContext.loop.Add(myUdp.Get(), EPOLLIN, [this](uint32_t) { OnUnicastReadable(); })) {
        *error = "cannot watch the UDP socket of " + myAddressText;
        return false;
    }
    return UpdateListeners(error);
}

bool PrintServer::Listen(uint16_t port, bool raw, std::string* error) {
    Listener l;
    l.fd = ListenTcp(myAddr, port, error);
    if (!l.fd.Valid())
        return false;
    l.port = port;
    l.raw = raw;
    int fd = l.fd.Get();
    if (!myContext.loop.Add(fd, EPOLLIN,
                            [this, fd, port, raw](uint32_t) { OnAccept(fd, port, raw); })) {
        *error = "cannot watch a listener of " + myAddressText;
        return false;
    }
    myListeners.push_back(std::move(l));
    return true;
}

// A refusing server has no listeners at all, so connections are refused by the system.
bool PrintServer::UpdateListeners(std::string* error) {
    bool refuse = myConfig.faults.tcp == "refuse";
    if (refuse) {
        for (Listener& l : myListeners)
            myContext.loop.Remove(l.fd.Get());
        myListeners.clear();
        return true;
    }
    if (!myListeners.empty())
        return true;
    for (uint16_t port : myConfig.sessionPorts)
        if (!Listen(port, false, error))
            return false;
    if (myConfig.rawPort != 0 &&
        std::find(myConfig.sessionPorts.begin(), myConfig.sessionPorts.end(), myConfig.rawPort) ==
            myConfig.sessionPorts.end())
        return Listen(myConfig.rawPort, true, error);
    return true;
}

void PrintServer::StartAlive(double firstMs) {
    ScheduleAlive(firstMs);
}

void PrintServer::ScheduleAlive(double ms) {
    myContext.loop.Cancel(myAliveTimer);
    myAliveTimer = 0;
    if (myConfig.aliveIntervalMs <= 0)
        return;
    myAliveTimer = myContext.loop.After(ms, [this] {
        myAliveTimer = 0;
        if (!myConfig.faults.silentAlive)
            SendAlive("interval");
        ScheduleAlive(myConfig.aliveIntervalMs);
    });
}

rida::Bytes PrintServer::AliveBytes() const {
    return myConfig.rida == 2 ? rida::AliveV2(myConfig, myMac) : rida::AliveV1(myConfig, myMac);
}

void PrintServer::SendAlive(const char* reason) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    to.sin_port = htons(rida::kPort);
    Answer(AliveBytes(), AliveKind(), to, reason, false);
}

void PrintServer::OnUnicastReadable() {
    uint8_t buf[2048];
    // A bounded number a wake-up, so that one busy server does not starve the others.
    for (int i = 0; i < 64; ++i) {
        sockaddr_in from{};
        socklen_t fromLen = sizeof from;
        ssize_t n = recvfrom(myUdp.Get(), buf, sizeof buf, MSG_TRUNC,
                             reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0)
            return;
        size_t size = std::min<size_t>(static_cast<size_t>(n), sizeof buf);
        ++myRx;
        if (myContext.log.Wants(EventLog::Level::All))
            myContext.log.Write({{"ev", "rx"},
                                 {"srv", myIndex},
                                 {"addr", myAddressText},
                                 {"via", "unicast"},
                                 {"from", EndpointText(from)},
                                 {"len", n},
                                 {"kind", rida::KindOf(buf, size)},
                                 {"hex", EventLog::Hex(buf, size)}});
        Handle(buf, size, from, false);
    }
}

void PrintServer::OnBroadcast(const uint8_t* data, size_t size, const sockaddr_in& from) {
    ++myRx;
    Handle(data, size, from, true);
}

bool PrintServer::Drop(const char* reason, const std::string& kind, const sockaddr_in& from) {
    ++myDropped;
    if (myContext.log.Wants(EventLog::Level::All))
        myContext.log.Write({{"ev", "drop"},
                             {"srv", myIndex},
                             {"addr", myAddressText},
                             {"from", EndpointText(from)},
                             {"kind", kind},
                             {"reason", reason}});
    return true;
}

bool PrintServer::TakeDropFirst(const std::string& kind, const sockaddr_in& from, bool broadcast) {
    // Only requests to this server's own address count: discovery by others goes on.
    if (broadcast || myConfig.faults.dropFirst <= 0)
        return false;
    --myConfig.faults.dropFirst;
    return Drop("drop_first", kind, from);
}

void PrintServer::Handle(const uint8_t* data, size_t size, const sockaddr_in& from,
                         bool broadcast) {
    std::string kind = rida::KindOf(data, size);
    if (size == 0) {
        Drop("empty", kind, from);
        return;
    }
    const Faults& f = myConfig.faults;
    bool v2 = myConfig.rida == 2;
    switch (data[0]) {
    case rida::kPingV2:
        if (!v2)
            Drop("other_version", kind, from);
        else if (size < 5 || data[1] != rida::kMajorV2)
            Drop("invalid", kind, from);
        else if (f.silentPing)
            Drop("silent", kind, from);
        else if (!TakeDropFirst(kind, from, broadcast))
            Answer(AliveBytes(), AliveKind(), from, "ping", broadcast);
        return;
    case rida::kPingV1:
        if (v2)
            Drop("other_version", kind, from);
        else if (f.silentPing)
            Drop("silent", kind, from);
        else if (!TakeDropFirst(kind, from, broadcast))
            Answer(AliveBytes(), AliveKind(), from, "ping", broadcast);
        return;
    case rida::kStatusReqV2:
        if (!v2)
            Drop("other_version", kind, from);
        else if (f.silentStatus)
            Drop("silent", kind, from);
        else
            AnswerStatusV2(data, size, from, broadcast);
        return;
    case rida::kStatusReqV1:
        if (v2)
            Drop("other_version", kind, from);
        else if (f.silentStatus)
            Drop("silent", kind, from);
        else
            AnswerStatusV1(data, size, from, broadcast);
        return;
    case rida::kDeviceReq:
        if (!v2)
            Drop("other_version", kind, from);
        else if (f.silentDevice)
            Drop("silent", kind, from);
        else
            AnswerDevice(data, size, from, broadcast);
        return;
    default:
        Drop("not_a_request", kind, from);
        return;
    }
}

std::vector<rida::Answer> PrintServer::AnswerRequests(const std::vector<rida::Bytes>& requests) {
    std::vector<rida::Answer> answers;
    for (const rida::Bytes& request : requests) {
        PrinterModel::Effects effects;
        auto answer = PrinterModel::Answer(request, &myConfig, myBuffer.View(), &effects);
        if (effects.reserved)
            myBuffer.Reserve();
        if (answer)
            answers.push_back(std::move(*answer));
    }
    return answers;
}

// Answers fit one datagram of the usual size; records that would not are left out.
static void FitDatagram(std::vector<rida::Answer>* answers, size_t header, size_t perRecord) {
    size_t total = header;
    size_t keep = 0;
    for (const rida::Answer& a : *answers) {
        size_t n = a.record.size() + perRecord + (a.sizeField ? 4 : 0);
        if (total + n > rida::kMaxDatagram)
            break;
        total += n;
        ++keep;
    }
    answers->resize(keep);
}

void PrintServer::AnswerStatusV2(const uint8_t* data, size_t size, const sockaddr_in& from,
                                 bool broadcast) {
    rida::StatusRequest request = rida::ParseStatusReqV2(data, size);
    if (!request.ok) {
        Drop(request.problem == "version" ? "version" : "invalid", "status_req_v2", from);
        return;
    }
    if (TakeDropFirst("status_req_v2", from, broadcast))
        return;
    std::vector<rida::Answer> answers = AnswerRequests(request.records);
    FitDatagram(&answers, 5, 0);
    Answer(rida::StatusRspV2(answers), "status_rsp_v2", from, "status", broadcast);
}

void PrintServer::AnswerStatusV1(const uint8_t* data, size_t size, const sockaddr_in& from,
                                 bool broadcast) {
    rida::StatusRequest request = rida::ParseStatusReqV1(data, size);
    if (!request.ok) {
        Drop("invalid", "status_req_v1", from);
        return;
    }
    if (TakeDropFirst("status_req_v1", from, broadcast))
        return;
    std::vector<rida::Answer> answers = AnswerRequests(request.records);
    FitDatagram(&answers, 4, 2);
    Answer(rida::StatusRspV1(answers), "status_rsp_v1", from, "status", broadcast);
}

void PrintServer::AnswerDevice(const uint8_t* data, size_t size, const sockaddr_in& from,
                               bool broadcast) {
    if (size < 7 || data[1] != rida::kMajorV2) {
        Drop(size < 7 ? "invalid" : "version", "device_req", from);
        return;
    }
    if (TakeDropFirst("device_req", from, broadcast))
        return;
    uint16_t length = rida::Get16(data + 5);
    uint8_t marker[2] = {0, 0};
    if (length >= 2 && size >= 9) {
        marker[0] = data[7];
        marker[1] = data[8];
    }
    Answer(rida::DeviceRsp(marker, myConfig.deviceText), "device_rsp", from, "device", broadcast);
}

void PrintServer::Malform(rida::Bytes* b, const std::string& kind, const Faults& f) {
    if (f.malform.empty() || b->empty())
        return;
    // Where the length field and the first record of each kind of answer stand.
    size_t lengthAt = 0, recordAt = 0;
    if (kind == "status_rsp_v2") {
        lengthAt = 3;
        recordAt = 5;
    } else if (kind == "status_rsp_v1") {
        recordAt = 4;
    } else if (kind == "device_rsp") {
        lengthAt = 3;
    } else if (kind == "print_status_rsp") {
        lengthAt = 1;
        recordAt = 3;
    } else if (kind == "session_stream_v1") {
        recordAt = 0;
        if (f.malform == "record_zero" || f.malform == "record_long") {
            if (b->size() >= 4)
                rida::Put16(&(*b)[2], f.malform == "record_zero" ? 0 : 0xFFFF);
        }
        return;
    }
    if (f.malform == "length" && lengthAt && b->size() >= lengthAt + 2)
        rida::Put16(&(*b)[lengthAt], static_cast<uint16_t>(rida::Get16(&(*b)[lengthAt]) + 100));
    else if ((f.malform == "record_zero" || f.malform == "record_long") && recordAt &&
             b->size() >= recordAt + 4)
        rida::Put16(&(*b)[recordAt + 2], f.malform == "record_zero" ? 0 : 0xFFFF);
    else if (f.malform == "code")
        (*b)[0] = 0x27;
    else if (f.malform == "marker" && kind == "device_rsp" && b->size() >= 7)
        (*b)[6] = 0x05;
    else if (f.malform == "count" && kind == "alive_v1" && b->size() > 78)
        (*b)[78] = static_cast<uint8_t>((*b)[78] + 5);
}

double PrintServer::SpreadOffset() const {
    if (myConfig.spreadMs <= 0)
        return 0;
    // The same offset every time for one server, spread evenly over the servers.
    uint32_t h = static_cast<uint32_t>(myIndex) * 2654435761u;
    return myConfig.spreadMs * static_cast<double>(h % 10007u) / 10007.0;
}

void PrintServer::Answer(rida::Bytes bytes, const std::string& kind, const sockaddr_in& to,
                         const char* reason, bool broadcast) {
    const Faults& f = myConfig.faults;
    if (f.version >= 0 && bytes.size() > 1)
        bytes[1] = static_cast<uint8_t>(f.version);
    Malform(&bytes, kind, f);
    if (f.truncate > 0 && bytes.size() > static_cast<size_t>(f.truncate))
        bytes.resize(static_cast<size_t>(f.truncate));
    double delay = f.delayMs + (broadcast ? SpreadOffset() : 0);
    if (delay <= 0) {
        SendNow(bytes, kind, to, reason);
        return;
    }
    if (myDelayed.size() >= kMaxDelayed) {
        Drop("delay_queue_full", kind, to);
        return;
    }
    auto id = std::make_shared<EventLoop::TimerId>(0);
    *id = myContext.loop.After(delay, [this, bytes, kind, to, reason, id] {
        myDelayed.erase(*id);
        SendNow(bytes, kind, to, reason);
    });
    myDelayed[*id] = true;
}

void PrintServer::SendNow(const rida::Bytes& bytes, const std::string& kind, const sockaddr_in& to,
                          const char* reason) {
    ssize_t n = sendto(myUdp.Get(), bytes.data(), bytes.size(), 0,
                       reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (n < 0) {
        Drop("send_failed", kind, to);
        return;
    }
    ++myTx;
    if (myContext.log.Wants(EventLog::Level::All))
        myContext.log.Write({{"ev", "tx"},
                             {"srv", myIndex},
                             {"addr", myAddressText},
                             {"to", EndpointText(to)},
                             {"kind", kind},
                             {"reason", reason},
                             {"len", bytes.size()},
                             {"hex", EventLog::Hex(bytes.data(), bytes.size())}});
}

void PrintServer::OnAccept(int listenFd, uint16_t port, bool raw) {
    for (int i = 0; i < 16; ++i) {
        sockaddr_in peer{};
        socklen_t peerLen = sizeof peer;
        Fd fd(accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &peerLen,
                      SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd.Valid())
            return;
        uint64_t id = myContext.nextSessionId++;
        json open = {{"ev", "session_open"},
                     {"srv", myIndex},
                     {"addr", myAddressText},
                     {"sid", id},
                     {"port", port},
                     {"peer", EndpointText(peer)},
                     {"kind", raw ? "raw" : "rida"}};
        const Faults& f = myConfig.faults;
        const char* refused = nullptr;
        if (static_cast<int>(mySessions.size()) >= myContext.maxSessionsPerServer ||
            myContext.openSessions >= myContext.maxSessions)
            refused = "too_many_sessions";
        else if ((f.tcp == "reset" || f.tcp == "close") && f.tcpAfter == 0)
            refused = f.tcp == "reset" ? "reset" : "close";
        if (refused) {
            if (myContext.log.Wants(EventLog::Level::Jobs)) {
                open["ev"] = "session_refused";
                open["reason"] = refused;
                myContext.log.Write(open);
            }
            if (std::string(refused) == "reset")
                CloseWithReset(fd);
            continue;
        }
        if (myContext.log.Wants(EventLog::Level::Jobs))
            myContext.log.Write(open);
        std::unique_ptr<Session> session;
        if (raw)
            session = std::make_unique<RawSession>(*this, std::move(fd), port, peer, id);
        else
            session = std::make_unique<PrintSession>(*this, std::move(fd), port, peer, id);
        ++myContext.openSessions;
        mySessions.emplace(id, std::move(session));
    }
}

void PrintServer::SessionClosed(uint64_t id) {
    // Destroyed after the handler that closed it has returned.
    myContext.loop.After(0, [this, id] {
        if (mySessions.erase(id))
            --myContext.openSessions;
    });
}

void PrintServer::RecordJob(const json& job) {
    ++myJobCount;
    myJobs.push_back(job);
    while (myJobs.size() > kMaxJobs)
        myJobs.pop_front();
    if (myContext.log.Wants(EventLog::Level::Jobs))
        myContext.log.Write(job);
}

bool PrintServer::Change(const json& change, std::string* error) {
    ServerConfig next = myConfig;
    if (!ApplyJson(change, &next, true, error))
        return false;
    bool listenersChanged = (next.faults.tcp == "refuse") != (myConfig.faults.tcp == "refuse");
    bool aliveChanged = next.aliveIntervalMs != myConfig.aliveIntervalMs;
    myConfig = next;
    myBuffer.Reconfigure(myConfig.buffer);
    if (listenersChanged && !UpdateListeners(error))
        return false;
    if (aliveChanged)
        ScheduleAlive(myConfig.aliveIntervalMs);
    for (auto& [id, session] : mySessions)
        session->Resume();
    return true;
}

void PrintServer::PushAll() {
    for (auto& [id, session] : mySessions)
        session->Push();
}

void PrintServer::AbortSessions(const char* how) {
    for (auto& [id, session] : mySessions)
        session->Abort(how);
}

json PrintServer::Status() const {
    json sessions = json::array();
    for (const auto& [id, session] : mySessions)
        if (!session->Closed())
            sessions.push_back(session->Status());
    NicView nic = myBuffer.View();
    return {
        {"index", myIndex},
        {"address", myAddressText},
        {"config", ToJson(myConfig)},
        {"buffer",
         {{"free", nic.freeBlocks},
          {"occupied", myBuffer.Occupied()},
          {"received", myBuffer.ReceivedTotal()},
          {"received_mod256", nic.receivedCount},
          {"v1_receive_size", nic.v1ReceiveSize}}},
        {"sessions", sessions},
        {"counters", {{"rx", myRx}, {"tx", myTx}, {"dropped", myDropped}, {"jobs", myJobCount}}}};
}

json PrintServer::Jobs() const {
    json jobs = json::array();
    for (const json& j : myJobs)
        jobs.push_back(j);
    return jobs;
}

} // namespace lumo::printserver
