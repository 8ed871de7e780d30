// A language monitor of the Lumo printer driver as tests need one: it drives a port's
// transport (a LumoPort) through a job as the driver's language monitor does: the print
// session opened with control code 1035, the unit reserved, the job's bytes sent as
// print-data records paced by the basic status answers (free blocks, bits 0x0C), status
// queries between records as a status window makes them, the unit released, the session
// closed with 1036. Every loop is bounded in rounds and in real time.
#pragma once

#include "net/NetPort.h"
#include "winhost/types.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace lumo::test {

class LumoJobDriver {
public:
    using Bytes = std::vector<uint8_t>;

    struct Answer {
        bool ok = false;
        DWORD error = 0; // the last error of a failed write or read
        Bytes bytes;
    };

    struct Job {
        int records = 100;
        size_t payload = 256; // bytes of job data a record
        int seed = 0;         // jobs of different seeds have different data
        // A status query (extended status 2, or extended status for a printer of
        // protocol V1) every so many records; 0: none.
        int statusEvery = 0;
        // Runs after every round of basic status with the records sent so far, so that a
        // test can act on the printer meanwhile.
        std::function<void(int aSent)> onRound;
        // The language monitor's pause while the printer takes no data (machine ms).
        DWORD pause = 20;
        int maxRounds = 400000;
        std::chrono::milliseconds maxTime = std::chrono::seconds(90);
    };

    struct Result {
        bool ok = false;
        std::string why;
        int sent = 0;
        int rounds = 0;
        int busyRounds = 0;
        // The printer errors the answers carried (byte 4 with bit 7), in order of first
        // appearance, and whether the job saw the printer recover from them.
        std::vector<uint8_t> errors;
        bool recovered = false;
        uint64_t payloadBytes = 0;
        std::string payloadCrc32; // as the simulator reports it
    };

    // isLumoV1: the printer speaks protocol V1 (its status window asks for extended
    // status instead of extended status 2).
    explicit LumoJobDriver(PmDll::Net::NetPort& aPort, bool isLumoV1 = false);

    // One write and the read of its answer.
    Answer Request(const Bytes& theRecords);
    bool Control(DWORD aCode, DWORD* anError = nullptr);
    bool Open(DWORD* anError = nullptr) { return Control(1035, anError); }
    bool Close(DWORD* anError = nullptr) { return Control(1036, anError); }
    // The status byte of the answer (0x100 and more: the request failed).
    int Reserve();
    int Release();
    // The session opened and the unit reserved, or why not.
    testing::AssertionResult OpenReserved();

    // The job's records, paced by the printer's answers.
    Result Print(const Job& aJob);
    // Open, reserve, print, release, close: the whole session.
    Result PrintSession(const Job& aJob);

    // The payload of record i of a job (what the simulator counts as the job's own bytes).
    static Bytes Payload(int anIndex, size_t aSize, int aSeed = 0);
    static Bytes Record(uint16_t aCode, const Bytes& theRest = {});

private:
    PmDll::Net::NetPort& myPort;
    bool myLumoV1;
};

} // namespace lumo::test
