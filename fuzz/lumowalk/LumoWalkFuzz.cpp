#include "lumowalk/LumoWalkFuzz.h"

#include "foundation/Log.h"
#include "foundation/ThreadMonitorLock.h"
#include "lumo/LumoCmd.h"
#include "lumokit/LumoFuzzRig.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace lumo::fuzz {
namespace {

void Broken(const char* aWhat) {
    LumoBroken("lumowalk", aWhat);
}

// Whether the record occurs in the packet (byte 5 of an extended status answer is the
// parser's own).
bool InPacket(const BYTE* aRecord, size_t aLength, const BYTE* aPacket, size_t aSize) {
    WORD code = static_cast<WORD>(aRecord[0] | aRecord[1] << 8);
    bool flagged = code == PmDll::Net::Lumo::LumoCmd::PC_GET_EXTENDED_STATUS ||
                   code == PmDll::Net::Lumo::LumoCmd::PC_GET_EXTENDED_STATUS2;
    for (size_t at = 0; at + aLength <= aSize; ++at) {
        bool same = true;
        for (size_t i = 0; i < aLength && same; ++i)
            same = aRecord[i] == aPacket[at + i] || (flagged && i == 5);
        if (same)
            return true;
    }
    return false;
}

} // namespace

void FuzzLumoWalk(const uint8_t* data, size_t size) {
    if (size == 0)
        return;
    Zorvik::Util::Log::Instance().SetLevels(0, 0);
    BYTE mode = data[0];
    int layout = mode % 3;
    LumoFuzzRig rig((mode & 0x04) != 0, (mode & 0x08) != 0, (mode & 0x10) != 0);
    // A packet of exactly its bytes: a read beyond them is a read beyond the allocation.
    size_t count = size - 1;
    std::unique_ptr<BYTE[]> packet(new BYTE[count ? count : 1]);
    if (count)
        std::memcpy(packet.get(), data + 1, count);
    {
        Zorvik::Threads::ThreadMonitorLock lock(rig.monitor);
        if (layout == 0)
            rig.parser.SetReceivedResponseV2(packet.get(), static_cast<DWORD>(count), 1);
        else
            rig.parser.SetReceivedResponseV1(packet.get(), static_cast<DWORD>(count), 1,
                                             layout == 2);
    }
    if (rig.cache.GetCount() > count / 4)
        Broken("more answers than records fit into the packet");
    rig.cache.ForEachEntry([&](const PmDll::Net::Lumo::RspCache& anEntry) {
        PmDll::Net::Lumo::LumoRecord record = anEntry.GetRecord();
        if (!record.IsWhole() || record.GetLengthField() != anEntry.GetLength())
            Broken("a cached answer that is not a whole record");
        if (!InPacket(anEntry.GetData(), anEntry.GetLength(), packet.get(), count))
            Broken("a cached answer that is not in the packet");
    });
    if (rig.cache.IsErrorPending() && !(rig.cache.GetErrorCode() & 0x80))
        Broken("a pending error without its error bit");
}

} // namespace lumo::fuzz
