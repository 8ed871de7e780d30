// Where the print data of one job goes: counted, checksummed (CRC-32, as zlib and
// most tools compute it) and, when a sink folder is given, written to a file.
#pragma once

#include "Fd.h"

#include <cstdint>
#include <string>

namespace lumo::printserver {

class JobSink {
public:
    // folder empty: nothing is written, only counted.
    JobSink(const std::string& folder, const std::string& fileName);

    void Add(const uint8_t* data, size_t size);

    uint64_t Bytes() const { return myBytes; }
    uint32_t Crc32() const { return myCrc; }
    std::string Crc32Text() const;
    const std::string& Path() const { return myPath; }
    bool WriteFailed() const { return myWriteFailed; }

private:
    uint64_t myBytes = 0;
    uint32_t myCrc = 0;
    std::string myPath;
    Fd myFile;
    bool myWriteFailed = false;
};

} // namespace lumo::printserver
