#include "LumoClient.h"

#include <algorithm>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace lumo::printserver {
namespace {

constexpr uint16_t kBasicStatus = 0xE0A0, kExtendedStatus2 = 0xA0A8, kReserveUnit = 0xA2A0;

uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

Bytes Request(uint16_t code) {
    return {static_cast<uint8_t>(code & 0xFF), static_cast<uint8_t>(code >> 8), 4, 0};
}

} // namespace

uint16_t LumoClient::Record::Code() const {
    return bytes.size() >= 2 ? Get16(bytes.data()) : 0;
}

int LumoClient::Connect(const std::string& addr, uint16_t port) {
    int result = myTcp.Connect(addr, port);
    // A request right behind print data must not wait for the acknowledgement of it.
    int one = 1;
    setsockopt(myTcp.Fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return result;
}

bool LumoClient::Message(uint8_t kind, const Bytes& data) {
    Bytes out = {static_cast<uint8_t>(myV1 ? 0x00 : 0x22), kind,
                 static_cast<uint8_t>(data.size() & 0xFF), static_cast<uint8_t>(data.size() >> 8)};
    out.insert(out.end(), data.begin(), data.end());
    return myTcp.Send(out);
}

bool LumoClient::SendRequest(const Bytes& records) {
    return Message(2, records);
}

bool LumoClient::SendData(const Bytes& data) {
    return Message(1, data);
}

bool LumoClient::SendRecord(const Bytes& payload) {
    size_t length = payload.size() + 4;
    Bytes record = {0x80, 0xC0, static_cast<uint8_t>(length & 0xFF),
                    static_cast<uint8_t>(length >> 8)};
    record.insert(record.end(), payload.begin(), payload.end());
    if (!SendData(record))
        return false;
    ++mySent;
    myMostInFlight = std::max(myMostInFlight, InFlight());
    return true;
}

bool LumoClient::EndOfJob() {
    return myTcp.Send({static_cast<uint8_t>(myV1 ? 0x01 : 0x23), 0x01, 0x00, 0x00});
}

// The flow control takes the free blocks and the received count of every long basic
// status and extended status 2 (bytes 7 and 10) once it is synchronised.
void LumoClient::See(const Record& r) {
    uint16_t code = r.Code();
    if ((code != kBasicStatus && code != kExtendedStatus2) || r.bytes.size() < 11)
        return;
    myLastStatus = r.Status();
    if (myV1 || !mySynced)
        return;
    myFree = r.bytes[7];
    myReceived = r.bytes[10];
    if (myFree < InFlight())
        myOverrun = true;
}

std::optional<LumoClient::Answer> LumoClient::NextV2(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        Bytes code = myTcp.Read(1, std::max(left, std::chrono::milliseconds(0)));
        if (code.empty())
            return std::nullopt;
        if (code[0] == 0x24) { // the server's print ping: answered with print alive
            ++myPings;
            myTcp.Send({0x25});
            continue;
        }
        if (code[0] != 0x26)
            continue; // print alive
        // The rest of a message that has begun is waited for in full.
        Bytes length = myTcp.Read(2, std::chrono::seconds(10));
        if (length.size() < 2)
            return std::nullopt;
        Bytes payload = myTcp.Read(Get16(length.data()), std::chrono::seconds(10));
        Answer answer;
        for (size_t at = 0; at + 4 <= payload.size();) {
            size_t n = Get16(&payload[at + 2]);
            if (n < 4 || at + n > payload.size())
                break;
            answer.push_back({Bytes(payload.begin() + static_cast<std::ptrdiff_t>(at),
                                    payload.begin() + static_cast<std::ptrdiff_t>(at + n)),
                              std::nullopt});
            at += n;
        }
        for (const Record& r : answer)
            See(r);
        return answer;
    }
}

std::optional<LumoClient::Record> LumoClient::NextRecordV1(std::chrono::milliseconds timeout) {
    Bytes header = myTcp.Read(1, timeout);
    if (header.empty())
        return std::nullopt;
    Bytes rest = myTcp.Read(3, std::chrono::seconds(10));
    header.insert(header.end(), rest.begin(), rest.end());
    if (header.size() < 4 || Get16(&header[2]) < 4)
        return std::nullopt;
    Record r;
    r.bytes = header;
    Bytes body = myTcp.Read(Get16(&header[2]) - 4u, std::chrono::seconds(10));
    r.bytes.insert(r.bytes.end(), body.begin(), body.end());
    if (r.Code() == kBasicStatus || r.Code() == kReserveUnit) {
        Bytes field = myTcp.Read(4, std::chrono::seconds(10));
        if (field.size() == 4)
            r.sizeField = static_cast<uint32_t>(field[0] | (field[1] << 8) | (field[2] << 16) |
                                                (static_cast<uint32_t>(field[3]) << 24));
    }
    See(r);
    return r;
}

std::optional<LumoClient::Answer> LumoClient::Next(std::chrono::milliseconds timeout) {
    if (!myV1)
        return NextV2(timeout);
    auto r = NextRecordV1(timeout);
    if (!r)
        return std::nullopt;
    return Answer{*r};
}

std::optional<LumoClient::Answer> LumoClient::Ask(const Bytes& records,
                                                  std::chrono::milliseconds timeout) {
    if (records.size() < 4 || !SendRequest(records))
        return std::nullopt;
    uint16_t wanted = Get16(records.data());
    size_t count = 0;
    for (size_t at = 0; at + 4 <= records.size() && Get16(&records[at + 2]) >= 4;
         at += Get16(&records[at + 2]))
        ++count;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // Bounded: every round reads a packet or a record, or the time is up.
    for (int round = 0; round < 100000; ++round) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        auto answer = Next(left);
        if (!answer)
            return std::nullopt;
        auto first = std::find_if(answer->begin(), answer->end(),
                                  [&](const Record& r) { return r.Code() == wanted; });
        if (first == answer->end())
            continue; // pushed by the printer
        Answer out(first, answer->end());
        while (myV1 && out.size() < count) {
            auto more = NextRecordV1(std::chrono::seconds(10));
            if (!more)
                break;
            out.push_back(*more);
        }
        return out;
    }
    return std::nullopt;
}

uint8_t LumoClient::Reserve() {
    auto reserved = Ask(Request(kReserveUnit));
    if (!reserved || reserved->empty())
        return 0;
    // The first basic status after the reservation gives the counts to start from.
    auto status = Ask(Request(kBasicStatus));
    if (status && !status->empty() && status->front().bytes.size() >= 11) {
        myFree = status->front().bytes[7];
        myReceived = mySent = status->front().bytes[10];
        mySynced = true;
    }
    return reserved->front().Status();
}

bool LumoClient::Print(const std::vector<Bytes>& payloads, std::string* why, int polls,
                       const std::function<void(const Record&)>& onWait) {
    if (!myV1 && !mySynced) {
        *why = "no basic status to start the flow control from";
        return false;
    }
    for (size_t i = 0; i < payloads.size(); ++i) {
        // RIDA V1 has no block count: the server's own back-pressure paces the client.
        while (!myV1 && Room() <= 0) {
            if (polls-- <= 0) {
                *why = "no room after all polls, at block " + std::to_string(i);
                return false;
            }
            ++myPolls;
            auto status = Ask(Request(kBasicStatus));
            if (!status || status->empty()) {
                *why = "no basic status at block " + std::to_string(i);
                return false;
            }
            if (Room() > 0)
                break;
            if (onWait)
                onWait(status->front());
            // Not at once again: a little while for what the printer pushes.
            Next(std::chrono::milliseconds(1));
        }
        if (!SendRecord(payloads[i])) {
            *why = "the send failed at block " + std::to_string(i);
            return false;
        }
        // What the printer pushed meanwhile is taken in without waiting.
        for (int pending = 0; pending < 64 && Next(std::chrono::milliseconds(0)); ++pending) {
        }
    }
    return true;
}

} // namespace lumo::printserver
