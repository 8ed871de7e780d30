// Every fuzz corpus replayed through its target in every build: the inputs that once
// found a fault, and the seeds, stay covered without a fuzzing campaign.
#include "dispatch/DispatchFuzz.h"
#include "lumoanswer/LumoAnswerFuzz.h"
#include "lumowalk/LumoWalkFuzz.h"
#include "regfile/RegFileFuzz.h"
#include "rida/RidaDatagramFuzz.h"
#include "rpccall/RpcCallFuzz.h"
#include "support/TestMachine.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

size_t Replay(const std::string& corpus, void (*target)(const uint8_t*, size_t)) {
    size_t count = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(LUMO_FUZZ_CORPUS) + "/" + corpus)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        std::string bytes = s.str();
        SCOPED_TRACE(entry.path().string());
        target(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        ++count;
    }
    return count;
}

} // namespace

TEST(FuzzReplay, RegFileCorpus) {
    EXPECT_GT(Replay("regfile", &lumo::fuzz::FuzzRegFile), 5u);
}

TEST(FuzzReplay, RpcCallCorpus) {
    EXPECT_GT(Replay("rpccall", &lumo::fuzz::FuzzRpcCall), 5u);
}

TEST(FuzzReplay, RidaCorpus) {
    EXPECT_GT(Replay("rida", &lumo::fuzz::FuzzRidaDatagram), 20u);
}

TEST(FuzzReplay, DispatchCorpus) {
    EXPECT_GT(Replay("dispatch", &lumo::fuzz::FuzzDispatch), 10u);
}

// The printer-control targets run on a fast clock, as their fuzz programs do.
TEST(FuzzReplay, LumoWalkCorpus) {
    lumo::test::UseTimeScale(1000);
    EXPECT_GT(Replay("lumowalk", &lumo::fuzz::FuzzLumoWalk), 10u);
}

TEST(FuzzReplay, LumoAnswerCorpus) {
    lumo::test::UseTimeScale(1000);
    EXPECT_GT(Replay("lumoanswer", &lumo::fuzz::FuzzLumoAnswer), 10u);
}
