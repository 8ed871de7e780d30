// The transport of the counting builds of the monitor module (LUMOCNT1.DLL, LUMOCNT2.DLL):
// every port prints to it instead of a network printer. A document appends its bytes to
// C:\Windows\Temp\<spooler's printer name>.COUNT (a document for the printer "" keeps
// nothing, for the benchmarks), so that the bytes of every copy of the module end up in
// one place that outlives them all and a test can see that none was lost or doubled.
// While C:\Windows\Temp\COUNT.HOLD exists, writes wait inside the transport (at most
// 60 s of the machine's clock), as a write to a stalled printer does; one that waits there
// makes C:\Windows\Temp\COUNT.HELD.
#include "net/NetPort.h"
#include "ports/NetPortFactory.h"
#include "winhost/clock.h"
#include "winhost/crt.h"
#include "winhost/errors.h"
#include "winhost/file.h"
#include "winhost/lasterror.h"

#include <memory>
#include <string>

namespace {

constexpr const char* kHold = "C:\\Windows\\Temp\\COUNT.HOLD";
constexpr const char* kHeld = "C:\\Windows\\Temp\\COUNT.HELD";
constexpr DWORD kLongestHold = 60000;

class CountingNetPort : public PmDll::Net::NetPort {
public:
    ~CountingNetPort() override { Close(); }

    void Close() override {
        if (myFile)
            winhost::CrtClose(myFile);
        myFile = nullptr;
        SetLastError(ERROR_SUCCESS);
    }

    bool StartDoc(const PmDll::Pm::Printer&, const std::string& aPrinterName, DWORD, DWORD,
                  const BYTE*) override {
        Close();
        if (!aPrinterName.empty()) {
            std::string path = "C:\\Windows\\Temp\\" + aPrinterName + ".COUNT";
            myFile = winhost::CrtOpen(path.c_str(), "ab");
            if (!myFile)
                return false;
        }
        SetLastError(ERROR_SUCCESS);
        return true;
    }

    bool Write(const BYTE* aBytes, DWORD aCount, DWORD& aWritten) override {
        if (Held())
            if (winhost::CrtFile* held = winhost::CrtOpen(kHeld, "wb"))
                winhost::CrtClose(held);
        for (DWORD held = 0; Held() && held < kLongestHold; held += 10)
            winhost::Sleep(10);
        aWritten = 0;
        if (myFile && winhost::CrtWrite(aBytes, aCount, myFile) != aCount)
            return false;
        // A sum of the bytes, so that a document nobody keeps still costs a pass over them.
        for (DWORD i = 0; i < aCount; ++i)
            mySum += aBytes[i];
        aWritten = aCount;
        SetLastError(ERROR_SUCCESS);
        return true;
    }

    bool Read(BYTE*, DWORD, DWORD& aRead) override {
        aRead = 0;
        SetLastError(ERROR_SUCCESS);
        return true;
    }

    bool EndDoc() override {
        bool flushed = !myFile || winhost::CrtFlush(myFile) == 0;
        Close();
        return flushed;
    }

    bool GetPrinterDataFrom(DWORD, bool, bool& aFromDispatcher) override {
        aFromDispatcher = false;
        SetLastError(ERROR_NOT_SUPPORTED);
        return false;
    }

private:
    static bool Held() {
        return winhost::GetFileAttributesA(kHold) != winhost::INVALID_FILE_ATTRIBUTES;
    }

    winhost::CrtFile* myFile = nullptr;
    unsigned long mySum = 0;
};

class CountingFactory : public PmDll::Pm::NetPortFactory {
public:
    std::unique_ptr<PmDll::Net::NetPort> MakeNetPort(PmDll::Pm::NetPortKind,
                                                     const PmDll::Pm::Printer&) override {
        return std::make_unique<CountingNetPort>();
    }
};

CountingFactory theFactory;

// Put in place while the module loads: an atomic store, nothing that needs the loader.
const bool theFactoryIsSet = [] {
    PmDll::Pm::NetPortFactory::Set(&theFactory);
    return true;
}();

} // namespace
