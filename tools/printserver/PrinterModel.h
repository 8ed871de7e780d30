// The printer behind a simulated print server, as far as its Lumo answers go: for each
// request record it composes the answer record from the configured printer state and
// the print server's receive buffer.
#pragma once

#include "RidaWire.h"
#include "ServerConfig.h"

#include <cstdint>
#include <optional>

namespace lumo::printserver {

// The receive buffer as the answers report it.
struct NicView {
    uint8_t freeBlocks = 0;     // byte 7 of the long basic status and extended status 2
    uint8_t receivedCount = 0;  // byte 10: received blocks modulo 256
    uint32_t v1ReceiveSize = 0; // RIDA V1: the size field after basic status / reserve unit
};

class PrinterModel {
public:
    enum : uint16_t {
        kExtendedStatus2 = 0xA0A8,
        kExtendedStatus = 0xA0A0,
        kInputStatus = 0xA0A1,
        kOutputStatus = 0xA0A2,
        kMibStatus = 0xA0A3,
        kCartridgeStatus = 0xA0A4,
        kCalibrationData = 0xA0A6,
        kJobInfo2 = 0xA0A7,
        kDeviceId = 0xA1A0,
        kPrinterInfo = 0xA1A1,
        kReserveUnit = 0xA2A0,
        kBasicStatus = 0xE0A0,
    };

    // What answering a request did besides the answer.
    struct Effects {
        bool reserved = false; // a reserve unit request: the receive budget starts again
    };

    // The answer to one request record (at least 4 bytes), or none when the printer is
    // told to leave this code unanswered. Clears the changed-status flag of a status
    // command it answers, when the state says so.
    static std::optional<rida::Answer> Answer(const rida::Bytes& request, ServerConfig* config,
                                              const NicView& nic, Effects* effects);

    // The changed-status flag that belongs to a command, 0 for none.
    static uint8_t ChangedBit(uint16_t code);
    static bool IsKnown(uint16_t code);
    static bool IsParameterised(uint16_t code);
};

} // namespace lumo::printserver
