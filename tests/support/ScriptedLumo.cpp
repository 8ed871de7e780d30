#include "support/ScriptedLumo.h"

#include "lumo/LumoCache.h"
#include "net/rida/RidaRequest.h"
#include "net/rida/RidaRequestV1.h"

namespace lumo::test {

ScriptedLumoSession::ScriptedLumoSession(const char* anID) : myID(anID) {}

void ScriptedLumoSession::SetConnectionError(bool) {
    ++myConnectionErrors;
    if (myCache)
        myCache->AbortWait();
}

void ScriptedLumoConnection::Script(std::function<bool(const Sent&)> aScript) {
    std::lock_guard<std::mutex> lock(myLock);
    myScript = std::move(aScript);
}

std::vector<ScriptedLumoConnection::Sent> ScriptedLumoConnection::All() {
    std::lock_guard<std::mutex> lock(myLock);
    return mySent;
}

size_t ScriptedLumoConnection::Count(Kind aKind) {
    std::lock_guard<std::mutex> lock(myLock);
    return myCounts[static_cast<size_t>(aKind)];
}

void ScriptedLumoConnection::SetRecording(bool isOn) {
    std::lock_guard<std::mutex> lock(myLock);
    myRecording = isOn;
}

bool ScriptedLumoConnection::Record(Kind aKind, const std::string& anAddress, const BYTE* aBytes,
                                    DWORD aSize) {
    Sent sent{aKind, anAddress, LumoBytes(aBytes, aBytes + aSize)};
    std::function<bool(const Sent&)> script;
    {
        std::lock_guard<std::mutex> lock(myLock);
        ++myCounts[static_cast<size_t>(aKind)];
        if (myRecording)
            mySent.push_back(sent);
        script = myScript;
    }
    // The script may answer through the parser: it runs without this object's lock.
    return script ? script(sent) : true;
}

bool ScriptedLumoConnection::StatusReq(const PmDll::Net::Rida::RidaAddress& anAddress,
                                       const PmDll::Net::Rida::RidaRequest& aRequest) {
    return Record(Kind::StatusV2, anAddress.GetAddress(), aRequest.GetMessage(),
                  aRequest.GetTotalLength());
}

bool ScriptedLumoConnection::StatusReqV1(const PmDll::Net::Rida::RidaAddress& anAddress,
                                         const PmDll::Net::Rida::RidaRequestV1& aRequest) {
    return Record(Kind::StatusV1, anAddress.GetAddress(), aRequest.GetMessage(),
                  aRequest.GetTotalLength());
}

bool ScriptedLumoConnection::WritePrint(const BYTE* aBytes, DWORD aSize) {
    return Record(Kind::PrintV2, "", aBytes, aSize);
}

bool ScriptedLumoConnection::WritePrintV1(const BYTE* aBytes, DWORD aSize) {
    return Record(Kind::PrintV1, "", aBytes, aSize);
}

bool ScriptedLumoConnection::WriteRequest(const BYTE* aBytes, DWORD aSize) {
    return Record(Kind::RequestV2, "", aBytes, aSize);
}

bool ScriptedLumoConnection::WriteRequestV1(const BYTE* aBytes, DWORD aSize) {
    return Record(Kind::RequestV1, "", aBytes, aSize);
}

} // namespace lumo::test
