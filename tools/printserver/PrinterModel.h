// The printer behind a simulated print server, as far as its Lumo answers go: for each
// request record it composes the answer record from the printer's state, its Lumo
// version and the print server's RIDA version and receive buffer; it keeps the unit's
// reservation, which belongs to one print session at a time.
#pragma once

#include "RidaWire.h"
#include "ServerConfig.h"

#include <cstdint>
#include <optional>

namespace lumo::printserver {

// The receive buffer as the answers report it.
struct NicView {
    uint8_t freeBlocks = 0;    // byte 7 of the long basic status and extended status 2
    uint8_t receivedCount = 0; // byte 10: received blocks modulo 256
    uint32_t v1SizeField = 0;  // RIDA V1: the size field after basic status / reserve unit
    bool busy = false;         // the buffer takes no more print data now
    bool printing = false;     // the engine is printing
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
        kServiceCallStatus = 0xA2A2,
        kJamStatus = 0xA2A3,
        kBasicStatus = 0xE0A0,
        kDiscardData = 0xE0A4,
        kGoOnline = 0xE0A5,
        kGoOffline = 0xE0A6,
        kReleaseUnit = 0xE0A9,
    };
    enum : uint8_t {
        kUnknownCommand = 0x80,
        kNotReserved = 0x88,     // a reserving command from someone who has not reserved
        kReservedByOther = 0x89, // a reservation while another session holds the unit
        kJam = 0x8A,
        kOffline = 0x8C,
        kServiceCall = 0x8F,
    };

    // What answering a request did besides the answer.
    struct Effects {
        enum class Reservation { None, Reserved, Released, Refused };
        Reservation reservation = Reservation::None;
        uint8_t refusedWith = 0;
        bool discard = false;      // the printer drops the data it has not printed
        bool errorChanged = false; // it went offline or online
    };

    // config: the server's settings, which outlive the model and change under it.
    explicit PrinterModel(ServerConfig& config) : myConfig(config) {}

    // The answer to one request record (at least 4 bytes) from a print session (its
    // number) or a datagram (0), or none when the printer is told to leave this code
    // unanswered. Clears the changed-status flag of a status command it answers, when
    // the state says so.
    std::optional<rida::Answer> Answer(const rida::Bytes& request, uint64_t session,
                                       const NicView& nic, Effects* effects);

    // Whether the printer answers the code with a record of its own (a Lumo V1 printer
    // behind a RIDA V1 server has no extended status 2).
    bool Knows(uint16_t code) const;

    uint64_t ReservedBy() const { return myHolder; }
    // Ends the reservation of this session (0: whoever holds it). True when one ended.
    bool Release(uint64_t session);

    // The changed-status flag that belongs to a command, 0 for none.
    static uint8_t ChangedBit(uint16_t code);
    static bool IsParameterised(uint16_t code);

private:
    uint8_t ReservationError(uint16_t code, uint64_t session, Effects* effects);
    uint8_t StatusByte(uint16_t code, const NicView& nic) const;
    rida::Bytes Data(uint16_t code, const NicView& nic) const;
    void ApplyControl(uint16_t code, Effects* effects);

    ServerConfig& myConfig;
    uint64_t myHolder = 0; // the session that has reserved the unit, 0: none
};

} // namespace lumo::printserver
