// The printer-control layer of one printer for the fuzz targets: a printer whose flags the
// input sets, and a connection that answers every request at once with the answer record
// the input gives, made to answer that request, so that nothing waits.
#pragma once

#include "foundation/ThreadCondition.h"
#include "foundation/ThreadMonitor.h"
#include "lumo/LumoCache.h"
#include "lumo/LumoConnection.h"
#include "lumo/LumoNicBufStatus.h"
#include "lumo/LumoReqHandler.h"
#include "lumo/LumoRspParser.h"
#include "lumo/LumoSession.h"
#include "printers/PrinterMgr.h"

#include <cstdint>
#include <vector>

namespace lumo::fuzz {

using LumoBytes = std::vector<uint8_t>;

[[noreturn]] void LumoBroken(const char* aTarget, const char* aWhat);

class LumoFuzzPrinter : public PmDll::Net::Lumo::LumoSession {
public:
    LumoFuzzPrinter(bool isPrinting, bool isLumoV1, bool isRidaV1)
        : myPrinting(isPrinting), myLumoV1(isLumoV1), myRidaV1(isRidaV1) {}
    const PmDll::Pm::PrinterID& GetID() const override { return myID; }
    bool IsPrinting() const override { return myPrinting; }
    bool IsLumoV1() const override { return myLumoV1; }
    bool IsRidaV1() const override { return myRidaV1; }
    void SetConnectionError(bool) override;
    void SetCache(PmDll::Net::Lumo::LumoCache* aCache) { myCache = aCache; }

private:
    PmDll::Pm::PrinterID myID;
    bool myPrinting, myLumoV1, myRidaV1;
    PmDll::Net::Lumo::LumoCache* myCache = nullptr;
};

class LumoFuzzRig;

class LumoFuzzConnection : public PmDll::Net::Lumo::LumoConnection {
public:
    explicit LumoFuzzConnection(LumoFuzzRig& aRig) : myRig(aRig) {}
    // The record every request is answered with (its code, length and parameter made to
    // fit the request).
    void SetAnswer(const LumoBytes& anAnswer) { myAnswer = anAnswer; }

    bool StatusReq(const PmDll::Net::Rida::RidaAddress&,
                   const PmDll::Net::Rida::RidaRequest& aRequest) override;
    bool StatusReqV1(const PmDll::Net::Rida::RidaAddress&,
                     const PmDll::Net::Rida::RidaRequestV1& aRequest) override;
    bool WritePrint(const BYTE*, DWORD) override { return true; }
    bool WritePrintV1(const BYTE*, DWORD) override { return true; }
    bool WriteRequest(const BYTE* aBytes, DWORD aSize) override;
    bool WriteRequestV1(const BYTE* aBytes, DWORD aSize) override;

private:
    // Delivers the answer to the first request record of the payload.
    void Answer(const BYTE* aPayload, DWORD aSize, bool isV1, bool isDatagram);

    LumoFuzzRig& myRig;
    LumoBytes myAnswer;
};

class LumoFuzzRig {
public:
    LumoFuzzRig(bool isPrinting, bool isLumoV1, bool isRidaV1);

    Zorvik::Threads::ThreadMonitor monitor;
    Zorvik::Threads::ThreadCondition condition{monitor};
    LumoFuzzPrinter printer;
    LumoFuzzConnection connection{*this};
    PmDll::Net::Lumo::LumoCache cache{condition};
    PmDll::Net::Lumo::LumoNicBufStatus nic{connection, monitor};
    PmDll::Net::Lumo::LumoRspParser parser{printer, cache, nic};
    PmDll::Pm::PrinterMgr printers;
    PmDll::Net::Lumo::LumoReqHandler handler{printer, cache, printers, connection, nic};
};

} // namespace lumo::fuzz
