// A hosted machine of the fuzz target's own in a temporary folder (removed at exit), with
// a fast clock, so that a wait the input brings about costs little.
#pragma once

namespace lumo::fuzz {

void UseFuzzMachine(const char* aTarget);

} // namespace lumo::fuzz
