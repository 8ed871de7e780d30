#include "ipc/Pipe.h"

#include "foundation/LogBlock.h"

namespace Zorvik::Com {

Pipe::~Pipe() {
    try {
        Close();
    } catch (...) {
        Util::LogBlock("Pipe::~Pipe").Write_E("Unhnadled error");
    }
}

bool Pipe::CreateServer(const std::string& aBase, DWORD aTimeout) {
    if (CreatePipes(aBase, "_PipeS1", "_PipeS2", aTimeout))
        return true;
    Util::LogBlock("Pipe::CreateServer").Write_E("Pipe::CreateServer - Failed to create pipe");
    return false;
}

bool Pipe::CreateClient(const std::string& aBase, DWORD aTimeout) {
    if (CreatePipes(aBase, "_PipeS2", "_PipeS1", aTimeout))
        return true;
    Util::LogBlock("Pipe::CreateClient").Write_E("Pipe::CreateClient - Failed to create pipe");
    return false;
}

bool Pipe::CreatePipes(const std::string& aBase, const char* aReadSuffix, const char* aWriteSuffix,
                       DWORD aTimeout) {
    Util::LogBlock log("Pipe::CreatePipes");
    if (!myReadPipe.CreateReader(aBase + aReadSuffix, aTimeout)) {
        log.Write_E("Failed to create read pipe");
        return false;
    }
    if (!myWritePipe.CreateWriter(aBase + aWriteSuffix, aTimeout)) {
        log.Write_E("Failed to create write pipe");
        myReadPipe.Close();
        return false;
    }
    return true;
}

void Pipe::Close() {
    myReadPipe.Close();
    myWritePipe.Close();
}

void Pipe::SetTimeout(DWORD aMilliSeconds) {
    myReadPipe.SetTimeout(aMilliSeconds);
    myWritePipe.SetTimeout(aMilliSeconds);
}

void Pipe::ClearBuffers() {
    myWritePipe.ClearBuffer();
    myReadPipe.ClearBuffer();
}

void Pipe::ClearForNextPeer() {
    myWritePipe.ClearBuffer();
    myReadPipe.ClearBufferIfNoWriter();
}

void Pipe::SetPeerWatch(bool aWatch) {
    myReadPipe.SetPeerWatch(aWatch);
    myWritePipe.SetPeerWatch(aWatch);
}

} // namespace Zorvik::Com
