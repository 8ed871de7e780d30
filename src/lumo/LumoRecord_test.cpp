// Which cached answer answers which request: the code, and for the parameterised commands
// the parameter byte, also where a record is too short to carry one.
#include "lumo/LumoRecord.h"
#include "support/LumoRig.h"

#include <gtest/gtest.h>

namespace {

using lumo::test::LumoAnswerOf;
using lumo::test::LumoBytes;
using lumo::test::LumoRecordOf;
using lumo::test::LumoViewOf;
using PmDll::Net::Lumo::LumoRecord;

TEST(LumoRecord, AnswersAndSameCommand) {
    LumoBytes param1 = LumoRecordOf(0xA1A2, {1});
    LumoBytes bare = LumoRecordOf(0xA1A2);
    LumoBytes answer1 = LumoAnswerOf(0xA1A2, 0, 1, {9});
    LumoBytes answer2 = LumoAnswerOf(0xA1A2, 0, 2, {9});
    LumoBytes shortAnswer = LumoRecordOf(0xA1A2, {0});
    LumoBytes info = LumoRecordOf(0xA1A1, {7});
    LumoBytes infoAnswer = LumoAnswerOf(0xA1A1, 0, 3);
    struct Case {
        const char* name;
        const LumoBytes& request;
        const LumoBytes& answer;
        bool answers;
    } cases[] = {
        {"same parameter", param1, answer1, true},
        {"other parameter", param1, answer2, false},
        {"request without a parameter, answer with one", bare, answer1, false},
        {"neither carries one", bare, shortAnswer, true},
        {"request with one, answer too short", param1, shortAnswer, false},
        {"other code", param1, infoAnswer, false},
        {"not parameterised: the code alone", info, infoAnswer, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LumoViewOf(c.answer).Answers(LumoViewOf(c.request)), c.answers);
    }
    // A byte behind a 4-byte request is not its parameter.
    LumoBytes followed = {0xA2, 0xA1, 4, 0, 1};
    EXPECT_FALSE(LumoViewOf(answer1).Answers(LumoViewOf(followed)));
    EXPECT_TRUE(LumoViewOf(answer1).IsSameCommand(LumoViewOf(answer1)));
    EXPECT_FALSE(LumoViewOf(answer1).IsSameCommand(LumoViewOf(answer2)));
    EXPECT_FALSE(LumoViewOf(answer1).IsSameCommand(LumoViewOf(shortAnswer)));
    EXPECT_TRUE(LumoViewOf(infoAnswer).IsSameCommand(LumoViewOf(LumoAnswerOf(0xA1A1, 5, 6))));
}

// The length field decides how far a record reaches, never beyond its bytes.
TEST(LumoRecord, LengthAndWholeness) {
    LumoBytes b = {0xA1, 0xA1, 0x08, 0x00, 1, 2};
    LumoRecord promisesMore(b.data(), b.size());
    EXPECT_FALSE(promisesMore.IsWhole());
    EXPECT_EQ(promisesMore.GetLength(), 6u);
    EXPECT_EQ(promisesMore.GetByte(7), 0);
    EXPECT_FALSE(LumoRecord(b.data(), 3).IsWhole());
    LumoBytes tiny = {0xA1, 0xA1, 0x02, 0x00};
    EXPECT_FALSE(LumoViewOf(tiny).IsWhole());
    LumoBytes padded = {0xA1, 0xA1, 0x05, 0x00, 7, 8, 9};
    EXPECT_TRUE(LumoViewOf(padded).IsWhole());
    EXPECT_EQ(LumoViewOf(padded).GetLength(), 5u);
    EXPECT_EQ(LumoViewOf(padded).GetAnswerParameter(), -1);
    EXPECT_EQ(LumoViewOf(padded).GetRequestParameter(), 7);
}

} // namespace
