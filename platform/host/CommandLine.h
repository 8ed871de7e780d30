// The platform's command-line rules: how a program's command line splits into arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace winhost::host {

// Splits a command line as the platform's C runtime does for its programs:
// - arguments are separated by spaces and tabs outside double quotes;
// - the first argument (the program) ends at the first space or tab outside quotes; its
//   quotes are dropped and its backslashes are plain characters;
// - in the other arguments, 2n backslashes before a quote give n backslashes and the quote
//   opens or closes a quoted part; 2n+1 backslashes before a quote give n backslashes and
//   a quote character; backslashes before anything else are plain characters;
// - inside a quoted part, "" gives a quote character and the part goes on.
std::vector<std::string> SplitCommandLine(std::string_view line);

} // namespace winhost::host
