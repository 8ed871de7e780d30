// Small pieces of reading the platform's own texts: machine.conf, profiles (.ini files),
// .reg files and GUIDs.
#pragma once

#include <string>

namespace winhost::host {

// The text without blanks, tabs and line breaks at either end.
std::string Trim(const std::string& text);

// The value of a hex digit (either case); -1 for any other character.
int HexDigit(char c);

} // namespace winhost::host
