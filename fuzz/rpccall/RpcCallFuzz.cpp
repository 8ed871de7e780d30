#include "rpccall/RpcCallFuzz.h"

#include "ipc/RpcCallStream.h"
#include "net/DataStreamBuffer.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace lumo::fuzz {
namespace {

using Zorvik::Buf::DataStreamBuffer;
using Zorvik::Com::RpcCallStream;

// The bytes of one input, read as a pipe would deliver them: all or nothing.
class MemorySource : public Zorvik::Com::RpcByteSource {
public:
    MemorySource(const uint8_t* data, size_t size) : myData(data), mySize(size) {}
    bool Read(void* buffer, DWORD n) override {
        if (n > mySize - myPos)
            return false;
        if (n)
            std::memcpy(buffer, myData + myPos, n);
        myPos += n;
        return true;
    }

private:
    const uint8_t* myData;
    size_t mySize;
    size_t myPos = 0;
};

void Check(bool promise) {
    if (!promise)
        std::abort();
}

// Takes the in-data apart with every kind of read, as endpoint functions do.
void Decode(DataStreamBuffer& in, uint8_t selector) {
    while (in.Remaining() > 0) {
        size_t before = in.GetReadPosition();
        switch (selector++ % 3) {
        case 0: {
            int32_t v = in.GetInt();
            Check(in.GetReadPosition() == (before + 4 <= in.GetLength() ? before + 4 : before));
            (void)v;
            break;
        }
        case 1: {
            std::string text = in.GetString();
            size_t after = in.GetReadPosition();
            // Either the whole text was taken, or nothing.
            Check(after == before || after == before + 4 + text.size());
            Check(after != before || text.empty());
            break;
        }
        default: {
            uint8_t bytes[7];
            bool got = in.GetBytes(bytes, sizeof bytes);
            Check(in.GetReadPosition() == (got ? before + sizeof bytes : before));
            break;
        }
        }
        Check(in.GetReadPosition() <= in.GetLength());
        if (in.GetReadPosition() == before) {
            // Nothing fits any more with this kind of read: take the rest byte by byte.
            uint8_t b;
            Check(in.GetBytes(&b, 1));
        }
    }
}

} // namespace

void FuzzRpcCall(const uint8_t* data, size_t size) {
    MemorySource source(data, size);
    int32_t code = 0;
    if (!RpcCallStream::ReadInt(source, code))
        return;
    std::string name;
    DataStreamBuffer in;
    if (!RpcCallStream::ReadCall(source, true, name, in))
        return;
    Check(name.size() <= Zorvik::Com::kRpcMaxCallName);
    Check(in.GetLength() <= Zorvik::Com::kRpcMaxCallData);
    Decode(in, static_cast<uint8_t>(code));
    DataStreamBuffer out;
    int32_t result = 0;
    if (RpcCallStream::ReadCallResult(source, out, result))
        Check(out.GetLength() <= Zorvik::Com::kRpcMaxCallData);
}

} // namespace lumo::fuzz
