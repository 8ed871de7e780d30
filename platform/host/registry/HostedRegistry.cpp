// The registry services of the machine's tools: importing and exporting .reg text.

#include "host/registry/HiveJournal.h"
#include "host/registry/KeyHandles.h"
#include "host/registry/RegFileParser.h"
#include "host/registry/RegFileWriter.h"
#include "winhost/errors.h"
#include "winhost/hosted.h"
#include "winhost/text.h"

#include <new>

namespace winhost::hosted {

using namespace host::reg;

namespace {

constexpr const char* kNotFound =
    "The system was unable to find the specified registry key or value.";

std::string Denied(RegRoot root) {
    return std::string("Access is denied: changing ") + RootName(root) + " needs an administrator";
}

bool ImportText(std::string_view bytes, std::string* error) {
    std::string text;
    bool utf16 = false;
    if (!DecodeRegText(bytes, &text, &utf16)) {
        *error = "UTF-16 text of an odd number of bytes";
        return false;
    }
    // Read as the registry reads a hive, so that a hive's own file imports as it is: a
    // change that a writer killed half-way left unfinished at its end does not count.
    std::vector<RegOp> ops;
    JournalScan scan;
    RegParseError parseError;
    if (!ScanJournal(
            text, true, 1,
            [&](const RegOp& op) {
                ops.push_back(op);
                return std::string();
            },
            &scan, &parseError, !utf16)) {
        *error = parseError.Text();
        return false;
    }
    std::vector<RegOp> byRoot[kRootCount];
    for (RegOp& op : ops)
        byRoot[static_cast<int>(op.root)].push_back(std::move(op));
    // Every refusal comes before the first change.
    for (int r = 0; r < kRootCount; ++r)
        if (!byRoot[r].empty() && HiveOf(static_cast<RegRoot>(r)).AdminOnly() && !CallerIsAdmin()) {
            *error = Denied(static_cast<RegRoot>(r));
            return false;
        }
    for (int r = 0; r < kRootCount; ++r) {
        if (byRoot[r].empty())
            continue;
        Hive& hive = HiveOf(static_cast<RegRoot>(r));
        std::lock_guard guard(hive.Lock());
        LONG result = hive.Change(
            [&](const RegNode&, std::vector<RegOp>* out) -> LONG {
                *out = byRoot[r];
                return ERROR_SUCCESS;
            },
            CallerUser());
        if (result != ERROR_SUCCESS) {
            std::string problem = host::reg::LastProblem();
            *error = std::string(SystemMessage(static_cast<DWORD>(result)));
            while (!error->empty() && (error->back() == '\n' || error->back() == '\r'))
                error->pop_back();
            if (!problem.empty())
                *error += " (" + problem + ")";
            return false;
        }
    }
    return true;
}

bool ExportText(const std::string& keyPath, std::string* text, std::string* error) {
    size_t slash = keyPath.find('\\');
    std::optional<RegRoot> root = RootByName(keyPath.substr(0, slash), true);
    if (!root) {
        *error = "Invalid key name.";
        return false;
    }
    RegKeyPath path =
        SplitKeyPath(Utf8ToWide(slash == std::string::npos ? "" : keyPath.substr(slash + 1)));
    Hive& hive = HiveOf(*root);
    std::lock_guard guard(hive.Lock());
    if (LONG r = hive.Refresh(); r != ERROR_SUCCESS) {
        *error = host::reg::LastProblem();
        return false;
    }
    std::shared_ptr<RegNode> node = hive.Tree();
    RegKeyPath names;
    for (const std::u16string& name : path) {
        node = node->FindSubKey(name);
        if (!node) {
            *error = kNotFound;
            return false;
        }
        names.push_back(node->Name());
    }
    text->clear();
    RegFileWriter writer(text);
    writer.Header();
    writer.Tree(*root, *node, names);
    return true;
}

} // namespace

bool ImportRegistryText(std::string_view bytes, std::string* error) {
    try {
        return ImportText(bytes, error);
    } catch (const std::bad_alloc&) {
        *error = "Not enough storage is available to process this command.";
        return false;
    }
}

bool ExportRegistryText(const std::string& keyPath, std::string* text, std::string* error) {
    try {
        return ExportText(keyPath, text, error);
    } catch (const std::bad_alloc&) {
        *error = "Not enough storage is available to process this command.";
        return false;
    }
}

std::string RegistryProblem() {
    return host::reg::LastProblem();
}

} // namespace winhost::hosted
