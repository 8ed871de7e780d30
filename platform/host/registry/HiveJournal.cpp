#include "host/registry/HiveJournal.h"

#include "host/registry/OpApplier.h"
#include "host/registry/RegFileWriter.h"

#include <charconv>

namespace winhost::host::reg {

namespace {

constexpr std::string_view kChange = ";@change ";
constexpr std::string_view kCommit = ";@commit ";

// The number of a marker line, or 0 when the line is no such marker.
unsigned MarkerNumber(std::string_view line, std::string_view marker) {
    if (line.substr(0, marker.size()) != marker)
        return 0;
    std::string_view digits = line.substr(marker.size());
    while (!digits.empty() && (digits.back() == '\r' || digits.back() == ' '))
        digits.remove_suffix(1);
    unsigned n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return 0;
    return n;
}

class Scanner {
public:
    Scanner(const RegFileParser::Sink& sink, RegParseError* error, bool allowRegedit4)
        : mySink(sink), myError(error), myAllowRegedit4(allowRegedit4) {}

    bool Apply(std::string_view text, bool header, unsigned firstLine) {
        RegFileParser::Options options;
        options.header = header;
        options.firstLine = firstLine;
        options.allowRegedit4 = myAllowRegedit4 && header;
        RegFileParser parser(text, options, mySink);
        return parser.Parse(myError);
    }

private:
    const RegFileParser::Sink& mySink;
    RegParseError* myError;
    bool myAllowRegedit4;
};

} // namespace

bool ScanJournal(std::string_view text, bool whole, unsigned firstLine, RegRoot root, RegNode& tree,
                 JournalScan* scan, RegParseError* error) {
    OpApplier applier(tree);
    RegFileParser::Sink apply = [root, &applier](const RegOp& op) {
        if (op.root != root)
            return std::string("key of ") + RootName(op.root) + " in the hive of " + RootName(root);
        applier.Apply(op);
        return std::string();
    };
    return ScanJournal(text, whole, firstLine, apply, scan, error);
}

bool ScanJournal(std::string_view text, bool whole, unsigned firstLine,
                 const RegFileParser::Sink& sink, JournalScan* scan, RegParseError* error,
                 bool allowRegedit4) {
    Scanner scanner(sink, error, allowRegedit4);
    *scan = JournalScan{};
    bool needHeader = whole;
    bool compactKnown = false;
    size_t pos = 0;
    unsigned line = firstLine - 1; // the number of the line last looked at
    size_t outsideStart = 0;       // text outside the changes not yet applied
    unsigned outsideLine = firstLine;
    bool inChange = false;
    unsigned changeNumber = 0;
    size_t bodyStart = 0;
    unsigned bodyLine = 0;

    auto applyOutside = [&](size_t end) {
        bool ok =
            scanner.Apply(text.substr(outsideStart, end - outsideStart), needHeader, outsideLine);
        needHeader = false;
        return ok;
    };

    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        bool complete = nl != std::string_view::npos;
        size_t next = complete ? nl + 1 : text.size();
        std::string_view lineText = text.substr(pos, (complete ? nl : text.size()) - pos);
        ++line;
        if (unsigned n = MarkerNumber(lineText, kChange); n != 0) {
            if (!inChange) {
                if (!applyOutside(pos))
                    return false;
                scan->consumed = pos;
                scan->lines = line - firstLine;
                if (!compactKnown) {
                    scan->compactEnd = pos;
                    compactKnown = true;
                }
            }
            // A change that opens inside another one: the other was torn off by a killed
            // writer whose remains nobody cut; it never counts.
            inChange = true;
            changeNumber = n;
            bodyStart = next;
            bodyLine = line + 1;
        } else if (unsigned c = MarkerNumber(lineText, kCommit);
                   c != 0 && inChange && c == changeNumber && complete) {
            if (!scanner.Apply(text.substr(bodyStart, pos - bodyStart), false, bodyLine))
                return false;
            inChange = false;
            scan->consumed = next;
            scan->lines = line - firstLine + 1;
            scan->lastChange = c;
            outsideStart = next;
            outsideLine = line + 1;
        }
        pos = next;
    }
    if (!compactKnown)
        scan->compactEnd = text.size();
    if (inChange) {
        scan->torn = true;
        return true;
    }
    size_t end = text.size();
    if (!whole) {
        // Only whole lines count while the file may still be growing.
        size_t lastNl = text.rfind('\n');
        end =
            (lastNl == std::string_view::npos || lastNl < outsideStart) ? outsideStart : lastNl + 1;
    }
    if (end > outsideStart || needHeader) {
        if (!applyOutside(end))
            return false;
        unsigned extra = 0;
        for (size_t i = outsideStart; i < end; ++i)
            extra += text[i] == '\n';
        if (end == text.size() && end > outsideStart && text[end - 1] != '\n')
            ++extra;
        scan->lines = (outsideLine - firstLine) + extra;
        scan->consumed = end;
    }
    return true;
}

std::string FormatChange(unsigned number, RegRoot root, const std::vector<RegOp>& ops) {
    std::string text;
    text.reserve(256);
    text += "\n;@change ";
    text += std::to_string(number);
    text += '\n';
    RegFileWriter writer(&text);
    for (const RegOp& op : ops)
        writer.Op(op, root);
    text += ";@commit " + std::to_string(number) + "\n";
    return text;
}

std::string FormatCompact(RegRoot root, const RegNode& tree) {
    std::string text;
    RegFileWriter writer(&text);
    writer.Header();
    writer.Tree(root, tree, {});
    return text;
}

} // namespace winhost::host::reg
