#include "PrintDataRecords.h"

#include <algorithm>

namespace lumo::printserver {

bool PrintDataRecords::IsPrintData(uint16_t code) {
    uint16_t kind = code & 0xF080;
    return kind == 0xC080 || kind == 0xD080;
}

void PrintDataRecords::BecomeStray(const uint8_t* header, size_t size) {
    myStray = true;
    myStrayHead.assign(header, header + size);
    myStrayBytes += size;
    myHeaderLen = 0;
}

void PrintDataRecords::Add(const uint8_t* data, size_t size) {
    while (size > 0) {
        if (myStray) {
            myStrayBytes += size;
            return;
        }
        if (myRemaining > 0) {
            size_t n = std::min(size, myRemaining);
            myPayload.Add(data, n);
            myRemaining -= n;
            data += n;
            size -= n;
            continue;
        }
        size_t n = std::min(size, sizeof myHeader - myHeaderLen);
        std::copy(data, data + n, myHeader + myHeaderLen);
        myHeaderLen += n;
        data += n;
        size -= n;
        if (myHeaderLen < sizeof myHeader)
            continue;
        uint16_t code = static_cast<uint16_t>(myHeader[0] | (myHeader[1] << 8));
        uint16_t length = static_cast<uint16_t>(myHeader[2] | (myHeader[3] << 8));
        if (!IsPrintData(code) || length < 4) {
            BecomeStray(myHeader, sizeof myHeader);
            continue;
        }
        myHeaderLen = 0;
        myRemaining = length - 4u;
        ++myRecords;
    }
}

} // namespace lumo::printserver
