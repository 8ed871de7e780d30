#include "ipc/RpcCallStream.h"

#include "foundation/LogBlock.h"

namespace Zorvik::Com {

bool RpcCallStream::ReadInt(RpcByteSource& aSource, int32_t& aValue) {
    BYTE b[4];
    if (!aSource.Read(b, sizeof b))
        return false;
    aValue = static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 |
                                  uint32_t{b[3]} << 24);
    return true;
}

bool RpcCallStream::ReadCall(RpcByteSource& aSource, bool aRunning, std::string& aName,
                             Buf::DataStreamBuffer& anIn) {
    Util::LogBlock log("RpcServer::ReadCall");
    for (;;) {
        int32_t nameSize = 0;
        if (!ReadInt(aSource, nameSize)) {
            if (aRunning)
                log.Write_E("Failed to read call name size");
            else
                log.Write_T("closing");
            return false;
        }
        if (nameSize == kRpcConnectionCode && aSource.AnswerConnection())
            continue;
        auto nameLength = static_cast<DWORD>(nameSize);
        if (nameLength > kRpcMaxCallName) {
            log.Write_E("Call name size %u above %u, broken call", nameLength, kRpcMaxCallName);
            return false;
        }
        aName.assign(nameLength, '\0');
        if (!aSource.Read(aName.data(), nameLength)) {
            log.Write_E("Failed to read call name");
            return false;
        }
        int32_t inSize = 0;
        if (!ReadInt(aSource, inSize)) {
            log.Write_E("Failed to read indata size");
            return false;
        }
        if (inSize == kRpcConnectionCode && aSource.AnswerConnection())
            continue;
        auto inLength = static_cast<DWORD>(inSize);
        if (inLength > kRpcMaxCallData) {
            log.Write_E("Indata size %u above %u, broken call", inLength, kRpcMaxCallData);
            return false;
        }
        anIn.Clear();
        anIn.SetLength(inLength);
        if (!aSource.Read(anIn.GetData(), inLength)) {
            log.Write_E("Failed to read indata");
            return false;
        }
        return true;
    }
}

bool RpcCallStream::ReadCallResult(RpcByteSource& aSource, Buf::DataStreamBuffer& anOut,
                                   int32_t& aResult) {
    Util::LogBlock log("RpcClient::ReadCallResult");
    int32_t outSize = 0;
    do {
        if (!ReadInt(aSource, outSize)) {
            log.Write_E("Failed to Read output data size");
            return false;
        }
    } while (outSize == kRpcConnectionCode); // an answer to the connection, repeated
    auto outLength = static_cast<DWORD>(outSize);
    if (outLength > kRpcMaxCallData) {
        log.Write_E("Output data size %u above %u, broken answer", outLength, kRpcMaxCallData);
        return false;
    }
    anOut.Clear();
    anOut.SetLength(outLength);
    if (!aSource.Read(anOut.GetData(), outLength)) {
        log.Write_E("Failed to read output data");
        return false;
    }
    if (!ReadInt(aSource, aResult)) {
        log.Write_E("Failed to read result");
        return false;
    }
    return true;
}

} // namespace Zorvik::Com
