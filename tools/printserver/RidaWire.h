// The bytes of RIDA as a print server puts them on the wire and reads them: alive
// messages, status and device responses, print status responses, and the requests it
// receives. Written from the protocol's byte tables, independently of the monitor's own
// encoder, so that tests of the monitor against this simulator check two readings of
// the protocol against each other.
#pragma once

#include "ServerConfig.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumo::printserver::rida {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kPort = 10260;
constexpr uint8_t kMajorV2 = 3; // byte 1 of every V2 datagram
constexpr size_t kMaxDatagram = 1472;

enum Code : uint8_t {
    kPrintDataV1 = 0x00,
    kEndOfJobV1 = 0x01,
    kPingV1 = 0x02,
    kAliveV1 = 0x03,
    kStatusReqV1 = 0x10,
    kStatusRspV1 = 0x11,
    kStatusReqV2 = 0x20,
    kStatusRspV2 = 0x21,
    kPrintDataV2 = 0x22,
    kEndOfJobV2 = 0x23,
    kPingV2 = 0x24,
    kAliveV2 = 0x25,
    kPrintStatusRsp = 0x26,
    kDeviceReq = 0x30,
    kDeviceRsp = 0x31,
};

// One Lumo answer record and, in RIDA V1 streams, the 32-bit receive size that follows
// the basic status and reserve unit answers.
struct Answer {
    Bytes record;
    bool sizeField = false;
    uint32_t size = 0;
};

// The hardware address the simulated server reports: 02:00 and the IPv4 address.
void MacFor(uint32_t addrHostOrder, uint8_t mac[6]);

// Alive V2: code, major 3, minor, MAC at 3..8, name at 9 (zero-terminated), Lumo
// version and protocol at 0x38..0x3B, raw TCP port at 0x3D; zero-padded to the
// configured length.
Bytes AliveV2(const ServerConfig& config, const uint8_t mac[6]);
// Alive V1: 0x03, 1, MAC at 2..7, name at 8..39, entry count at 78, port entries of
// 37 bytes from 84 on (name zero-padded to 16 bytes).
Bytes AliveV1(const ServerConfig& config, const uint8_t mac[6]);

Bytes StatusRspV2(const std::vector<Answer>& answers);
// 0x11, record count, two bytes 0, then each record with its size field and two bytes 0.
Bytes StatusRspV1(const std::vector<Answer>& answers);
// The answers of a print session: V2 as one print status response (0x26, length,
// records), V1 unframed (records with their size fields).
Bytes PrintStatusRsp(const std::vector<Answer>& answers);
Bytes SessionStreamV1(const std::vector<Answer>& answers);
// 0x31, 3, 0, length L, the request's two payload bytes (02 04), the text (L - 2 bytes).
Bytes DeviceRsp(const uint8_t marker[2], const std::string& text);

// Splits a stream of Lumo request records (code, length, parameters). Stops at a record
// whose length is below 4 or runs past the end (bad is set), or after maxCount records.
std::vector<Bytes> SplitRecords(const uint8_t* data, size_t size, size_t maxCount, bool* bad);

// A received status request: its records, or the reason it is not one.
struct StatusRequest {
    bool ok = false;
    std::string problem;
    uint16_t headerPort = 0;   // V2: the port the header names
    unsigned commandCount = 0; // V1: byte 1
    std::vector<Bytes> records;
    bool badRecord = false;
};
StatusRequest ParseStatusReqV2(const uint8_t* data, size_t size);
StatusRequest ParseStatusReqV1(const uint8_t* data, size_t size);

// What a datagram is, for the event log ("ping_v2", "status_req_v1", ...).
std::string KindOf(const uint8_t* data, size_t size);

uint16_t Get16(const uint8_t* p);
void Put16(uint8_t* p, uint16_t v);

} // namespace lumo::printserver::rida
