// The print data of one job as the printer reads it: Lumo print-data records back to
// back (code, length with the 4 header bytes, payload), which may lie across message
// boundaries. Their payloads, the job's own bytes, go into a sink. From the first thing
// that is not a print-data record on, the bytes are counted as stray and no longer read
// as records: the printer cannot find the next record in them.
#pragma once

#include "JobSink.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumo::printserver {

class PrintDataRecords {
public:
    explicit PrintDataRecords(JobSink& payload) : myPayload(payload) {}

    void Add(const uint8_t* data, size_t size);

    uint64_t Records() const { return myRecords; }
    uint64_t StrayBytes() const { return myStrayBytes; }
    // The job ended inside a record (or its header).
    bool Partial() const { return !myStray && (myHeaderLen > 0 || myRemaining > 0); }
    // The first bytes of the first stray thing, empty while there is none.
    const std::vector<uint8_t>& StrayHead() const { return myStrayHead; }

    // Print data in Lumo's sense: (code AND 0xF080) is 0xC080 or 0xD080.
    static bool IsPrintData(uint16_t code);

private:
    void BecomeStray(const uint8_t* header, size_t size);

    JobSink& myPayload;
    uint8_t myHeader[4] = {};
    size_t myHeaderLen = 0;
    size_t myRemaining = 0; // payload bytes of the current record still to come
    bool myStray = false;
    uint64_t myRecords = 0, myStrayBytes = 0;
    std::vector<uint8_t> myStrayHead;
};

} // namespace lumo::printserver
