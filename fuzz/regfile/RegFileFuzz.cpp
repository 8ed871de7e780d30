#include "regfile/RegFileFuzz.h"

#include "host/registry/HiveJournal.h"
#include "host/registry/RegFileParser.h"
#include "host/registry/RegFileWriter.h"

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace winhost::host::reg;

namespace lumo::fuzz {
namespace {

[[noreturn]] void Broken(const char* what, const std::string& detail = "") {
    std::fprintf(stderr, "regfile fuzz: %s %s\n", what, detail.c_str());
    std::abort();
}

bool SameTree(const RegNode& a, const RegNode& b) {
    if (a.Name() != b.Name() || a.Values().size() != b.Values().size() ||
        a.SubKeys().size() != b.SubKeys().size())
        return false;
    for (size_t i = 0; i < a.Values().size(); ++i) {
        const RegValue& x = a.Values()[i];
        const RegValue& y = b.Values()[i];
        if (x.name != y.name || x.type != y.type || x.data != y.data)
            return false;
    }
    for (auto ia = a.SubKeys().begin(), ib = b.SubKeys().begin(); ia != a.SubKeys().end();
         ++ia, ++ib)
        if (!SameTree(*ia->second, *ib->second))
            return false;
    return true;
}

bool ParseInto(const std::string& text, RegNode* trees) {
    RegFileParser parser(text, {}, [&](const RegOp& op) {
        if (op.kind == RegOp::DeleteKey && op.path.empty())
            Broken("a root deletion got through");
        ApplyOp(trees[static_cast<int>(op.root)], op);
        return std::string();
    });
    RegParseError error;
    bool ok = parser.Parse(&error);
    if (!ok && error.message.empty())
        Broken("an error without a message");
    return ok;
}

} // namespace

void FuzzRegFile(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string text;
    bool utf16 = false;
    if (!DecodeRegText(bytes, &text, &utf16))
        return;

    // What the text says, written back as the hives would be, reads back the same.
    RegNode trees[kRootCount] = {RegNode(u""), RegNode(u""), RegNode(u""), RegNode(u""),
                                 RegNode(u"")};
    if (ParseInto(text, trees)) {
        for (int r = 0; r < kRootCount; ++r) {
            std::string compact = FormatCompact(static_cast<RegRoot>(r), trees[r]);
            RegNode again[kRootCount] = {RegNode(u""), RegNode(u""), RegNode(u""), RegNode(u""),
                                         RegNode(u"")};
            if (!ParseInto(compact, again))
                Broken("a written hive does not parse", compact.substr(0, 200));
            if (!SameTree(trees[r], again[r]))
                Broken("a written hive reads back otherwise", compact.substr(0, 200));
        }
    }

    // As a hive of the machine, whole and as a tail: only whole lines and committed
    // changes count, and what counts lies within the text.
    RegNode hive(u"");
    JournalScan scan;
    RegParseError error;
    if (ScanJournal(text, true, 1, RegRoot::LocalMachine, hive, &scan, &error) &&
        (scan.consumed > text.size() || scan.compactEnd > text.size()))
        Broken("the journal counted past the text");
    RegNode tail(u"");
    if (ScanJournal(text, false, 1, RegRoot::LocalMachine, tail, &scan, &error) &&
        (scan.consumed > text.size() || (scan.consumed > 0 && text[scan.consumed - 1] != '\n')))
        Broken("a tail counted a partial line");
}

} // namespace lumo::fuzz
