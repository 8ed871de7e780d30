#include "ipc/RpcServer.h"

#include "foundation/LogBlock.h"
#include "foundation/LogHold.h"
#include "ipc/RpcPipeStream.h"
#include "winhost/clock.h"
#include "winhost/errors.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace Zorvik::Com {
namespace {

// The pause after the first failed creation of the pipe, doubled after each further one
// up to the last.
constexpr DWORD kFirstRetry = 100;
constexpr DWORD kLastRetry = 5000;
// A pause is slept in steps of this length, so that a stop is seen within one.
constexpr DWORD kStopCheck = 50;

} // namespace

RpcServer::RpcServer(const std::string& aName, const RpcEndpoint* anEndpoints, unsigned aCount)
    : myRunning(false), myName(aName), myEndpoints(anEndpoints), myCount(aCount) {}

bool RpcServer::StartServer() {
    // Set before the thread runs: a stop that comes before the thread's first step is not
    // lost.
    myRunning = true;
    Start(0);
    winhost::Sleep(100);
    return true;
}

int RpcServer::Run(int aParameter) {
    Util::LogBlock log("RpcServer::Run");
    std::string pipeName = myName + "_Pipe";
    try {
        if (!CreatePipe(pipeName, log))
            return 1; // stopped before it could serve
        log.Write_T("Created pipe %s, waiting for call ...", pipeName.c_str());
        while (myRunning) {
            bool ok = WaitForConnection();
            if (ok && myRunning)
                ok = HandleCall();
            if (ok)
                continue;
            if (!myRunning)
                break;
            // Cleared before the line is written: whoever reads it knows the server is done
            // with the broken call. A client that has come meanwhile (in place of one that
            // vanished) keeps what it wrote.
            myPipe.ClearForNextPeer();
            log.Write_E("Failed to handle call");
            winhost::Sleep(200);
        }
    } catch (...) {
        log.Write_E("Unhandled error");
    }
    // The names are free for a successor at once, even while the owner has not yet let
    // this object go.
    myPipe.Close();
    log.Write_T("End of server %s", pipeName.c_str());
    return 0;
}

bool RpcServer::CreatePipe(const std::string& aPipeName, Util::LogBlock& aLog) {
    // Names that another user made first are refused, and may be free a moment later (the
    // squatter gone): the server tries again, with a growing pause, until it serves or is
    // stopped. A failure is written the first time it happens, not at every try.
    DWORD pause = kFirstRetry;
    bool reported = false;
    std::string reportedKind;
    while (myRunning) {
        std::string kind;
        bool created;
        bool report;
        {
            Util::LogHold hold;
            created = myPipe.CreateServer(aPipeName, 5000);
            kind = hold.FirstError();
            report = created || !reported || kind != reportedKind;
            if (report)
                hold.Release();
        }
        if (created)
            return true;
        if (report) {
            aLog.Write_E("Failed to create RPC server");
            reported = true;
            reportedKind = kind;
        }
        for (DWORD slept = 0; slept < pause && myRunning; slept += kStopCheck)
            winhost::Sleep(kStopCheck);
        pause = std::min(pause * 2, kLastRetry);
    }
    return false;
}

bool RpcServer::WaitForConnection() {
    Util::LogBlock log("RpcServer::WaitForConnection");
    try {
        // Between calls nobody may be connected: only a connected client is watched.
        myPipe.SetPeerWatch(false);
        myPipe.SetTimeout(INFINITE);
        int32_t code = 0;
        RpcPipeStream stream(myPipe);
        if (!RpcCallStream::ReadInt(stream, code)) {
            if (myRunning)
                log.Write_E("Failed to read connection");
            return false;
        }
        if (code != kRpcConnectionCode) {
            log.Write_E("Wrong connection code %d != %d", code, kRpcConnectionCode);
            myPipe.ClearForNextPeer();
            return false;
        }
        if (!stream.WriteInt(code)) {
            log.Write_E("Failed to write connection code");
            myPipe.ClearForNextPeer();
            return false;
        }
        log.Write_T("Connected");
        myPipe.SetTimeout(INFINITE);
        // A client that disappears in the middle of its call must not hold the server.
        myPipe.SetPeerWatch(true);
        return true;
    } catch (...) {
        log.Write_E("Unhandled error");
        return false;
    }
}

bool RpcServer::ReadCall(std::string& aName, Buf::DataStreamBuffer& anIn) {
    RpcPipeStream stream(myPipe, true);
    return RpcCallStream::ReadCall(stream, myRunning, aName, anIn);
}

bool RpcServer::HandleCall() {
    Util::LogBlock log("RpcServer::HandleCall");
    std::string name;
    Buf::DataStreamBuffer in;
    if (!ReadCall(name, in)) {
        if (!myRunning)
            log.Write_T("closing");
        else
            log.Write_E("Failed to readcall");
        return false;
    }
    Buf::DataStreamBuffer out;
    int32_t result = 0;
    bool written;
    if (!CallLocalImplementation(name, in, out, result)) {
        log.Write_E("Failed to make the call to %s", name.c_str());
        written = WriteCallResult(out, static_cast<int32_t>(RPC_S_NO_ENDPOINT_FOUND));
        if (!written)
            log.Write_E("Failed to write the error NO_ENDPOINT_FOUND for %s", name.c_str());
    } else {
        written = WriteCallResult(out, result);
        if (!written)
            log.Write_E("Failed to write the result for %s", name.c_str());
    }
    if (!written)
        return false;
    if (!myPipe.Flush()) {
        log.Write_E("Failed to flush");
        return false;
    }
    return true;
}

bool RpcServer::WriteCallResult(const Buf::DataStreamBuffer& anOut, int32_t aResult) {
    Util::LogBlock log("RpcServer::WriteCallResult");
    auto length = static_cast<DWORD>(anOut.GetLength());
    // The whole answer in one write, as the client writes its call: the same bytes, one
    // pass through the pipe.
    Buf::DataStreamBuffer answer;
    answer.PutInt(static_cast<int32_t>(length));
    answer.PutBytes(anOut.GetData(), length);
    answer.PutInt(aResult);
    DWORD done = 0;
    if (myPipe.Write(answer.GetData(), static_cast<DWORD>(answer.GetLength()), &done))
        return true;
    if (done < 4)
        log.Write_E("Failed to write output data size");
    else if (done < 4 + length)
        log.Write_E("Failed to write output data");
    else
        log.Write_E("Failed to write result");
    return false;
}

bool RpcServer::CallLocalImplementation(const std::string& aName, Buf::DataStreamBuffer& anIn,
                                        Buf::DataStreamBuffer& anOut, int32_t& aResult) {
    Util::LogBlock log("RpcServer::CallLocalImplementation");
    if (aName == "ShutDownRpcServer") {
        log.Write_T("A call to Shutdown RPC server");
        ShutdownServer();
        aResult = 0;
        return true;
    }
    for (unsigned i = 0; i < myCount; ++i) {
        if (aName != myEndpoints[i].name)
            continue;
        try {
            aResult = myEndpoints[i].function(anIn, anOut);
            return true;
        } catch (...) {
            log.Write_E("Unhandled error in '%s'", aName.c_str());
            return false;
        }
    }
    log.Write_E("Failed to find %s", aName.c_str());
    return false;
}

void RpcServer::ShutdownServer() {
    // Only the loop ends here: the owner may still hold the object, and it alone hands it
    // over for destruction.
    myRunning = false;
}

void RpcServer::StopAndDeleteServer() {
    Util::LogBlock log("RpcServer::StopAndDeleteServer");
    myRunning = false;
    myPipe.Close();
    if (!WaitForStoped(2000))
        log.Write_E("Rpc server not stoped %s", myName.c_str());
    DeleteWhenStoped(2000);
    winhost::Sleep(100);
}

} // namespace Zorvik::Com
