// The machine's hosts file, C:\Windows\System32\drivers\etc\hosts: lines of an IPv4
// address and one or more names, '#' beginning a comment. A comment may hold
// "delay=MILLISECONDS": each lookup of that line's names then takes that long (machine
// time), as a slow name service would.
#pragma once

#include "winhost/types.h"

#include <optional>
#include <string>
#include <string_view>

namespace winhost::host {

class HostsFile {
public:
    struct Entry {
        ULONG address = 0; // host order
        DWORD delay = 0;   // machine milliseconds
    };

    // The first line that names the host (without regard to case), read from the file now.
    static std::optional<Entry> Find(const std::string& name);
    // The entry of one line if it names the host.
    static std::optional<Entry> Match(std::string_view line, std::string_view name);
};

} // namespace winhost::host
