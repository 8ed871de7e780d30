// What follows from a command code alone: its text in the log, its class, how old a
// cached answer may be, whether it needs the printer reserved, its changed-status flag.
#include "lumo/LumoCmd.h"

#include <gtest/gtest.h>

namespace {

using PmDll::Net::Lumo::LumoCmd;
using Type = LumoCmd::Type;

TEST(LumoCmd, TextOfACode) {
    EXPECT_EQ(LumoCmd::Str(0xA0A8), "a0a8 'PC_GET_EXTENDED_STATUS2'");
    EXPECT_EQ(LumoCmd::Str(0xE0A0), "e0a0 'PCR_GET_BASIC_STATUS'");
    EXPECT_EQ(LumoCmd::Str(0xA3A2), "a3a2 'PC_ANNOUNCE_JOB'");
    EXPECT_EQ(LumoCmd::Str(0xA1A3), "a1a3 ''");
    EXPECT_EQ(LumoCmd::Str(0x0001), "0001 ''");
}

TEST(LumoCmd, PropertiesOfTheCode) {
    struct Case {
        WORD code;
        Type type;
        DWORD maxAge;
        bool reservation;
        bool parameterised;
        bool refresh;
        BYTE changedBit;
    } cases[] = {
        {0xC080, Type::PrintData, 0, true, false, false, 0},
        {0xD0FF, Type::PrintData, 0, true, false, false, 0},
        {0xF080, Type::TypeI, 0, true, false, false, 0}, // 0xF0.. is no print data
        {0xE0A0, Type::TypeI, 0, true, false, false, 0},
        {0xE0A8, Type::TypeI, 0, true, false, false, 0},
        {0xE100, Type::TypeI, 0, false, false, false, 0}, // low byte without bit 7
        {0xE07F, Type::None, 0, false, false, false, 0},
        {0xA2A0, Type::TypeII, 11, true, false, false, 0},
        {0xA2A3, Type::TypeII, 11, false, false, false, 0},
        {0xA280, Type::TypeII, 11, false, false, false, 0},
        {0xA1A0, Type::TypeIII, 11, false, false, true, 0},
        {0xA1A1, Type::TypeIII, 11, false, false, true, 0},
        {0xA1A2, Type::TypeIII, 11, false, true, false, 0},
        {0xA1A5, Type::TypeIII, 11, false, true, false, 0},
        {0xA1A6, Type::TypeIII, 11, false, false, false, 0},
        {0xA0A0, Type::TypeIV, 11, false, false, true, 0x01},
        {0xA0A8, Type::TypeIV, 11, false, false, true, 0x01},
        {0xA0A1, Type::TypeIV, 11, false, false, true, 0x02},
        {0xA0A2, Type::TypeIV, 11, false, false, false, 0x04},
        {0xA0A3, Type::TypeIV, 11, false, false, false, 0x08},
        {0xA0A4, Type::TypeIV, 11, false, false, true, 0x10},
        {0xA0A6, Type::TypeIV, 11, false, false, false, 0x40},
        {0xA0A7, Type::TypeIV, 11, false, false, false, 0x80},
        {0xA0AF, Type::TypeIV, 11, false, false, false, 0},
        {0xA0B0, Type::None, 0, false, false, false, 0},
        {0xA09F, Type::None, 0, false, false, false, 0},
        {0xA3A0, Type::TypeV, 0, false, false, false, 0},
        {0xA3A3, Type::TypeV, 0, false, true, false, 0},
        {0xBFFF, Type::TypeV, 0, false, false, false, 0},
        {0x9000, Type::None, 0, false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(LumoCmd::Str(c.code));
        EXPECT_EQ(LumoCmd::GetType(c.code), c.type);
        EXPECT_EQ(LumoCmd::MaxCacheAge(c.code), c.maxAge);
        EXPECT_EQ(LumoCmd::NeedsReservation(c.code), c.reservation);
        EXPECT_EQ(LumoCmd::IsParameterised(c.code), c.parameterised);
        EXPECT_EQ(LumoCmd::IsRefresh(c.code), c.refresh);
        EXPECT_EQ(LumoCmd::ChangedStatusBit(c.code), c.changedBit);
    }
}

// No named command but "PC_RESERVE_UNIT" among the "PC_" ones needs the printer reserved;
// every named "PCR_" one does.
TEST(LumoCmd, ReservationOfTheNamedCommands) {
    for (unsigned code = 0; code <= 0xFFFF; ++code) {
        std::string name = LumoCmd::Name(static_cast<WORD>(code));
        if (name.empty())
            continue;
        SCOPED_TRACE(name);
        bool pcr = name.rfind("PCR_", 0) == 0;
        EXPECT_EQ(LumoCmd::NeedsReservation(static_cast<WORD>(code)),
                  pcr || name == "PC_RESERVE_UNIT");
    }
}

} // namespace
