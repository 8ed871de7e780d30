#include "rida/RidaDatagramFuzz.h"

#include "net/rida/RidaMessages.h"
#include "net/rida/RidaPacket.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using PmDll::Net::Rida::RidaPacket;
namespace Code = PmDll::Net::Rida::Code;

namespace lumo::fuzz {
namespace {

[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "rida fuzz: %s\n", what);
    std::abort();
}

// A reader's bytes must lie within the received ones.
void Inside(const RidaPacket& p, const BYTE* at, DWORD length, const char* what) {
    const BYTE* begin = p.GetData();
    const BYTE* end = begin + p.GetLength();
    if (at < begin || at > end || length > static_cast<size_t>(end - at))
        Broken(what);
}

void ReadAll(const RidaPacket& p) {
    RidaPacket::AliveInfo info;
    if (p.GetAliveV2(info) && info.name.size() > p.GetLength())
        Broken("alive V2 name longer than the datagram");
    DWORD entries = p.GetAliveV1EntryCount();
    if (entries > 0 && 84 + 37 * static_cast<size_t>(entries) > p.GetLength())
        Broken("alive V1 entry beyond the datagram");
    for (DWORD i = 0; i <= entries; ++i)
        if (p.GetAliveV1EntryName(i).size() > 16)
            Broken("alive V1 name longer than 16");
    const BYTE* at = nullptr;
    DWORD length = 0;
    if (p.GetStatusPayloadV2(at, length))
        Inside(p, at, length, "status response V2 payload");
    if (p.GetStatusPayloadV1(at, length))
        Inside(p, at, length, "status response V1 payload");
    if (p.GetDeviceAnswer(at, length))
        Inside(p, at, length, "device answer");
    if (p.GetPrintStatus(at, length))
        Inside(p, at, length, "print status payload");
    // Every byte is still readable as a byte: nothing beyond reads other than 0.
    if (p.GetByte(p.GetLength()) != 0 || p.GetWord(p.GetLength() + 5) != 0)
        Broken("a byte beyond the packet read as data");
}

} // namespace

void FuzzRidaDatagram(const uint8_t* data, size_t size) {
    // A datagram is received into a room of 2048 bytes; a longer one arrives cut off.
    DWORD length = size > PmDll::Net::Rida::kDatagramRoom ? PmDll::Net::Rida::kDatagramRoom
                                                          : static_cast<DWORD>(size);
    // As a print-session message, before any validation (its reader checks its lengths).
    RidaPacket session(length);
    if (length)
        std::memcpy(session.GetData(), data, length);
    session.SetLength(length);
    ReadAll(session);

    RidaPacket datagram(PmDll::Net::Rida::kDatagramRoom);
    if (length)
        std::memcpy(datagram.GetData(), data, length);
    datagram.SetLength(length);
    BYTE code = datagram.GetCode();
    bool valid = datagram.Validate();
    if (valid != (datagram.GetLength() != 0))
        Broken("Validate and the length disagree");
    if (valid && datagram.GetLength() < RidaPacket::MinimumLength(code))
        Broken("a datagram shorter than its minimum was kept");
    if (!valid && datagram.GetCode() != 255)
        Broken("an invalid datagram was not emptied");
    ReadAll(datagram);
}

} // namespace lumo::fuzz
