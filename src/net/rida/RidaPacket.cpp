#include "net/rida/RidaPacket.h"

#include "net/rida/RidaMessages.h"

#include <cstring>

namespace PmDll::Net::Rida {
namespace {

// Where the fields of the messages a print server sends lie.
constexpr DWORD kAliveNameAt = 9;
constexpr DWORD kAliveLumoVersionAt = 0x38;
constexpr DWORD kAliveLumoProtocolAt = 0x3A;
constexpr DWORD kAliveRawPortAt = 0x3D;
constexpr DWORD kAliveV1CountAt = 78;
constexpr DWORD kAliveV1EntriesAt = 84;
constexpr DWORD kAliveV1EntrySize = 37;
constexpr DWORD kAliveV1NameSize = 16;
constexpr DWORD kResponseLengthAt = 3;
constexpr DWORD kDeviceAnswerAt = 7;
constexpr BYTE kAliveV1Marker = 1;

// The version byte 1 must hold for a code, or 0 when any will do.
BYTE RequiredByte1(BYTE aCode) {
    switch (aCode) {
    case Code::AliveV1:
        return kAliveV1Marker;
    case Code::StatusRspV2:
    case Code::PingV2:
    case Code::AliveV2:
    case Code::DeviceRsp:
        return kRidaMajorV2;
    default:
        return 0;
    }
}

} // namespace

RidaPacket::RidaPacket(DWORD aRoom) {
    Reserve(aRoom);
}

BYTE RidaPacket::GetCode() const {
    return GetLength() == 0 ? 255 : GetData()[0];
}

void RidaPacket::SetLength(DWORD aLength) {
    myBuffer.SetWindow(0, aLength);
}

void RidaPacket::Reserve(DWORD n) {
    myBuffer.Resize(n);
    myBuffer.SetWindow(0, GetLength());
}

DWORD RidaPacket::MinimumLength(BYTE aCode) {
    switch (aCode) {
    case Code::PingV1:
        return 1;
    case Code::AliveV1:
        return 79;
    case Code::StatusRspV1:
        return 2;
    case Code::StatusRspV2:
        return 5;
    case Code::PingV2:
        return 5;
    case Code::AliveV2:
        return 88;
    case Code::DeviceRsp:
        return 5;
    default:
        return 0;
    }
}

bool RidaPacket::Validate() {
    BYTE code = GetCode();
    DWORD minimum = GetLength() == 0 ? 0 : MinimumLength(code);
    BYTE byte1 = RequiredByte1(code);
    bool valid = minimum != 0 && GetLength() >= minimum && (byte1 == 0 || GetByte(1) == byte1);
    if (!valid)
        Clear();
    return valid;
}

BYTE RidaPacket::GetByte(DWORD anOffset) const {
    return anOffset < GetLength() ? GetData()[anOffset] : 0;
}

WORD RidaPacket::GetWord(DWORD anOffset) const {
    return static_cast<WORD>(GetByte(anOffset) | (GetByte(anOffset + 1) << 8));
}

bool RidaPacket::GetAliveV2(AliveInfo& anInfo) const {
    if (GetCode() != Code::AliveV2 || GetLength() < MinimumLength(Code::AliveV2))
        return false;
    const char* name = reinterpret_cast<const char*>(At(kAliveNameAt));
    DWORD room = GetLength() - kAliveNameAt;
    const void* zero = std::memchr(name, 0, room);
    anInfo.name.assign(name, zero ? static_cast<const char*>(zero) - name : room);
    anInfo.ridaMajor = GetByte(1);
    anInfo.ridaMinor = GetByte(2);
    anInfo.lumoMajor = GetByte(kAliveLumoVersionAt);
    anInfo.lumoMinor = GetByte(kAliveLumoVersionAt + 1);
    anInfo.lumoProtMajor = GetByte(kAliveLumoProtocolAt);
    anInfo.lumoProtMinor = GetByte(kAliveLumoProtocolAt + 1);
    anInfo.rawPort = GetWord(kAliveRawPortAt);
    return true;
}

DWORD RidaPacket::GetAliveV1EntryCount() const {
    if (GetCode() != Code::AliveV1 || GetLength() < MinimumLength(Code::AliveV1))
        return 0;
    DWORD promised = GetByte(kAliveV1CountAt);
    DWORD held =
        GetLength() > kAliveV1EntriesAt ? (GetLength() - kAliveV1EntriesAt) / kAliveV1EntrySize : 0;
    return promised < held ? promised : held;
}

std::string RidaPacket::GetAliveV1EntryName(DWORD anEntry) const {
    if (anEntry >= GetAliveV1EntryCount())
        return {};
    const char* name =
        reinterpret_cast<const char*>(At(kAliveV1EntriesAt + kAliveV1EntrySize * anEntry));
    const void* zero = std::memchr(name, 0, kAliveV1NameSize);
    return std::string(name, zero ? static_cast<const char*>(zero) - name : kAliveV1NameSize);
}

bool RidaPacket::GetStatusPayloadV2(const BYTE*& aPayload, DWORD& aLength) const {
    if (GetCode() != Code::StatusRspV2 || GetLength() < MinimumLength(Code::StatusRspV2))
        return false;
    DWORD length = GetWord(kResponseLengthAt);
    if (GetLength() - 5 < length)
        return false;
    aPayload = GetPayloadV2();
    aLength = length;
    return true;
}

bool RidaPacket::GetStatusPayloadV1(const BYTE*& aPayload, DWORD& aLength) const {
    if (GetCode() != Code::StatusRspV1 || GetLength() < MinimumLength(Code::StatusRspV1))
        return false;
    aPayload = GetPayloadV1();
    aLength = GetLength() - 2;
    return true;
}

bool RidaPacket::GetDeviceAnswer(const BYTE*& anAnswer, DWORD& aLength) const {
    if (GetCode() != Code::DeviceRsp || GetLength() < kDeviceAnswerAt)
        return false;
    DWORD length = GetWord(kResponseLengthAt);
    if (GetByte(5) != 0x02 || GetByte(6) != 0x04 || length < 2 ||
        GetLength() - kDeviceAnswerAt < length - 2)
        return false;
    anAnswer = At(kDeviceAnswerAt);
    aLength = length - 2;
    return true;
}

bool RidaPacket::GetPrintStatus(const BYTE*& aPayload, DWORD& aLength) const {
    if (GetCode() != Code::PrintStatusRsp || GetLength() < 3)
        return false;
    DWORD length = GetWord(1);
    if (GetLength() - 3 < length)
        return false;
    aPayload = GetPrintStatusPayload();
    aLength = length;
    return true;
}

} // namespace PmDll::Net::Rida
