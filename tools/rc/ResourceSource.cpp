#include "ResourceSource.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace lumo::rc {
namespace {

std::string Where(const std::string& fileName, int line) {
    return fileName + ":" + std::to_string(line) + ": ";
}

// Reads a quoted text at pos (on the opening quote); pos ends after the closing quote.
bool ReadQuoted(const std::string& line, size_t& pos, std::string* out, std::string* what) {
    ++pos;
    while (pos < line.size() && line[pos] != '"') {
        char c = line[pos++];
        if (c != '\\') {
            *out += c;
            continue;
        }
        if (pos >= line.size()) {
            *what = "a text ends in a lone backslash";
            return false;
        }
        char e = line[pos++];
        switch (e) {
        case 'n':
            *out += '\n';
            break;
        case 'r':
            *out += '\r';
            break;
        case 't':
            *out += '\t';
            break;
        case '\\':
            *out += '\\';
            break;
        case '"':
            *out += '"';
            break;
        case 'x': {
            size_t start = pos;
            while (pos < line.size() && pos - start < 2 &&
                   std::isxdigit(static_cast<unsigned char>(line[pos])))
                ++pos;
            if (pos == start) {
                *what = "\\x needs hex digits";
                return false;
            }
            *out += static_cast<char>(
                std::strtoul(line.substr(start, pos - start).c_str(), nullptr, 16));
            break;
        }
        default:
            *what = std::string("unknown escape \\") + e;
            return false;
        }
    }
    if (pos >= line.size()) {
        *what = "a text has no closing quote";
        return false;
    }
    ++pos;
    return true;
}

size_t SkipBlanks(const std::string& line, size_t pos) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\r'))
        ++pos;
    return pos;
}

// The Windows-1252 bytes 0x80-0x9F and the characters they stand for.
struct Special {
    uint32_t codePoint;
    unsigned char byte;
};
constexpr Special kSpecials[] = {
    {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
    {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
    {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
    {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
    {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F},
};

} // namespace

bool Utf8To1252(const std::string& utf8, std::string* out) {
    out->clear();
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        uint32_t cp = 0;
        size_t length = c < 0x80         ? 1
                        : (c >> 5) == 6  ? 2
                        : (c >> 4) == 14 ? 3
                        : (c >> 3) == 30 ? 4
                                         : 0;
        if (length == 0 || i + length > utf8.size())
            return false;
        cp = length == 1 ? c : c & (0xFF >> (length + 1));
        for (size_t k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        i += length;
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            *out += static_cast<char>(cp);
            continue;
        }
        bool found = false;
        for (const Special& s : kSpecials)
            if (s.codePoint == cp) {
                *out += static_cast<char>(s.byte);
                found = true;
            }
        if (!found)
            return false;
    }
    return true;
}

bool ParseEntries(const std::string& source, const std::string& fileName,
                  std::vector<Entry>* entries, std::string* error) {
    std::istringstream in(source);
    std::string line;
    int number = 0;
    bool open = false; // whether the last entry may go on in the next line
    while (std::getline(in, line)) {
        ++number;
        size_t pos = SkipBlanks(line, 0);
        if (pos >= line.size() || line[pos] == '#') {
            open = false;
            continue;
        }
        std::string what;
        if (line[pos] == '"') {
            if (!open) {
                *error = Where(fileName, number) + "a text without a key";
                return false;
            }
        } else {
            size_t start = pos;
            while (pos < line.size() && !std::isspace(static_cast<unsigned char>(line[pos])))
                ++pos;
            entries->push_back({line.substr(start, pos - start), "", number});
            pos = SkipBlanks(line, pos);
            if (pos >= line.size() || line[pos] != '"') {
                *error = Where(fileName, number) + "the key needs a text in double quotes";
                return false;
            }
        }
        std::string text;
        while (pos < line.size() && line[pos] == '"') {
            if (!ReadQuoted(line, pos, &text, &what)) {
                *error = Where(fileName, number) + what;
                return false;
            }
            pos = SkipBlanks(line, pos);
        }
        if (pos < line.size() && line[pos] != '#') {
            *error = Where(fileName, number) + "text after the closing quote";
            return false;
        }
        std::string ansi;
        if (!Utf8To1252(text, &ansi)) {
            *error = Where(fileName, number) + "a character that code page 1252 does not hold";
            return false;
        }
        entries->back().text += ansi;
        open = true;
    }
    return true;
}

bool AddStrings(const std::vector<Entry>& entries, const std::string& fileName,
                std::map<uint32_t, std::string>* table, std::string* error) {
    std::map<uint32_t, int> seen;
    for (const Entry& e : entries) {
        char* end = nullptr;
        unsigned long id = std::strtoul(e.key.c_str(), &end, 10);
        if (e.key.empty() || *end || id > 0xFFFF) {
            *error =
                Where(fileName, e.line) + "string id '" + e.key + "' is not a number of 0 to 65535";
            return false;
        }
        auto [it, fresh] = seen.emplace(static_cast<uint32_t>(id), e.line);
        if (!fresh) {
            *error = Where(fileName, e.line) + "string " + e.key + " again (first at line " +
                     std::to_string(it->second) + ")";
            return false;
        }
        (*table)[static_cast<uint32_t>(id)] = e.text;
    }
    return true;
}

bool Substitute(const std::string& text, const std::map<std::string, std::string>& definitions,
                std::string* out, std::string* error) {
    out->clear();
    for (size_t pos = 0; pos < text.size();) {
        size_t open = text.find("${", pos);
        if (open == std::string::npos) {
            *out += text.substr(pos);
            break;
        }
        size_t close = text.find('}', open);
        if (close == std::string::npos) {
            *error = "unclosed ${ in '" + text + "'";
            return false;
        }
        std::string name = text.substr(open + 2, close - open - 2);
        auto it = definitions.find(name);
        if (it == definitions.end()) {
            *error = "${" + name + "} is not defined";
            return false;
        }
        *out += text.substr(pos, open - pos) + it->second;
        pos = close + 1;
    }
    return true;
}

bool ParseVersion(const std::string& text, uint16_t parts[4]) {
    std::istringstream in(text);
    std::string part;
    int n = 0;
    while (std::getline(in, part, '.')) {
        char* end = nullptr;
        unsigned long v = std::strtoul(part.c_str(), &end, 10);
        if (n == 4 || part.empty() || *end || v > 0xFFFF)
            return false;
        parts[n++] = static_cast<uint16_t>(v);
    }
    return n == 4;
}

} // namespace lumo::rc
