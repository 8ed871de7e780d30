#include "RidaWire.h"

#include <algorithm>
#include <cstring>

namespace lumo::printserver::rida {

uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}

namespace {

void Append16(Bytes* out, uint16_t v) {
    out->push_back(static_cast<uint8_t>(v & 0xFF));
    out->push_back(static_cast<uint8_t>(v >> 8));
}

void Append32(Bytes* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void AppendRecords(Bytes* out, const std::vector<Answer>& answers, bool sizeFields, bool gaps) {
    for (const Answer& a : answers) {
        out->insert(out->end(), a.record.begin(), a.record.end());
        if (sizeFields && a.sizeField)
            Append32(out, a.size);
        if (gaps) {
            out->push_back(0);
            out->push_back(0);
        }
    }
}

} // namespace

void MacFor(uint32_t addr, uint8_t mac[6]) {
    mac[0] = 0x02;
    mac[1] = 0x00;
    for (int i = 0; i < 4; ++i)
        mac[2 + i] = static_cast<uint8_t>(addr >> (24 - 8 * i));
}

Bytes AliveV2(const ServerConfig& c, const uint8_t mac[6]) {
    Bytes out(static_cast<size_t>(std::max(c.aliveLength, 0x3F)), 0);
    out[0] = kAliveV2;
    out[1] = kMajorV2;
    out[2] = c.ridaMinor;
    std::memcpy(&out[3], mac, 6);
    // The name ends at its first zero byte; it never runs into the version bytes.
    size_t n = std::min<size_t>(c.name.size(), 0x38 - 9 - 1);
    std::memcpy(&out[9], c.name.data(), n);
    out[0x38] = c.lumoVersion[0];
    out[0x39] = c.lumoVersion[1];
    out[0x3A] = c.lumoProtocol[0];
    out[0x3B] = c.lumoProtocol[1];
    Put16(&out[0x3D], c.rawPort);
    out.resize(static_cast<size_t>(c.aliveLength));
    return out;
}

Bytes AliveV1(const ServerConfig& c, const uint8_t mac[6]) {
    size_t entries = std::min<size_t>(c.v1Ports.size(), 32);
    Bytes out(84 + 37 * entries, 0);
    out[0] = kAliveV1;
    out[1] = 1;
    std::memcpy(&out[2], mac, 6);
    std::memcpy(&out[8], c.name.data(), std::min<size_t>(c.name.size(), 32));
    out[78] = static_cast<uint8_t>(entries);
    for (size_t i = 0; i < entries; ++i) {
        const std::string& name = c.v1Ports[i];
        std::memcpy(&out[84 + 37 * i], name.data(), std::min<size_t>(name.size(), 16));
    }
    return out;
}

Bytes StatusRspV2(const std::vector<Answer>& answers) {
    Bytes payload;
    AppendRecords(&payload, answers, false, false);
    Bytes out = {kStatusRspV2, kMajorV2, 0};
    Append16(&out, static_cast<uint16_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes StatusRspV1(const std::vector<Answer>& answers) {
    Bytes out = {kStatusRspV1, static_cast<uint8_t>(answers.size()), 0, 0};
    AppendRecords(&out, answers, true, true);
    return out;
}

Bytes PrintStatusRsp(const std::vector<Answer>& answers) {
    Bytes payload;
    AppendRecords(&payload, answers, false, false);
    Bytes out = {kPrintStatusRsp};
    Append16(&out, static_cast<uint16_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes SessionStreamV1(const std::vector<Answer>& answers) {
    Bytes out;
    AppendRecords(&out, answers, true, false);
    return out;
}

Bytes DeviceRsp(const uint8_t marker[2], const std::string& text) {
    Bytes out = {kDeviceRsp, kMajorV2, 0};
    Append16(&out, static_cast<uint16_t>(text.size() + 2));
    out.push_back(marker[0]);
    out.push_back(marker[1]);
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

std::vector<Bytes> SplitRecords(const uint8_t* data, size_t size, size_t maxCount, bool* bad) {
    std::vector<Bytes> records;
    *bad = false;
    size_t pos = 0;
    while (pos < size && records.size() < maxCount) {
        if (size - pos < 4) {
            *bad = true;
            break;
        }
        uint16_t length = Get16(data + pos + 2);
        if (length < 4 || length > size - pos) {
            *bad = true;
            break;
        }
        records.emplace_back(data + pos, data + pos + length);
        pos += length;
    }
    return records;
}

StatusRequest ParseStatusReqV2(const uint8_t* data, size_t size) {
    StatusRequest r;
    if (size < 7) {
        r.problem = "short";
        return r;
    }
    if (data[1] != kMajorV2) {
        r.problem = "version";
        return r;
    }
    r.headerPort = Get16(data + 3);
    uint16_t length = Get16(data + 5);
    if (length > size - 7) {
        r.problem = "length";
        return r;
    }
    r.records = SplitRecords(data + 7, length, SIZE_MAX, &r.badRecord);
    r.ok = true;
    return r;
}

StatusRequest ParseStatusReqV1(const uint8_t* data, size_t size) {
    StatusRequest r;
    if (size < 2) {
        r.problem = "short";
        return r;
    }
    r.commandCount = data[1];
    r.records = SplitRecords(data + 2, size - 2, r.commandCount, &r.badRecord);
    r.ok = true;
    return r;
}

std::string KindOf(const uint8_t* data, size_t size) {
    if (size == 0)
        return "empty";
    switch (data[0]) {
    case kPingV1:
        return "ping_v1";
    case kAliveV1:
        return "alive_v1";
    case kStatusReqV1:
        return "status_req_v1";
    case kStatusRspV1:
        return "status_rsp_v1";
    case kStatusReqV2:
        return "status_req_v2";
    case kStatusRspV2:
        return "status_rsp_v2";
    case kPingV2:
        return "ping_v2";
    case kAliveV2:
        return "alive_v2";
    case kDeviceReq:
        return "device_req";
    case kDeviceRsp:
        return "device_rsp";
    default:
        return "unknown";
    }
}

} // namespace lumo::printserver::rida
