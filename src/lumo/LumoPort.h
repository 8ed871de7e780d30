// The transport of a port whose printer speaks the printer-control protocol. The
// printer driver's language monitor opens and closes the print session with two control
// codes, writes printer-control records (requests, and print data wrapped as records) and
// reads each answer back; the port keeps a small state and the answers not yet read, and
// its printer (shared with the other ports of the same identity) does the protocol work.
//
// A write holds whole records: each is handled in turn and its answer appended to those
// waiting to be read. Bytes that are not records (a length below the header or beyond
// the bytes written; a raw job sent to this port) fail the write, and nothing of it is
// sent. The port's calls are serialised by its port.
#pragma once

#include "lumo/LumoPrinter.h"
#include "net/Buffer.h"
#include "net/NetPort.h"
#include "winhost/types.h"

#include <memory>

namespace Zorvik::Util {
class LogBlock;
}

namespace PmDll::Net::Lumo {

class LumoPrinterMgr;

class LumoPort : public NetPort {
public:
    // The port's states.
    static constexpr int kNotStarted = 0;
    static constexpr int kDocStarted = 1;
    static constexpr int kSessionOpen = 2;

    // The control codes of the language monitor.
    static constexpr DWORD kOpenConnection = 1035;
    static constexpr DWORD kCloseConnection = 1036;

    LumoPort();
    // Its printers come from this table (the process's own above), which outlives it.
    explicit LumoPort(LumoPrinterMgr& aPrinters);
    ~LumoPort() override;
    LumoPort(const LumoPort&) = delete;
    LumoPort& operator=(const LumoPort&) = delete;

    void Close() override;
    bool StartDoc(const Pm::Printer& aPrinter, const std::string& aPrinterName, DWORD aJobId,
                  DWORD aLevel, const BYTE* aDocInfo) override;
    bool Write(const BYTE* aBytes, DWORD aCount, DWORD& aWritten) override;
    bool Read(BYTE* aBuffer, DWORD aSize, DWORD& aRead) override;
    bool EndDoc() override;
    bool GetPrinterDataFrom(DWORD aControlCode, bool anIsTcpmon, bool& aFromDispatcher) override;

    bool OpenConnection(bool anIsTcpmon);
    bool CloseConnection();

    int GetState() const { return myState; }
    const std::shared_ptr<LumoPrinter>& GetPrinter() const { return myPrinter; }

private:
    // Whether the bytes are whole records, back to back, every one at least a header
    // long and within the bytes.
    static bool AreRecords(const BYTE* aBytes, DWORD aCount);
    // Writes and reads work while a document is started (error line and last error
    // otherwise).
    bool IsStarted(Zorvik::Util::LogBlock& aLog);
    void ReleasePrinter();

    LumoPrinterMgr& myPrinters;
    std::shared_ptr<LumoPrinter> myPrinter;
    Zorvik::Buf::Buffer myAnswer;       // the answers not yet read
    Zorvik::Buf::Buffer myRecordAnswer; // the answer of one record
    int myState = kNotStarted;
};

} // namespace PmDll::Net::Lumo
