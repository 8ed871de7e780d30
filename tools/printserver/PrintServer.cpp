#include "PrintServer.h"

#include "PrintSession.h"
#include "RawSession.h"
#include "Sockets.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>

namespace lumo::printserver {

using json = nlohmann::ordered_json;

PrintServer::PrintServer(SimContext& context, int index, const ServerConfig& config, in_addr_t addr)
    : myContext(context), myIndex(index), myConfig(config), myAddr(addr),
      myAddressText(printserver::AddressText(addr)), myPrinter(myConfig),
      myBuffer(context.loop, config.rida == 1, config.buffer) {
    myConfig.address = myAddressText;
    if (myConfig.name.empty())
        myConfig.name = "LUMO-" + myAddressText;
    rida::MacFor(ntohl(addr), myMac);
    myBuffer.SetOnChange([this] { OnBufferChange(); });
    ConfigureEngine();
}

bool PrintServer::EngineStopped() const {
    return myConfig.state.error != 0 || (myConfig.state.status & 0x80) != 0;
}

void PrintServer::ConfigureEngine() {
    myBuffer.Configure(myConfig.buffer, myConfig.faults.slowDrainMs, EngineStopped());
}

// Room was freed, or the engine started or stopped: the sessions that wait read again.
void PrintServer::OnBufferChange() {
    bool printing = myBuffer.Printing();
    if (printing != myPrinting) {
        myPrinting = printing;
        Note("engine", {{"printing", printing},
                        {"free", myBuffer.FreeBlocks()},
                        {"printed", myBuffer.PrintedBlocks()}});
    }
    for (auto& [id, session] : mySessions)
        session->Resume();
}

// An event of this server at the jobs level.
void PrintServer::Note(const char* ev, json fields) {
    if (!myContext.log.Wants(EventLog::Level::Jobs))
        return;
    json e = {{"ev", ev}, {"srv", myIndex}, {"addr", myAddressText}};
    for (auto& [key, value] : fields.items())
        e[key] = value;
    myContext.log.Write(e);
}

void PrintServer::SetError(uint8_t code, const char* reason) {
    uint8_t was = myConfig.state.error;
    myConfig.state.error = code;
    if (code != was) {
        // The printer reports that its extended status changed.
        myConfig.state.changed |= PrinterModel::ChangedBit(PrinterModel::kExtendedStatus);
        Note("printer", {{"error", code == 0 ? "none" : ErrorName(code)},
                         {"code", code},
                         {"was", was == 0 ? "none" : ErrorName(was)},
                         {"reason", reason}});
    }
    ConfigureEngine();
}

bool PrintServer::DropReservation(const char* reason) {
    uint64_t holder = myPrinter.ReservedBy();
    if (!myPrinter.Release(0))
        return false;
    Note("reservation", {{"sid", holder}, {"action", "released"}, {"reason", reason}});
    return true;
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

std::vector<rida::Answer> PrintServer::AnswerRequests(const std::vector<rida::Bytes>& requests,
                                                      uint64_t session) {
    std::vector<rida::Answer> answers;
    for (const rida::Bytes& request : requests) {
        PrinterModel::Effects effects;
        uint8_t before = myConfig.state.error;
        auto answer = myPrinter.Answer(request, session, myBuffer.View(), &effects);
        if (effects.errorChanged) {
            uint8_t now = myConfig.state.error;
            myConfig.state.error = before;
            SetError(now, "command");
        }
        ApplyEffects(effects, session, rida::Get16(request.data()));
        if (answer)
            answers.push_back(std::move(*answer));
    }
    ShapeAnswers(&answers);
    return answers;
}

void PrintServer::ApplyEffects(const PrinterModel::Effects& effects, uint64_t session,
                               uint16_t code) {
    using Reservation = PrinterModel::Effects::Reservation;
    if (effects.reservation == Reservation::Reserved)
        Note("reservation", {{"sid", session}, {"action", "reserved"}});
    else if (effects.reservation == Reservation::Released)
        Note("reservation", {{"sid", session}, {"action", "released"}, {"reason", "command"}});
    else if (effects.reservation == Reservation::Refused)
        Note("reservation", {{"sid", session},
                             {"action", "refused"},
                             {"command", CodeText(code)},
                             {"error", effects.refusedWith},
                             {"holder", myPrinter.ReservedBy()}});
    if (effects.discard) {
        int held = myBuffer.Occupied();
        myBuffer.Discard();
        Note("engine", {{"discarded", held - myBuffer.Occupied()}, {"reason", "command"}});
    }
}

// The answer faults: records of some codes cut or padded, two errors in one packet, no
// RIDA V1 size field after the last record.
void PrintServer::ShapeAnswers(std::vector<rida::Answer>* answers) {
    Faults& f = myConfig.faults;
    if (f.twoErrors.size() == 2 && answers->size() >= 2) {
        (*answers)[0].record[4] = f.twoErrors[0];
        (*answers)[1].record[4] = f.twoErrors[1];
        Note("fault",
             {{"fault", "two_errors"}, {"errors", f.twoErrors}, {"records", answers->size()}});
        f.twoErrors.clear(); // once
    }
    for (rida::Answer& a : *answers) {
        auto length = f.recordLength.find(rida::Get16(a.record.data()));
        if (length == f.recordLength.end())
            continue;
        a.record.resize(static_cast<size_t>(length->second), 0);
        rida::Put16(&a.record[2], static_cast<uint16_t>(length->second));
    }
    if (f.omitV1Field && !answers->empty())
        answers->back().sizeField = false;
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
    myLastStatusFrom = from;
    std::vector<rida::Answer> answers = AnswerRequests(request.records, 0);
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
    myLastStatusFrom = from;
    std::vector<rida::Answer> answers = AnswerRequests(request.records, 0);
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
        // Every message goes out whole in one send: none waits for the acknowledgement
        // of the one before (a status answer right behind a push would, up to the
        // peer's delayed acknowledgement).
        int one = 1;
        setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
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
    if (myPrinter.Release(id))
        Note("reservation", {{"sid", id}, {"action", "released"}, {"reason", "session_closed"}});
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
    uint8_t newError = next.state.error;
    next.state.error = myConfig.state.error;
    myConfig = next;
    // A received count that is set starts from the new value now.
    if (change.contains("buffer") && change["buffer"].contains("received_start"))
        myBuffer.SetReceivedCount(myConfig.buffer.receivedStart);
    SetError(newError, "set");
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
    uint8_t error = myConfig.state.error;
    return {
        {"index", myIndex},
        {"address", myAddressText},
        {"config", ToJson(myConfig)},
        {"printer",
         {{"error", error == 0 ? "none" : ErrorName(error)},
          {"error_code", error},
          {"printing", nic.printing},
          {"busy", nic.busy},
          {"reserved_by", myPrinter.ReservedBy()}}},
        {"buffer",
         {{"free", nic.freeBlocks},
          {"occupied", myBuffer.Occupied()},
          {"received", myBuffer.ReceivedTotal()},
          {"received_mod256", nic.receivedCount},
          {"printed", myBuffer.PrintedBlocks()},
          {"free_bytes", myBuffer.FreeBytes()},
          {"v1_receive_size", nic.v1SizeField}}},
        {"sessions", sessions},
        {"counters", {{"rx", myRx}, {"tx", myTx}, {"dropped", myDropped}, {"jobs", myJobCount}}}};
}

bool PrintServer::Spoof(const json& command, std::string* error) {
    sockaddr_in to = myLastStatusFrom;
    if (command.contains("to")) {
        std::string text = command["to"].is_string() ? command["to"].get<std::string>() : "";
        size_t colon = text.rfind(':');
        to = {};
        to.sin_family = AF_INET;
        if (colon == std::string::npos ||
            inet_pton(AF_INET, text.substr(0, colon).c_str(), &to.sin_addr) != 1 ||
            std::atoi(text.c_str() + colon + 1) <= 0 ||
            std::atoi(text.c_str() + colon + 1) > 65535) {
            *error = "to must be \"address:port\"";
            return false;
        }
        to.sin_port = htons(static_cast<uint16_t>(std::atoi(text.c_str() + colon + 1)));
    } else if (to.sin_family != AF_INET) {
        *error = "no status request came to " + myAddressText + " yet: name \"to\"";
        return false;
    }
    in_addr from{};
    from.s_addr = myAddr;
    if (command.contains("from") &&
        (!command["from"].is_string() ||
         inet_pton(AF_INET, command["from"].get<std::string>().c_str(), &from) != 1)) {
        *error = "from must be a dotted IPv4 address";
        return false;
    }
    json port = command.value("from_port", json(0));
    if (!port.is_number_integer() || port.get<int64_t>() < 0 || port.get<int64_t>() > 65535) {
        *error = "from_port must be 0..65535";
        return false;
    }
    rida::Bytes bytes;
    if (command.contains("hex")) {
        auto hex =
            command["hex"].is_string() ? ParseHex(command["hex"].get<std::string>()) : std::nullopt;
        if (!hex || hex->empty() || hex->size() > rida::kMaxDatagram) {
            *error = "hex must be the datagram's bytes (1..1472)";
            return false;
        }
        bytes = *hex;
    } else {
        std::vector<rida::Bytes> requests;
        for (const json& c : command.value("codes", json::array({"a0a8"}))) {
            auto code = ParseCode(c);
            if (!code) {
                *error = "codes must be command codes such as \"a0a8\"";
                return false;
            }
            rida::Bytes request(4);
            rida::Put16(&request[0], *code);
            rida::Put16(&request[2], 4);
            requests.push_back(request);
        }
        // Composed on a copy: an answer that the printer never gave changes nothing of
        // its state (changed flags, reservation, faults).
        ServerConfig copy = myConfig;
        PrinterModel printer(copy);
        std::vector<rida::Answer> answers;
        for (const rida::Bytes& request : requests) {
            PrinterModel::Effects effects;
            if (auto answer = printer.Answer(request, 0, myBuffer.View(), &effects))
                answers.push_back(std::move(*answer));
        }
        bytes = myConfig.rida == 2 ? rida::StatusRspV2(answers) : rida::StatusRspV1(answers);
    }
    uint16_t fromPort = static_cast<uint16_t>(port.get<int64_t>());
    if (!SendFrom(from.s_addr, fromPort, to, bytes.data(), bytes.size(), error))
        return false;
    Note("spoof", {{"from", printserver::AddressText(from.s_addr) + ":" + std::to_string(fromPort)},
                   {"to", EndpointText(to)},
                   {"len", bytes.size()},
                   {"hex", EventLog::Hex(bytes.data(), bytes.size())}});
    return true;
}

json PrintServer::Jobs() const {
    json jobs = json::array();
    for (const json& j : myJobs)
        jobs.push_back(j);
    return jobs;
}

} // namespace lumo::printserver
