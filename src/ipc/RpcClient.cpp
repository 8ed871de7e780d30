#include "ipc/RpcClient.h"

#include "foundation/ElapsedTime.h"
#include "foundation/LogBlock.h"
#include "ipc/RpcPipeStream.h"
#include "winhost/errors.h"

namespace Zorvik::Com {
RpcClient::RpcClient(const std::string& aServerName) : myServerName(aServerName) {}

int32_t RpcClient::CallRemote(const std::string& aCallName, const Buf::DataStreamBuffer& anIn,
                              Buf::DataStreamBuffer& anOut) {
    Util::LogBlock log("RpcClient::CallRemote");
    try {
        // The server would refuse them as broken calls: they never leave, and the server
        // is not even connected for them.
        if (aCallName.size() > kRpcMaxCallName || anIn.GetLength() > kRpcMaxCallData) {
            log.Write_E("Call %s too large (name %zu, indata %zu bytes)", aCallName.c_str(),
                        aCallName.size(), anIn.GetLength());
            return static_cast<int32_t>(RPC_S_CALL_FAILED);
        }
        std::string pipeName = myServerName + "_Pipe";
        if (!myPipe.CreateClient(pipeName, kConnectTimeout)) {
            log.Write_E("Failed to create client to to %s", myServerName.c_str());
            return static_cast<int32_t>(RPC_S_SERVER_UNAVAILABLE);
        }
        log.Write_T("Created pipe %s", pipeName.c_str());
        if (!Connect()) {
            log.Write_E("Failed to connect");
            myPipe.ClearBuffers();
            myPipe.Close();
            return static_cast<int32_t>(RPC_S_SERVER_UNAVAILABLE);
        }
        log.Write_T("Client connected for call to %s", aCallName.c_str());
        myPipe.SetTimeout(INFINITE);
        // A server that dies in the middle of the call ends the wait for its answer.
        myPipe.SetPeerWatch(true);
        int32_t result = 0;
        if (!WriteCall(aCallName, anIn) || !ReadCallResult(anOut, result)) {
            log.Write_E("Failed to call %s", aCallName.c_str());
            myPipe.Close();
            return static_cast<int32_t>(RPC_S_CALL_FAILED);
        }
        log.Write_T("Call to %s, result %d", aCallName.c_str(), result);
        myPipe.Flush();
        myPipe.Close();
        return result;
    } catch (...) {
        log.Write_E("Unhandled error");
        myPipe.Close();
        return static_cast<int32_t>(RPC_S_CALL_FAILED);
    }
}

bool RpcClient::Connect() {
    Util::LogBlock log("RpcClient::Connect");
    myPipe.SetPeerWatch(false);
    // A client that vanished half-way may have left the server's answer to it: this
    // connection starts without it.
    myPipe.ClearReadBuffer();
    RpcPipeStream stream(myPipe);
    if (!stream.WriteInt(kRpcConnectionCode)) {
        log.Write_E("Failed to write connection");
        return false;
    }
    DWORD start = Threads::NowTicks();
    for (;;) {
        int32_t code = 0;
        if (!RpcCallStream::ReadInt(stream, code)) {
            log.Write_E("Failed to read connection");
            myPipe.ClearBuffers();
            return false;
        }
        if (code == kRpcConnectionCode)
            return true;
        // The rest of an answer that the server was still writing for a client before
        // this one (the server writes the answer to this connection only after it): it
        // goes, and the wait for the answer goes on within the connection's time.
        log.Write_E("Wrong connection code %d != %d", code, kRpcConnectionCode);
        myPipe.ClearReadBuffer();
        DWORD left = Threads::RemainingTicks(start, kConnectTimeout);
        if (left == 0) {
            log.Write_E("Failed to read connection");
            return false;
        }
        myPipe.SetTimeout(left);
    }
}

bool RpcClient::WriteCall(const std::string& aCallName, const Buf::DataStreamBuffer& anIn) {
    Util::LogBlock log("RpcClient::WriteCall");
    auto nameLength = static_cast<DWORD>(aCallName.size());
    auto inLength = static_cast<DWORD>(anIn.GetLength());
    // The whole call in one write: a call that fits the ring lands in it at once, so a
    // client that is killed while it writes leaves a whole call or none, never a part that
    // the next client's bytes would be read into.
    Buf::DataStreamBuffer call;
    call.PutInt(static_cast<int32_t>(nameLength));
    call.PutBytes(aCallName.data(), nameLength);
    call.PutInt(static_cast<int32_t>(inLength));
    call.PutBytes(anIn.GetData(), inLength);
    DWORD done = 0;
    if (myPipe.Write(call.GetData(), static_cast<DWORD>(call.GetLength()), &done))
        return true;
    if (done < 4)
        log.Write_E("Failed to write call name size");
    else if (done < 4 + nameLength)
        log.Write_E("Failed to write call name");
    else if (done < 8 + nameLength)
        log.Write_E("Failed to write indata size");
    else
        log.Write_E("Failed to Write indata");
    return false;
}

bool RpcClient::ReadCallResult(Buf::DataStreamBuffer& anOut, int32_t& aResult) {
    RpcPipeStream stream(myPipe);
    return RpcCallStream::ReadCallResult(stream, anOut, aResult);
}

} // namespace Zorvik::Com
