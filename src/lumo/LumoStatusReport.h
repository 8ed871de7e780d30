// What a printer of the printer-control layer holds at one moment, as the status tool
// shows it: the print session's state, the printer state taken from its answers, the flow
// control's figures and every cached answer with its age. The running monitor fills it
// for a port and sends it over its control endpoint; the tool reads it back.
#pragma once

#include "net/DataStreamBuffer.h"
#include "winhost/types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace PmDll::Net::Lumo {

class LumoStatusReport {
public:
    struct Entry {
        WORD code = 0;
        std::string command; // LumoCmd::Str
        int32_t ageSeconds = 0;
        int32_t packetIndex = 0;
        std::string timeText;
        std::vector<BYTE> bytes;
    };

    // The outcomes of a report.
    static constexpr int32_t kOk = 0;
    static constexpr int32_t kNoPort = 1;    // the monitor has no port of that name
    static constexpr int32_t kNoPrinter = 2; // no document has started on the port yet

    LumoStatusReport() = default;
    virtual ~LumoStatusReport() = default;

    // The report on the stream of a remote call, and back; Read is false for a stream
    // that does not hold a whole report (it then holds what was read).
    void Write(Zorvik::Buf::DataStreamBuffer& aStream) const;
    bool Read(Zorvik::Buf::DataStreamBuffer& aStream);

    // The report of the port of this name in this process's monitor.
    static LumoStatusReport OfPort(const std::string& aPortName);
    // The remote call behind the monitor's "LumoStatus" endpoint: the port's name in, the
    // report out.
    static int32_t Serve(Zorvik::Buf::DataStreamBuffer& anIn, Zorvik::Buf::DataStreamBuffer& anOut);

    int32_t result = kOk;
    std::string port;
    std::string identity;
    std::string address;
    std::string session; // "idle", "opening", "printing", "broken", "closing"
    bool lumoV1 = false;
    bool ridaV1 = false;
    // Seconds since the language monitor's last request and since the print session
    // last carried anything (-1: none).
    int32_t sinceLanguageMonitor = -1;
    int32_t sinceContact = -1;
    BYTE status = 0;
    BYTE auxStatus = 0;
    BYTE changedStatus = 0;
    bool errorPending = false;
    BYTE errorCode = 0;
    // RIDA V2: the free blocks; V1: the room in bytes and the size last reported.
    int32_t freeBlocks = 0;
    int64_t room = 0;
    uint32_t receiveSize = 0;
    std::vector<Entry> entries;

    // The bound on the entries a report carries (the cache holds one per command).
    static constexpr size_t kMaxEntries = 256;
};

} // namespace PmDll::Net::Lumo
