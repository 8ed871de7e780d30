#include "host/registry/RegFileParser.h"

#include "host/TextScan.h"
#include "winhost/text.h"

#include <strings.h>

namespace winhost::host::reg {

namespace {

std::string_view TrimLeft(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    return s.substr(i);
}

std::string_view TrimRight(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t'))
        --n;
    return s.substr(0, n);
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && strncasecmp(s.data(), prefix.data(), prefix.size()) == 0;
}

// A short, printable quote of text for an error message.
std::string Quote(std::string_view s) {
    std::string out;
    for (char c : s.substr(0, 24))
        out += (static_cast<unsigned char>(c) < 0x20) ? '?' : c;
    return "'" + out + (s.size() > 24 ? "...'" : "'");
}

} // namespace

bool IsUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra = (c >= 0xC2 && c <= 0xDF)   ? 1
                       : (c >= 0xE0 && c <= 0xEF) ? 2
                       : (c >= 0xF0 && c <= 0xF4) ? 3
                                                  : 0;
        if (extra == 0 || i + extra >= s.size())
            return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

RegFileParser::RegFileParser(std::string_view text, const Options& options, Sink sink)
    : myText(text), myLine(options.firstLine - 1), myWantHeader(options.header),
      myAllowRegedit4(options.allowRegedit4), mySink(std::move(sink)) {}

bool RegFileParser::Fail(std::string message) {
    myError.line = myLine;
    myError.message = std::move(message);
    return false;
}

bool RegFileParser::Emit() {
    std::string problem = mySink(myOp);
    return problem.empty() ? true : Fail(std::move(problem));
}

bool RegFileParser::NextLine(std::string_view* line) {
    if (myPos >= myText.size())
        return false;
    size_t end = myText.find('\n', myPos);
    if (end == std::string_view::npos)
        end = myText.size();
    *line = myText.substr(myPos, end - myPos);
    myPos = end + 1;
    ++myLine;
    if (!line->empty() && line->back() == '\r')
        line->remove_suffix(1);
    if (myAnsi) {
        // The previous line's view ends here: no caller holds it past the next read.
        myAnsiLine = AnsiToUtf8(*line);
        *line = myAnsiLine;
    }
    return true;
}

bool RegFileParser::Parse(RegParseError* error) {
    bool ok = myWantHeader ? ParseHeader() : true;
    std::string_view line;
    while (ok && NextLine(&line))
        ok = ParseLine(line);
    if (!ok && error)
        *error = myError;
    return ok;
}

bool RegFileParser::ParseHeader() {
    std::string_view line;
    if (!NextLine(&line)) {
        ++myLine;
        return Fail("empty file: not a registry file");
    }
    if (myAllowRegedit4 && TrimRight(line) == kRegedit4Header) {
        myAnsi = true;
        return true;
    }
    if (TrimRight(line) != kHeader)
        return Fail(std::string("not a registry file: the first line must be \"") + kHeader +
                    (myAllowRegedit4 ? std::string("\" or \"") + kRegedit4Header : "") + "\"");
    return true;
}

bool RegFileParser::ParseLine(std::string_view raw) {
    if (raw.size() > kMaxLineLength)
        return Fail("line longer than " + std::to_string(kMaxLineLength) + " bytes");
    if (!IsUtf8(raw))
        return Fail("text that is not UTF-8");
    std::string_view line = TrimRight(TrimLeft(raw));
    if (line.empty() || line[0] == ';')
        return true;
    if (line[0] == '[')
        return ParseSection(line);
    if (line[0] == '"' || line[0] == '@')
        return ParseValueLine(line);
    return Fail("unexpected text " + Quote(line));
}

bool RegFileParser::ToName(std::string_view utf8, size_t maxLength, const char* what,
                           std::u16string* name) {
    *name = Utf8ToWide(utf8);
    if (name->size() > maxLength)
        return Fail(std::string(what) + " longer than " + std::to_string(maxLength) +
                    " characters");
    return true;
}

bool RegFileParser::ParseSection(std::string_view line) {
    size_t close = line.rfind(']');
    if (close == std::string_view::npos)
        return Fail("key name without its closing ]");
    std::string_view inner = line.substr(1, close - 1);
    if (!TrimLeft(line.substr(close + 1)).empty())
        return Fail("text after the key name's ]");
    bool deleted = !inner.empty() && inner[0] == '-';
    if (deleted)
        inner.remove_prefix(1);
    size_t slash = inner.find('\\');
    std::string_view rootName = inner.substr(0, slash);
    std::optional<RegRoot> root = RootByName(rootName, false);
    if (!root)
        return Fail("key outside the registry roots: " + Quote(inner));
    myOp = RegOp{};
    myOp.kind = deleted ? RegOp::DeleteKey : RegOp::CreateKey;
    myOp.root = *root;
    myOp.line = myLine;
    std::string_view rest = slash == std::string_view::npos ? "" : inner.substr(slash + 1);
    while (!rest.empty()) {
        size_t next = rest.find('\\');
        std::string_view part = rest.substr(0, next);
        rest = next == std::string_view::npos ? "" : rest.substr(next + 1);
        if (part.empty())
            continue;
        std::u16string name;
        if (!ToName(part, kMaxKeyNameLength, "key name", &name))
            return false;
        myOp.path.push_back(std::move(name));
        if (myOp.path.size() > kMaxKeyDepth)
            return Fail("key path deeper than " + std::to_string(kMaxKeyDepth) + " keys");
    }
    if (deleted && myOp.path.empty())
        return Fail("a root key cannot be deleted");
    myInSection = true;
    mySectionDeleted = deleted;
    return Emit();
}

bool RegFileParser::ParseQuoted(std::string_view* rest, std::string* utf8) {
    // *rest begins after the opening quote.
    utf8->clear();
    std::string_view s = *rest;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            *rest = s.substr(i + 1);
            return true;
        }
        if (c == '\\') {
            if (i + 1 >= s.size())
                break;
            char e = s[++i];
            if (e != '\\' && e != '"')
                return Fail(std::string("bad escape \\") +
                            (static_cast<unsigned char>(e) < 0x20 ? '?' : e) +
                            " in a string (only \\\\ and \\\" are known)");
            utf8->push_back(e);
            continue;
        }
        utf8->push_back(c);
    }
    return Fail("string without its closing quote");
}

bool RegFileParser::ParseValueLine(std::string_view line) {
    if (!myInSection)
        return Fail("value outside a key");
    if (mySectionDeleted)
        return Fail("value in a deleted key");
    myOp.valueName.clear();
    myOp.data.clear();
    myOp.type = 0;
    myOp.line = myLine;
    std::string_view rest;
    if (line[0] == '@') {
        rest = line.substr(1);
    } else {
        rest = line.substr(1);
        std::string name;
        if (!ParseQuoted(&rest, &name))
            return false;
        if (name.empty())
            return Fail("empty value name (the default value is written @)");
        if (!ToName(name, kMaxValueNameLength, "value name", &myOp.valueName))
            return false;
    }
    rest = TrimLeft(rest);
    if (rest.empty() || rest[0] != '=')
        return Fail("value without =");
    return ParseData(TrimLeft(rest.substr(1)));
}

bool RegFileParser::ParseData(std::string_view rest) {
    if (rest.empty())
        return Fail("value without data");
    if (rest[0] == '"') {
        rest.remove_prefix(1);
        std::string text;
        if (!ParseQuoted(&rest, &text))
            return false;
        if (!TrimLeft(rest).empty())
            return Fail("text after a string " + Quote(TrimLeft(rest)));
        myOp.kind = RegOp::SetValue;
        myOp.type = 1; // REG_SZ
        myOp.data = StringData(Utf8ToWide(text));
        if (myOp.data.size() > kMaxValueData)
            return Fail("value data longer than " + std::to_string(kMaxValueData) + " bytes");
        return Emit();
    }
    if (rest == "-") {
        myOp.kind = RegOp::DeleteValue;
        return Emit();
    }
    if (StartsWithNoCase(rest, "dword:"))
        return ParseDword(rest.substr(6));
    if (StartsWithNoCase(rest, "hex:")) {
        myOp.type = 3; // REG_BINARY
        return ParseHex(rest.substr(4));
    }
    if (StartsWithNoCase(rest, "hex(")) {
        size_t close = rest.find(')');
        std::string_view digits = rest.substr(4, close == std::string_view::npos ? 0 : close - 4);
        if (close == std::string_view::npos || close + 1 >= rest.size() || rest[close + 1] != ':' ||
            digits.empty() || digits.size() > 8)
            return Fail(
                "bad value type " +
                Quote(rest.substr(0, close == std::string_view::npos ? rest.size() : close + 2)));
        DWORD type = 0;
        for (char c : digits) {
            int d = HexDigit(c);
            if (d < 0)
                return Fail("bad value type " + Quote(rest.substr(0, close + 2)));
            type = (type << 4) | static_cast<DWORD>(d);
        }
        myOp.type = type;
        return ParseHex(rest.substr(close + 2));
    }
    size_t colon = rest.find(':');
    return Fail("unknown value type " +
                Quote(rest.substr(0, colon == std::string_view::npos ? rest.size() : colon)));
}

bool RegFileParser::ParseDword(std::string_view digits) {
    digits = TrimRight(digits);
    if (digits.empty() || digits.size() > 8)
        return Fail("bad dword " + Quote(digits) + " (1 to 8 hexadecimal digits)");
    DWORD value = 0;
    for (char c : digits) {
        int d = HexDigit(c);
        if (d < 0)
            return Fail("bad dword " + Quote(digits) + " (1 to 8 hexadecimal digits)");
        value = (value << 4) | static_cast<DWORD>(d);
    }
    myOp.kind = RegOp::SetValue;
    myOp.type = 4; // REG_DWORD
    myOp.data = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                 static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
    return Emit();
}

bool RegFileParser::ParseHex(std::string_view rest) {
    myOp.kind = RegOp::SetValue;
    myOp.data.clear();
    bool wantByte = true; // a byte may come next (at the start or after a comma)
    for (;;) {
        rest = TrimLeft(rest);
        if (rest.empty())
            break;
        char c = rest[0];
        if (c == '\\') {
            if (!TrimLeft(rest.substr(1)).empty())
                return Fail("text after a line continuation");
            std::string_view next;
            if (!NextLine(&next))
                return Fail("the file ends inside a value (truncated?)");
            if (next.size() > kMaxLineLength)
                return Fail("line longer than " + std::to_string(kMaxLineLength) + " bytes");
            rest = TrimRight(next);
            continue;
        }
        if (c == ',') {
            if (wantByte)
                return Fail("bad hex data: a comma without a byte");
            wantByte = true;
            rest.remove_prefix(1);
            continue;
        }
        int hi = HexDigit(c);
        if (hi < 0 || !wantByte)
            return Fail("bad hex data at " + Quote(rest));
        int value = hi;
        rest.remove_prefix(1);
        if (!rest.empty() && HexDigit(rest[0]) >= 0) {
            value = value * 16 + HexDigit(rest[0]);
            rest.remove_prefix(1);
        }
        if (myOp.data.size() >= kMaxValueData)
            return Fail("value data longer than " + std::to_string(kMaxValueData) + " bytes");
        myOp.data.push_back(static_cast<BYTE>(value));
        wantByte = false;
    }
    if (myAnsi)
        WidenAnsiStringData();
    if (myOp.data.size() > kMaxValueData)
        return Fail("value data longer than " + std::to_string(kMaxValueData) + " bytes");
    return Emit();
}

void RegFileParser::WidenAnsiStringData() {
    constexpr DWORD kSz = 1, kExpandSz = 2, kMultiSz = 7;
    if (myOp.type != kSz && myOp.type != kExpandSz && myOp.type != kMultiSz)
        return;
    std::u16string wide = AnsiToWide(
        std::string_view(reinterpret_cast<const char*>(myOp.data.data()), myOp.data.size()));
    myOp.data.clear();
    for (char16_t c : wide) {
        myOp.data.push_back(static_cast<BYTE>(c & 0xFF));
        myOp.data.push_back(static_cast<BYTE>(c >> 8));
    }
}

} // namespace winhost::host::reg
