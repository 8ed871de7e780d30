// What the spool folder keeps of a job beside its data, so that a job survives the
// spooler's end: read back at the next start, a job spooled whole prints again from its
// start, one whose spooling never ended is dropped (its client went with the spooler).
#pragma once

#include "winhost/types.h"

#include <cstdint>
#include <optional>
#include <string>

namespace lumo::spooler {

struct JobRecord {
    DWORD id = 0;
    std::string printer;
    std::string document;
    std::string datatype = "RAW";
    std::string user;
    uint32_t uid = 0;
    std::string machine;
    DWORD priority = 1;
    int64_t submitted = 0; // calendar seconds of the machine
    uint64_t size = 0;
    bool complete = false; // spooled whole

    // "key=value" lines; texts cut at a line break.
    std::string Serialize() const;
    // None for text that is not a whole record.
    static std::optional<JobRecord> Parse(const std::string& text);
};

} // namespace lumo::spooler
