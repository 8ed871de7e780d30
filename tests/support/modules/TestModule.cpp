// A small module for the module loader's tests, built twice (TESTMOD1.DLL, TESTMOD2.DLL)
// with different answers, so that a test can tell which file's code is running.
#include "winhost/lasterror.h"

#include <string>

namespace {
// A static with a destructor: the module must unload all the same.
std::string theName = "test module " + std::to_string(LUMO_TEST_ANSWER);
} // namespace

extern "C" __attribute__((visibility("default"))) int LumoTestAnswer() {
    SetLastError(static_cast<DWORD>(theName.size()));
    return LUMO_TEST_ANSWER;
}

extern "C" {
__attribute__((visibility("default"))) int LumoTestData = LUMO_TEST_ANSWER * 10;
}
