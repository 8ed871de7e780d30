// How a hive file carries its changes. The file is a .reg file at all times: a compact
// part (the header and the tree as the registry editor would export it), followed by
// appended changes, each one .reg fragment between two comment lines:
//
//     ;@change 17
//     [HKEY_LOCAL_MACHINE\SOFTWARE\Velk]
//     "Port"=dword:00000001
//     ;@commit 17
//
// A fragment counts from its commit line on. One without it at the end of the file is
// the remains of a writer that was killed: readers leave it alone and the next writer
// cuts it off. Text outside the fragments (the compact part, or lines a person added)
// counts as it stands.
#pragma once

#include "host/registry/RegFileParser.h"

#include <string>
#include <string_view>
#include <vector>

namespace winhost::host::reg {

struct JournalScan {
    size_t consumed = 0;     // bytes of the text that count, from its start
    unsigned lines = 0;      // lines in them
    unsigned lastChange = 0; // number of the last committed change
    size_t compactEnd = 0;   // where the first change begins (the whole text if none)
    bool torn = false;       // an unfinished change follows what counts
};

// Hands each change of what counts of a hive text to the sink, in order. whole: the text
// is the whole file (it must begin with the header, and a last line without its line
// feed counts); otherwise the text continues a file from a line boundary, and only whole
// lines count.
// allowRegedit4: the text is a file's own 8-bit bytes, which may be an older file of the
// machine's code page (an import; never a hive of the machine).
bool ScanJournal(std::string_view text, bool whole, unsigned firstLine,
                 const RegFileParser::Sink& sink, JournalScan* scan, RegParseError* error,
                 bool allowRegedit4 = false);

// The same, applying the changes to the tree of a hive of root (a key of another root
// is an error).
bool ScanJournal(std::string_view text, bool whole, unsigned firstLine, RegRoot root, RegNode& tree,
                 JournalScan* scan, RegParseError* error);

// One change as it is appended: a blank line, the opening comment, the fragment, the
// commit comment.
std::string FormatChange(unsigned number, RegRoot root, const std::vector<RegOp>& ops);

// The whole compact file of a tree.
std::string FormatCompact(RegRoot root, const RegNode& tree);

} // namespace winhost::host::reg
