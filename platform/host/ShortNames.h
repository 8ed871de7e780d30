// Short (8.3) names of the hosted file system. The host keeps no short names, so they are
// derived from the long name alone: the same long name in the same folder always gets the
// same short name, however the folder changes around it. That keeps a short path written
// down today (in wininit.ini, on a command line) naming the same file tomorrow.
//
// A name that already fits 8.3 is its own short name. Any other name gets the first two
// usable characters of its base, four hex digits of a hash of the whole name, "~1" and up
// to three characters of its extension: "Program Files" -> "PR5B1C~1". When two names of
// one folder would share a short name, they take ~1, ~2 ... in the order of their
// upper-case names, skipping any short name that a real entry already has.
#pragma once

#include <map>
#include <string>

namespace winhost::host {

// Whether an 8-bit name fits 8.3 (base of 1-8 and extension of 0-3 usable characters).
bool IsShortName(const std::string& ansiName);

// The short names of a host folder's entries that need one: host entry name (UTF-8) ->
// short name (8-bit). Entries that fit 8.3 are not listed.
std::map<std::string, std::string> ShortNamesIn(const std::string& hostFolder);

// The short name of one entry of a host folder (the name itself when it fits 8.3).
std::string ShortNameOf(const std::string& hostFolder, const std::string& hostEntry);

// The host entry that a short name stands for, or empty when none does.
std::string EntryForShortName(const std::string& hostFolder, const std::string& ansiShortName);

} // namespace winhost::host
