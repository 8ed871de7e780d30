// The main of every test program: each process gets a fresh machine folder of its own,
// bound before any test touches the platform.
#include <gtest/gtest.h>

namespace lumo::test {
void SetUpTestMachine();
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    lumo::test::SetUpTestMachine();
    return RUN_ALL_TESTS();
}
