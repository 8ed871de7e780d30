#include "lumoanswer/LumoAnswerFuzz.h"

#include "foundation/ElapsedTime.h"
#include "foundation/Log.h"
#include "foundation/ThreadMonitorLock.h"
#include "lumo/LumoCmd.h"
#include "lumo/LumoRecord.h"
#include "lumokit/LumoFuzzRig.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace lumo::fuzz {
namespace {

using PmDll::Net::Lumo::LumoCmd;
using PmDll::Net::Lumo::LumoRecord;

constexpr BYTE kCanary = 0xA5;
constexpr size_t kRoom = 4096;

void Broken(const char* aWhat) {
    LumoBroken("lumoanswer", aWhat);
}

// The input: a flags byte (printing, protocol versions, a cached answer, a pending
// error), the error code, the request's byte count (16 bits), the request, and the
// printer's answer record (the rest).
struct Input {
    bool printing = false, lumoV1 = false, ridaV1 = false, cached = false, error = false;
    BYTE errorCode = 0;
    LumoBytes request;
    LumoBytes answer;
};

bool Read(const uint8_t* data, size_t size, Input& anInput) {
    if (size < 4)
        return false;
    BYTE flags = data[0];
    anInput.printing = flags & 0x01;
    anInput.lumoV1 = flags & 0x02;
    anInput.ridaV1 = flags & 0x04;
    anInput.cached = flags & 0x08;
    anInput.error = flags & 0x10;
    anInput.errorCode = data[1] | 0x80;
    size_t length = std::min<size_t>(data[2] | data[3] << 8, size - 4);
    anInput.request.assign(data + 4, data + 4 + length);
    anInput.answer.assign(data + 4 + length, data + size);
    return true;
}

} // namespace

void FuzzLumoAnswer(const uint8_t* data, size_t size) {
    Input input;
    if (!Read(data, size, input))
        return;
    Zorvik::Util::Log::Instance().SetLevels(0, 0);
    LumoFuzzRig rig(input.printing, input.lumoV1, input.ridaV1);
    rig.connection.SetAnswer(input.answer);
    Zorvik::Threads::ThreadMonitorLock lock(rig.monitor);
    if (input.cached) {
        LumoRecord answer(input.answer.data(), input.answer.size());
        if (answer.IsWhole())
            rig.cache.UpdateCmdRsp(LumoRecord(answer.GetData(), answer.GetLengthField()), 1,
                                   Zorvik::Threads::NowSeconds(), "00:00:00");
    }
    if (input.error)
        rig.cache.SetError(input.errorCode);

    // The answer buffer holds older bytes, as a port's does after earlier answers.
    Zorvik::Buf::Buffer answer;
    answer.SetLength(kRoom);
    std::memset(answer.GetData(), kCanary, kRoom);
    answer.SetLength(0);
    // A request of exactly its bytes: a read beyond them is a read beyond the allocation.
    size_t count = input.request.size();
    std::unique_ptr<BYTE[]> request(new BYTE[count ? count : 1]);
    if (count)
        std::memcpy(request.get(), input.request.data(), count);
    int packetIndex = -1;
    bool ok = rig.handler.Request(LumoRecord(request.get(), count), answer, packetIndex);

    size_t length = answer.GetLength();
    // A printer of protocol V1 behind a V2 print server gets a longer answer cut back:
    // what lay beyond the cut was written while it was the answer's.
    size_t bound = length;
    if (input.lumoV1 && !input.ridaV1)
        bound = std::max({bound, size_t{12}, input.answer.size(), size_t{6}});
    for (size_t i = bound; i < answer.GetSize(); ++i)
        if (answer.GetData()[i] != kCanary)
            Broken("a byte written beyond the answer");
    if (!ok)
        return;
    if (length != 0 && length < LumoRecord::kHeader)
        Broken("an answer shorter than a record header");
    WORD code = LumoRecord(request.get(), count).GetCode();
    if (length == 0 && LumoCmd::GetType(code) != LumoCmd::Type::PrintData)
        Broken("no answer to a request that is no print data");
}

} // namespace lumo::fuzz
