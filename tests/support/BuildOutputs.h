// Where a test finds the outputs of the build (modules, programs).
#pragma once

#include <string>

namespace lumo::test {

// The host folder of the build's outputs: $LUMO_TEST_BUILD/out (./lumo test sets it to
// the build folder), else the folder of this test program (which is build/out).
std::string BuildOutFolder();

// The host path of one output: BuildOutFolder() + "/" + name.
std::string BuildOutput(const std::string& name);

} // namespace lumo::test
