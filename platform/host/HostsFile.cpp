#include "host/HostsFile.h"

#include "winhost/hosted.h"
#include "winhost/text.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace winhost::host {
namespace {

constexpr char kBlanks[] = " \t\r\n";

std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    size_t pos = 0;
    while ((pos = text.find_first_not_of(kBlanks, pos)) != std::string_view::npos) {
        size_t end = text.find_first_of(kBlanks, pos);
        if (end == std::string_view::npos)
            end = text.size();
        words.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return words;
}

DWORD DelayOf(std::string_view comment) {
    for (std::string_view word : Words(comment)) {
        constexpr std::string_view kKey = "delay=";
        if (word.substr(0, kKey.size()) != kKey)
            continue;
        std::string digits(word.substr(kKey.size()));
        char* end = nullptr;
        unsigned long value = std::strtoul(digits.c_str(), &end, 10);
        if (end != digits.c_str() && *end == '\0')
            return value > 0xFFFFFFFEul ? 0xFFFFFFFEu : static_cast<DWORD>(value);
    }
    return 0;
}

} // namespace

std::optional<HostsFile::Entry> HostsFile::Match(std::string_view line, std::string_view name) {
    size_t hash = line.find('#');
    std::string_view body = line.substr(0, hash);
    std::vector<std::string_view> words = Words(body);
    if (words.size() < 2)
        return std::nullopt;
    in_addr address{};
    if (inet_pton(AF_INET, std::string(words[0]).c_str(), &address) != 1)
        return std::nullopt; // IPv6 lines and anything else are not ours
    for (size_t i = 1; i < words.size(); ++i) {
        if (!AnsiEqualNoCase(words[i], name))
            continue;
        Entry entry;
        entry.address = ntohl(address.s_addr);
        if (hash != std::string_view::npos)
            entry.delay = DelayOf(line.substr(hash + 1));
        return entry;
    }
    return std::nullopt;
}

std::optional<HostsFile::Entry> HostsFile::Find(const std::string& name) {
    std::optional<std::string> path =
        hosted::ToHostPath("C:\\Windows\\System32\\drivers\\etc\\hosts");
    if (!path || name.empty())
        return std::nullopt;
    std::ifstream in(*path);
    std::string line;
    while (std::getline(in, line))
        if (std::optional<Entry> entry = Match(line, name))
            return entry;
    return std::nullopt;
}

} // namespace winhost::host
