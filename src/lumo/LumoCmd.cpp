#include "lumo/LumoCmd.h"

#include "foundation/LogBlock.h"

#include <cstdio>

namespace PmDll::Net::Lumo {
namespace {

struct Entry {
    WORD code;
    const char* name;
};

// Searched from the first entry; the first match wins.
constexpr Entry kCommands[] = {
    {LumoCmd::PC_GET_EXTENDED_STATUS2, "PC_GET_EXTENDED_STATUS2"},
    {LumoCmd::PC_GET_EXTENDED_STATUS, "PC_GET_EXTENDED_STATUS"},
    {LumoCmd::PC_GET_INPUT_STATUS, "PC_GET_INPUT_STATUS"},
    {LumoCmd::PC_GET_OUTPUT_STATUS, "PC_GET_OUTPUT_STATUS"},
    {LumoCmd::PC_GET_MIB_STATUS, "PC_GET_MIB_STATUS"},
    {LumoCmd::PC_GET_CARTRIDGE_STATUS, "PC_GET_CARTRIDGE_STATUS"},
    {LumoCmd::PC_GET_CALIBRATION_DATA, "PC_GET_CALIBRATION_DATA"},
    {LumoCmd::PC_GET_DEVICEID, "PC_GET_DEVICEID"},
    {LumoCmd::PC_GET_PRINTER_INFO, "PC_GET_PRINTER_INFO"},
    {LumoCmd::PC_RESERVE_UNIT, "PC_RESERVE_UNIT"},
    {LumoCmd::PC_GET_MISPRINT_STATUS, "PC_GET_MISPRINT_STATUS"},
    {LumoCmd::PC_GET_SERVICECALL_STATUS, "PC_GET_SERVICECALL_STATUS"},
    {LumoCmd::PC_GET_JAM_STATUS, "PC_GET_JAM_STATUS"},
    {LumoCmd::PC_GET_JOB_INFO, "PC_GET_JOB_INFO"},
    {LumoCmd::PC_GET_JOB_INFO2, "PC_GET_JOB_INFO2"},
    {LumoCmd::PCR_GET_BASIC_STATUS, "PCR_GET_BASIC_STATUS"},
    {LumoCmd::PCR_RESET_ENGINE, "PCR_RESET_ENGINE"},
    {LumoCmd::PCR_CLEAR_ERROR, "PCR_CLEAR_ERROR"},
    {LumoCmd::PCR_CLEAR_MISPRINT, "PCR_CLEAR_MISPRINT"},
    {LumoCmd::PCR_DISCARD_DATA, "PCR_DISCARD_DATA"},
    {LumoCmd::PCR_GO_ONLINE, "PCR_GO_ONLINE"},
    {LumoCmd::PCR_GO_OFFLINE, "PCR_GO_OFFLINE"},
    {LumoCmd::PCR_START_PRINT, "PCR_START_PRINT"},
    {LumoCmd::PCR_RESET_PRINTER, "PCR_RESET_PRINTER"},
    {LumoCmd::PCR_RELEASE_UNIT, "PCR_RELEASE_UNIT"},
    {LumoCmd::PCR_TEST_PRINT, "PCR_TEST_PRINT"},
    {LumoCmd::PCR_ENGINE_COMMAND, "PCR_ENGINE_COMMAND"},
    {LumoCmd::PCR_CHECK_RAM, "PCR_CHECK_RAM"},
    {LumoCmd::PCR_CLEANING, "PCR_CLEANING"},
    {LumoCmd::PCR_SET_JOB_INFO, "PCR_SET_JOB_INFO"},
    {LumoCmd::PCR_SET_JOB_INFO2, "PCR_SET_JOB_INFO2"},
    {LumoCmd::PCR_SET_LED_STATUS, "PCR_SET_LED_STATUS"},
    {LumoCmd::PCR_SET_NIC_REQUEST, "PCR_SET_NIC_REQUEST"},
    {LumoCmd::PC_ANNOUNCE_JOB, "PC_ANNOUNCE_JOB"},
};

bool Within(WORD aCode, WORD aFirst, WORD aLast) {
    return aCode >= aFirst && aCode <= aLast;
}

} // namespace

std::string LumoCmd::Str(WORD aCode) {
    std::string text;
    try {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%04x ", static_cast<unsigned>(aCode));
        text = digits;
        text += '\'';
        text += Name(aCode);
        text += '\'';
    } catch (...) {
        Zorvik::Util::GlobalLogBlock().Write_E("LumoCmd::Str - Unhandled error");
    }
    return text;
}

const char* LumoCmd::Name(WORD aCode) {
    for (const Entry& entry : kCommands)
        if (entry.code == aCode)
            return entry.name;
    return "";
}

LumoCmd::Type LumoCmd::GetType(WORD aCode) {
    WORD printBits = aCode & 0xF080;
    if (printBits == 0xC080 || printBits == 0xD080)
        return Type::PrintData;
    if (aCode >= 0xE080)
        return Type::TypeI;
    if (Within(aCode, 0xA280, 0xA2FF))
        return Type::TypeII;
    if (Within(aCode, 0xA180, 0xA1FF))
        return Type::TypeIII;
    if (Within(aCode, 0xA0A0, 0xA0AF))
        return Type::TypeIV;
    if (Within(aCode, 0xA380, 0xBFFF))
        return Type::TypeV;
    return Type::None;
}

DWORD LumoCmd::MaxCacheAge(WORD aCode) {
    switch (GetType(aCode)) {
    case Type::TypeII:
    case Type::TypeIII:
    case Type::TypeIV:
        return kMaxCacheAge;
    default:
        return 0;
    }
}

bool LumoCmd::NeedsReservation(WORD aCode) {
    return (aCode & 0xC080) == 0xC080 || aCode == PC_RESERVE_UNIT;
}

bool LumoCmd::IsParameterised(WORD aCode) {
    return Within(aCode, 0xA1A2, 0xA1A5) || aCode == 0xA3A3;
}

bool LumoCmd::IsRefresh(WORD aCode) {
    switch (aCode) {
    case PC_GET_EXTENDED_STATUS2:
    case PC_GET_EXTENDED_STATUS:
    case PC_GET_INPUT_STATUS:
    case PC_GET_CARTRIDGE_STATUS:
    case PC_GET_DEVICEID:
    case PC_GET_PRINTER_INFO:
        return true;
    default:
        return false;
    }
}

BYTE LumoCmd::ChangedStatusBit(WORD aCode) {
    switch (aCode) {
    case PC_GET_EXTENDED_STATUS:
    case PC_GET_EXTENDED_STATUS2:
        return EXTENDEDSTATUS_CHANGED;
    case PC_GET_INPUT_STATUS:
        return 0x02;
    case PC_GET_OUTPUT_STATUS:
        return 0x04;
    case PC_GET_MIB_STATUS:
        return 0x08;
    case PC_GET_CARTRIDGE_STATUS:
        return 0x10;
    case PC_GET_CALIBRATION_DATA:
        return 0x40;
    case PC_GET_JOB_INFO2:
        return 0x80;
    default:
        return 0;
    }
}

} // namespace PmDll::Net::Lumo
