// Reads the text of a .reg file (UTF-8) into the changes it makes. Every fault of the
// text is an error with its line; nothing of a faulty text needs to be applied, since a
// caller that must be all-or-nothing collects the changes first.
//
// The older files of the platform's registry editor begin "REGEDIT4" and are 8-bit text
// in the machine's ANSI code page, their string data written as hex (hex(1), hex(2),
// hex(7)) too; read with allowRegedit4, such a text becomes the same changes as its
// newer form.
#pragma once

#include "host/registry/RegFormat.h"

#include <functional>
#include <string>
#include <string_view>

namespace winhost::host::reg {

struct RegParseError {
    unsigned line = 0;
    std::string message;
    std::string Text() const { return "line " + std::to_string(line) + ": " + message; }
};

class RegFileParser {
public:
    // Takes each change; a non-empty result is an error that stops the parse.
    using Sink = std::function<std::string(const RegOp&)>;

    struct Options {
        bool header = true;     // the text begins with the header line
        unsigned firstLine = 1; // the number of the text's first line
        // The text is a file's own bytes (not decoded from UTF-16): it may be headed
        // "REGEDIT4" and be 8-bit text of the machine's code page.
        bool allowRegedit4 = false;
    };

    RegFileParser(std::string_view text, const Options& options, Sink sink);

    // Parses the whole text, handing each change to the sink in order.
    bool Parse(RegParseError* error);

private:
    bool NextLine(std::string_view* line);
    bool ParseHeader();
    bool ParseLine(std::string_view line);
    bool ParseSection(std::string_view line);
    bool ParseValueLine(std::string_view line);
    bool ParseData(std::string_view rest);
    bool ParseQuoted(std::string_view* rest, std::string* utf8);
    bool ParseDword(std::string_view digits);
    bool ParseHex(std::string_view rest);
    void WidenAnsiStringData();
    bool ToName(std::string_view utf8, size_t maxLength, const char* what, std::u16string* name);
    bool Fail(std::string message);
    bool Emit();

    std::string_view myText;
    size_t myPos = 0;
    unsigned myLine; // number of the line last read
    bool myWantHeader;
    bool myAllowRegedit4;
    bool myAnsi = false;    // a "REGEDIT4" text: each line is made UTF-8 as it is read
    std::string myAnsiLine; // the line last read, made UTF-8
    Sink mySink;
    bool myInSection = false;
    bool mySectionDeleted = false;
    RegOp myOp;
    RegParseError myError;
};

// Whether bytes are well-formed UTF-8.
bool IsUtf8(std::string_view text);

} // namespace winhost::host::reg
