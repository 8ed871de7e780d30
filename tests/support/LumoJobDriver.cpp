#include "support/LumoJobDriver.h"

#include "winhost/clock.h"
#include "winhost/lasterror.h"

#include <algorithm>
#include <cstdio>
#include <zlib.h>

namespace lumo::test {
namespace {

constexpr uint16_t kBasicStatus = 0xE0A0;
constexpr uint16_t kReserve = 0xA2A0;
constexpr uint16_t kRelease = 0xE0A9;
constexpr uint16_t kPrintData = 0xC080;
constexpr uint8_t kBusy = 0x0C;
constexpr uint8_t kError = 0x80;

std::string Hex8(unsigned long aValue) {
    char text[9];
    std::snprintf(text, sizeof text, "%08lx", aValue);
    return text;
}

} // namespace

LumoJobDriver::LumoJobDriver(PmDll::Net::NetPort& aPort, bool isLumoV1)
    : myPort(aPort), myLumoV1(isLumoV1) {}

LumoJobDriver::Bytes LumoJobDriver::Record(uint16_t aCode, const Bytes& theRest) {
    size_t length = 4 + theRest.size();
    Bytes record(length);
    record[0] = static_cast<uint8_t>(aCode & 0xFF);
    record[1] = static_cast<uint8_t>(aCode >> 8);
    record[2] = static_cast<uint8_t>(length & 0xFF);
    record[3] = static_cast<uint8_t>(length >> 8);
    std::copy(theRest.begin(), theRest.end(), record.begin() + 4);
    return record;
}

LumoJobDriver::Bytes LumoJobDriver::Payload(int anIndex, size_t aSize, int aSeed) {
    Bytes payload(aSize);
    for (size_t i = 0; i < aSize; ++i)
        payload[i] = static_cast<uint8_t>(anIndex * 31 + i * 7 + aSeed * 101);
    return payload;
}

LumoJobDriver::Answer LumoJobDriver::Request(const Bytes& theRecords) {
    Answer answer;
    DWORD written = 0;
    if (!myPort.Write(theRecords.data(), static_cast<DWORD>(theRecords.size()), written)) {
        answer.error = GetLastError();
        return answer;
    }
    BYTE buffer[2048];
    for (int part = 0; part < 64; ++part) {
        DWORD read = 0;
        if (!myPort.Read(buffer, sizeof buffer, read)) {
            answer.error = GetLastError();
            return answer;
        }
        if (read == 0)
            break;
        answer.bytes.insert(answer.bytes.end(), buffer, buffer + read);
    }
    answer.ok = true;
    return answer;
}

bool LumoJobDriver::Control(DWORD aCode, DWORD* anError) {
    bool fromDispatcher = false;
    bool ok = myPort.GetPrinterDataFrom(aCode, false, fromDispatcher);
    if (anError)
        *anError = ok ? 0 : GetLastError();
    return ok;
}

int LumoJobDriver::Reserve() {
    Answer answer = Request(Record(kReserve));
    return answer.ok && answer.bytes.size() > 4 ? answer.bytes[4] : 0x100;
}

int LumoJobDriver::Release() {
    Answer answer = Request(Record(kRelease));
    return answer.ok && answer.bytes.size() > 4 ? answer.bytes[4] : 0x100;
}

testing::AssertionResult LumoJobDriver::OpenReserved() {
    DWORD error = 0;
    if (!Open(&error))
        return testing::AssertionFailure() << "1035 failed, error " << error;
    int reserved = Reserve();
    if (reserved != 0)
        return testing::AssertionFailure() << "reservation answered " << reserved;
    return testing::AssertionSuccess();
}

LumoJobDriver::Result LumoJobDriver::Print(const Job& aJob) {
    Result result;
    auto deadline = std::chrono::steady_clock::now() + aJob.maxTime;
    uLong crc = crc32(0L, nullptr, 0);
    const uint16_t statusQuery = myLumoV1 ? 0xA0A0 : 0xA0A8;
    auto seeError = [&](uint8_t aStatus) {
        if (!(aStatus & kError))
            return false;
        if (result.errors.empty() || result.errors.back() != aStatus)
            result.errors.push_back(aStatus);
        return true;
    };
    while (result.sent < aJob.records) {
        if (++result.rounds > aJob.maxRounds || std::chrono::steady_clock::now() > deadline) {
            result.why = "stuck after " + std::to_string(result.sent) + " records, " +
                         std::to_string(result.rounds) + " rounds";
            return result;
        }
        Answer status = Request(Record(kBasicStatus));
        if (!status.ok || status.bytes.size() < 6) {
            result.why = "basic status failed after " + std::to_string(result.sent) +
                         " records, error " + std::to_string(status.error);
            return result;
        }
        uint8_t byte4 = status.bytes[4];
        // The long form tells the free blocks; the short one only busy or not.
        int free = status.bytes.size() >= 8 ? status.bytes[7] : 1;
        bool error = seeError(byte4);
        if (!error && !result.errors.empty())
            result.recovered = true;
        if (error || (byte4 & kBusy) || free == 0) {
            ++result.busyRounds;
            if (aJob.onRound)
                aJob.onRound(result.sent);
            winhost::Sleep(aJob.pause);
            continue;
        }
        for (int i = 0; i < free && result.sent < aJob.records; ++i) {
            Bytes payload = Payload(result.sent, aJob.payload, aJob.seed);
            Answer data = Request(Record(kPrintData, payload));
            if (!data.ok) {
                result.why = "print data failed at record " + std::to_string(result.sent) +
                             ", error " + std::to_string(data.error);
                return result;
            }
            crc = crc32(crc, payload.data(), static_cast<uInt>(payload.size()));
            result.payloadBytes += payload.size();
            ++result.sent;
            if (aJob.statusEvery > 0 && result.sent % aJob.statusEvery == 0) {
                Answer query = Request(Record(statusQuery));
                if (!query.ok) {
                    result.why = "status query failed at record " + std::to_string(result.sent);
                    return result;
                }
                if (query.bytes.size() > 4)
                    seeError(query.bytes[4]);
            }
        }
        if (aJob.onRound)
            aJob.onRound(result.sent);
    }
    result.payloadCrc32 = Hex8(crc);
    result.ok = true;
    return result;
}

LumoJobDriver::Result LumoJobDriver::PrintSession(const Job& aJob) {
    Result failed;
    if (testing::AssertionResult reserved = OpenReserved(); !reserved) {
        failed.why = reserved.message();
        Close();
        return failed;
    }
    Result result = Print(aJob);
    if (result.ok) {
        int released = Release();
        if (released != 0) {
            result.ok = false;
            result.why = "release answered " + std::to_string(released);
        }
    }
    DWORD error = 0;
    if (!Close(&error) && result.ok) {
        result.ok = false;
        result.why = "1036 failed, error " + std::to_string(error);
    }
    return result;
}

} // namespace lumo::test
