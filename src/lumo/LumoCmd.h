// The printer-control commands: their codes and names, the text form every log line uses,
// and what follows from a code alone (its class, how old a cached answer may be, whether
// it needs the printer reserved, whether its answer depends on a parameter byte, which
// changed-status flag belongs to it).
#pragma once

#include "winhost/types.h"

#include <string>

namespace PmDll::Net::Lumo {

class LumoCmd {
public:
    // The codes the system knows by name.
    enum Code : WORD {
        PC_GET_EXTENDED_STATUS2 = 0xA0A8,
        PC_GET_EXTENDED_STATUS = 0xA0A0,
        PC_GET_INPUT_STATUS = 0xA0A1,
        PC_GET_OUTPUT_STATUS = 0xA0A2,
        PC_GET_MIB_STATUS = 0xA0A3,
        PC_GET_CARTRIDGE_STATUS = 0xA0A4,
        PC_GET_CALIBRATION_DATA = 0xA0A6,
        PC_GET_DEVICEID = 0xA1A0,
        PC_GET_PRINTER_INFO = 0xA1A1,
        PC_RESERVE_UNIT = 0xA2A0,
        PC_GET_MISPRINT_STATUS = 0xA2A1,
        PC_GET_SERVICECALL_STATUS = 0xA2A2,
        PC_GET_JAM_STATUS = 0xA2A3,
        PC_GET_JOB_INFO = 0xA3A0,
        PC_GET_JOB_INFO2 = 0xA0A7,
        PCR_GET_BASIC_STATUS = 0xE0A0,
        PCR_RESET_ENGINE = 0xE0A1,
        PCR_CLEAR_ERROR = 0xE0A2,
        PCR_CLEAR_MISPRINT = 0xE0A3,
        PCR_DISCARD_DATA = 0xE0A4,
        PCR_GO_ONLINE = 0xE0A5,
        PCR_GO_OFFLINE = 0xE0A6,
        PCR_START_PRINT = 0xE0A7,
        PCR_RESET_PRINTER = 0xE0A8,
        PCR_RELEASE_UNIT = 0xE0A9,
        PCR_TEST_PRINT = 0xE0AA,
        PCR_ENGINE_COMMAND = 0xE0AB,
        PCR_CHECK_RAM = 0xE0AC,
        PCR_CLEANING = 0xE0AD,
        PCR_SET_JOB_INFO = 0xE1A0,
        PCR_SET_JOB_INFO2 = 0xE1A1,
        PCR_SET_LED_STATUS = 0xE1A2,
        PCR_SET_NIC_REQUEST = 0xE1A3,
        PC_ANNOUNCE_JOB = 0xA3A2,
    };

    // The classes a request is sorted into by its code.
    enum class Type { PrintData, TypeI, TypeII, TypeIII, TypeIV, TypeV, None };

    // Status byte values and bits, and the changed-status flags the system names.
    static constexpr BYTE kErrorBit = 0x80;
    static constexpr BYTE kUnknownCommand = 0x80;
    static constexpr BYTE EC_NOT_RESERVED = 0x88;
    static constexpr BYTE kReservationNeeded = 0xC8;
    static constexpr BYTE kBusyBits = 0x0C;
    static constexpr BYTE kV1ClearedBit = 0x40;
    static constexpr BYTE EXTENDEDSTATUS_CHANGED = 0x01;
    static constexpr BYTE RCF_PRINTER_DYNAMIC = 0x20;
    // Byte 14 of a printer information answer: both set for a dynamic printer.
    static constexpr BYTE kDynamicInfoBits = 0x0C;

    // The answers of Type II, III and IV requests may be served from the cache this long.
    static constexpr DWORD kMaxCacheAge = 11;

    virtual ~LumoCmd() = default;

    // "a0a8 'PC_GET_EXTENDED_STATUS2'"; a code that is not in the table has an empty name.
    static std::string Str(WORD aCode);
    // The name, or an empty text.
    static const char* Name(WORD aCode);
    static Type GetType(WORD aCode);
    // Seconds; 0 where no cached answer is served without asking the printer.
    static DWORD MaxCacheAge(WORD aCode);
    // Whether the request needs the printer reserved (an open print session).
    static bool NeedsReservation(WORD aCode);
    // Whether the answer depends on the request's parameter byte (and echoes it).
    static bool IsParameterised(WORD aCode);
    // Whether a cached answer served while idle is renewed by riding along with the next
    // status request.
    static bool IsRefresh(WORD aCode);
    // The changed-status flag of a status query, or 0 for any other code.
    static BYTE ChangedStatusBit(WORD aCode);
};

} // namespace PmDll::Net::Lumo
