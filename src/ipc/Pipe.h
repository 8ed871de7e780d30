// A two-way pipe of two PipeSimplex, one read and one written, created as the server or
// the client end of a base name: the server reads base + "_PipeS1" and writes
// base + "_PipeS2", the client the other way round.
#pragma once

#include "ipc/PipeSimplex.h"

#include <string>

namespace Zorvik::Com {

class Pipe {
public:
    Pipe() = default;
    virtual ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    bool CreateServer(const std::string& aBase, DWORD aTimeout);
    bool CreateClient(const std::string& aBase, DWORD aTimeout);
    bool CreatePipes(const std::string& aBase, const char* aReadSuffix, const char* aWriteSuffix,
                     DWORD aTimeout);

    bool Read(void* aBuffer, DWORD n) { return myReadPipe.Read(aBuffer, n); }
    bool Write(const void* aData, DWORD n, DWORD* aDone = nullptr) {
        return myWritePipe.Write(aData, n, aDone);
    }
    bool Flush() { return myWritePipe.Flush(); }
    void Close();
    void SetTimeout(DWORD aMilliSeconds);
    // The write pipe, then the read pipe.
    void ClearBuffers();
    void ClearWriteBuffer() { myWritePipe.ClearBuffer(); }
    void ClearReadBuffer() { myReadPipe.ClearBuffer(); }
    // After a broken call: the write pipe, and the read pipe unless the other end is
    // there (a new one may have written into it already: that is its own).
    void ClearForNextPeer();
    // See PipeSimplex::SetPeerWatch: both directions.
    void SetPeerWatch(bool aWatch);

private:
    PipeSimplex myReadPipe;
    PipeSimplex myWritePipe;
};

} // namespace Zorvik::Com
