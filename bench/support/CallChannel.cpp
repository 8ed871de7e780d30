#include "support/CallChannel.h"

#include <unistd.h>

namespace lumo::bench {

using Zorvik::Buf::DataStreamBuffer;
using Zorvik::Com::kRpcConnectionCode;
using Zorvik::Com::RpcCallStream;

bool CallChannel::Read(void* aBuffer, DWORD n) {
    if (myReadRing)
        return myReadRing->Read(aBuffer, n);
    auto* p = static_cast<char*>(aBuffer);
    while (n > 0) {
        ssize_t got = read(mySocket, p, n);
        if (got <= 0)
            return false;
        p += got;
        n -= static_cast<DWORD>(got);
    }
    return true;
}

bool CallChannel::Write(const void* aData, size_t n) {
    if (myWriteRing)
        return myWriteRing->Write(aData, n);
    auto* p = static_cast<const char*>(aData);
    while (n > 0) {
        ssize_t put = write(mySocket, p, n);
        if (put <= 0)
            return false;
        p += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

void CallChannel::Serve() {
    for (;;) {
        int32_t code = 0;
        if (!RpcCallStream::ReadInt(*this, code) || !Write(&code, 4))
            return;
        std::string name;
        DataStreamBuffer in, out;
        if (!RpcCallStream::ReadCall(*this, true, name, in))
            return;
        int32_t result = 7;
        if (name == "Echo") {
            out.PutBytes(in.GetData(), in.GetLength());
            result = 0;
        }
        DataStreamBuffer answer;
        answer.PutInt(static_cast<int32_t>(out.GetLength()));
        answer.PutBytes(out.GetData(), out.GetLength());
        answer.PutInt(result);
        if (!Write(answer.GetData(), answer.GetLength()))
            return;
    }
}

bool CallChannel::Call(const std::vector<BYTE>& aCall, DataStreamBuffer& anOut, int32_t& aResult) {
    int32_t code = kRpcConnectionCode, echo = 0;
    return Write(&code, 4) && RpcCallStream::ReadInt(*this, echo) && echo == code &&
           Write(aCall.data(), aCall.size()) &&
           RpcCallStream::ReadCallResult(*this, anOut, aResult);
}

std::vector<BYTE> CallChannel::CallBytes(const std::string& aName, size_t anInLength) {
    DataStreamBuffer s;
    s.PutInt(static_cast<int32_t>(aName.size()));
    s.PutBytes(aName.data(), aName.size());
    s.PutInt(static_cast<int32_t>(anInLength));
    std::vector<BYTE> in(anInLength, 'x');
    s.PutBytes(in.data(), in.size());
    return std::vector<BYTE>(s.GetData(), s.GetData() + s.GetLength());
}

} // namespace lumo::bench
