// Stand-ins of the printer session and of its RIDA connection for the tests of the
// printer-control layer: the session's flags are the test's to set and its connection
// errors are counted; the connection records everything sent and answers as the test
// scripts it.
#pragma once

#include "foundation/ThreadCondition.h"
#include "foundation/ThreadMonitor.h"
#include "lumo/LumoConnection.h"
#include "lumo/LumoSession.h"
#include "printers/PrinterID.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace PmDll::Net::Lumo {
class LumoCache;
}

namespace lumo::test {

using LumoBytes = std::vector<uint8_t>;

class ScriptedLumoSession : public PmDll::Net::Lumo::LumoSession {
public:
    explicit ScriptedLumoSession(const char* anID = "PRN1");

    Zorvik::Threads::ThreadMonitor& Monitor() { return myMonitor; }
    Zorvik::Threads::ThreadCondition& Condition() { return myCondition; }
    void SetPrinting(bool isPrinting) { myPrinting = isPrinting; }
    void SetLumoV1(bool isV1) { myLumoV1 = isV1; }
    void SetRidaV1(bool isV1) { myRidaV1 = isV1; }
    // The cache whose wait a connection error ends, as the printer session's does.
    void SetCache(PmDll::Net::Lumo::LumoCache* aCache) { myCache = aCache; }
    int ConnectionErrors() const { return myConnectionErrors; }

    const PmDll::Pm::PrinterID& GetID() const override { return myID; }
    bool IsPrinting() const override { return myPrinting; }
    bool IsLumoV1() const override { return myLumoV1; }
    bool IsRidaV1() const override { return myRidaV1; }
    void SetConnectionError(bool aStopReader) override;

private:
    PmDll::Pm::PrinterID myID;
    Zorvik::Threads::ThreadMonitor myMonitor;
    Zorvik::Threads::ThreadCondition myCondition{myMonitor};
    std::atomic<bool> myPrinting{false};
    std::atomic<bool> myLumoV1{false};
    std::atomic<bool> myRidaV1{false};
    std::atomic<int> myConnectionErrors{0};
    PmDll::Net::Lumo::LumoCache* myCache = nullptr;
};

class ScriptedLumoConnection : public PmDll::Net::Lumo::LumoConnection {
public:
    enum class Kind { StatusV2, StatusV1, PrintV2, PrintV1, RequestV2, RequestV1 };
    struct Sent {
        Kind kind;
        std::string address; // datagrams only
        LumoBytes bytes;     // the whole datagram, or the record written to the session
    };

    // Called for every send, with the caller's locks held, after it is recorded; what it
    // returns is the send's result. Without one every send succeeds.
    void Script(std::function<bool(const Sent&)> aScript);
    // Everything sent (while recording, which is the default) and how many of a kind.
    std::vector<Sent> All();
    size_t Count(Kind aKind);
    // Off for long runs: only the counts are kept.
    void SetRecording(bool isOn);

    bool StatusReq(const PmDll::Net::Rida::RidaAddress& anAddress,
                   const PmDll::Net::Rida::RidaRequest& aRequest) override;
    bool StatusReqV1(const PmDll::Net::Rida::RidaAddress& anAddress,
                     const PmDll::Net::Rida::RidaRequestV1& aRequest) override;
    bool WritePrint(const BYTE* aBytes, DWORD aSize) override;
    bool WritePrintV1(const BYTE* aBytes, DWORD aSize) override;
    bool WriteRequest(const BYTE* aBytes, DWORD aSize) override;
    bool WriteRequestV1(const BYTE* aBytes, DWORD aSize) override;

private:
    bool Record(Kind aKind, const std::string& anAddress, const BYTE* aBytes, DWORD aSize);

    std::mutex myLock;
    std::vector<Sent> mySent;
    size_t myCounts[6] = {};
    bool myRecording = true;
    std::function<bool(const Sent&)> myScript;
};

} // namespace lumo::test
