#include "host/ShortNames.h"

#include "winhost/text.h"

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <set>
#include <vector>

namespace winhost::host {
namespace {

// Characters that an 8.3 name may hold besides letters and digits.
bool IsShortNameChar(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    static const char kSpecial[] = "!#$%&'()-@^_`{}~";
    for (const char* p = kSpecial; *p; ++p)
        if (c == static_cast<unsigned char>(*p))
            return true;
    return false;
}

// The part of a name as it goes into a short name: upper case, blanks and dots dropped,
// anything else that 8.3 cannot hold as "_".
std::string Usable(const std::string& part) {
    std::string out;
    for (unsigned char c : part) {
        if (c == ' ' || c == '.')
            continue;
        out += IsShortNameChar(c) ? AnsiUpper(static_cast<char>(c)) : '_';
    }
    return out;
}

unsigned Hash16(const std::string& ansiName) {
    uint32_t h = 2166136261u;
    for (char c : AnsiUpper(ansiName)) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return (h ^ (h >> 16)) & 0xFFFF;
}

struct Stem {
    std::string head; // prefix and hash: "PR5B1C"
    std::string ext;  // without the dot
};

Stem StemOf(const std::string& ansiName) {
    size_t dot = ansiName.rfind('.');
    std::string base = ansiName, ext;
    if (dot != std::string::npos && dot > 0) {
        base = ansiName.substr(0, dot);
        ext = Usable(ansiName.substr(dot + 1)).substr(0, 3);
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", Hash16(ansiName));
    return {Usable(base).substr(0, 2) + hex, ext};
}

std::string Compose(const Stem& stem, unsigned n) {
    std::string name = stem.head + "~" + std::to_string(n);
    if (!stem.ext.empty())
        name += "." + stem.ext;
    return name;
}

std::vector<std::string> ListFolder(const std::string& hostFolder) {
    std::vector<std::string> names;
    DIR* dir = opendir(hostFolder.empty() ? "/" : hostFolder.c_str());
    if (!dir)
        return names;
    while (dirent* e = readdir(dir)) {
        std::string n = e->d_name;
        if (n != "." && n != "..")
            names.push_back(n);
    }
    closedir(dir);
    return names;
}

} // namespace

bool IsShortName(const std::string& name) {
    if (name == "." || name == "..")
        return true;
    size_t dot = name.find('.');
    if (dot != std::string::npos && name.find('.', dot + 1) != std::string::npos)
        return false;
    size_t baseLength = dot == std::string::npos ? name.size() : dot;
    size_t extLength = dot == std::string::npos ? 0 : name.size() - dot - 1;
    if (baseLength < 1 || baseLength > 8 || extLength > 3)
        return false;
    if (dot != std::string::npos && extLength == 0)
        return false;
    for (unsigned char c : name)
        if (c != '.' && !IsShortNameChar(c))
            return false;
    return true;
}

std::map<std::string, std::string> ShortNamesIn(const std::string& hostFolder) {
    std::set<std::string> taken; // upper-case names already used in the folder
    struct Candidate {
        std::string entry, upper;
        Stem stem;
    };
    std::vector<Candidate> candidates;
    for (const std::string& entry : ListFolder(hostFolder)) {
        std::string ansi = Utf8ToAnsi(entry);
        if (IsShortName(ansi))
            taken.insert(AnsiUpper(ansi));
        else
            candidates.push_back({entry, AnsiUpper(ansi), StemOf(ansi)});
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.upper != b.upper ? a.upper < b.upper : a.entry < b.entry;
    });
    std::map<std::string, std::string> shortNames;
    for (const Candidate& c : candidates) {
        unsigned n = 1;
        while (taken.count(Compose(c.stem, n)))
            ++n;
        std::string name = Compose(c.stem, n);
        taken.insert(name);
        shortNames[c.entry] = name;
    }
    return shortNames;
}

std::string ShortNameOf(const std::string& hostFolder, const std::string& hostEntry) {
    std::string ansi = Utf8ToAnsi(hostEntry);
    if (IsShortName(ansi))
        return ansi;
    auto names = ShortNamesIn(hostFolder);
    auto it = names.find(hostEntry);
    return it == names.end() ? ansi : it->second;
}

std::string EntryForShortName(const std::string& hostFolder, const std::string& shortName) {
    // Only generated names hold a "~"; anything else needs no folder scan.
    if (shortName.find('~') == std::string::npos || !IsShortName(shortName))
        return "";
    for (const auto& [entry, name] : ShortNamesIn(hostFolder))
        if (AnsiEqualNoCase(name, shortName))
            return entry;
    return "";
}

} // namespace winhost::host
