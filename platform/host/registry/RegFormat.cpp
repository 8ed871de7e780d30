#include "host/registry/RegFormat.h"

#include "winhost/text.h"

#include <strings.h>

namespace winhost::host::reg {

namespace {

struct RootNames {
    RegRoot root;
    const char* name;
    const char* shortName;
};

constexpr RootNames kRoots[kRootCount] = {
    {RegRoot::ClassesRoot, "HKEY_CLASSES_ROOT", "HKCR"},
    {RegRoot::CurrentUser, "HKEY_CURRENT_USER", "HKCU"},
    {RegRoot::LocalMachine, "HKEY_LOCAL_MACHINE", "HKLM"},
    {RegRoot::Users, "HKEY_USERS", "HKU"},
    {RegRoot::CurrentConfig, "HKEY_CURRENT_CONFIG", "HKCC"},
};

bool EqualAscii(std::string_view a, const char* b) {
    std::string_view bv(b);
    return a.size() == bv.size() && strncasecmp(a.data(), b, a.size()) == 0;
}

} // namespace

const char* RootName(RegRoot root) {
    return kRoots[static_cast<int>(root)].name;
}
const char* RootShortName(RegRoot root) {
    return kRoots[static_cast<int>(root)].shortName;
}

std::optional<RegRoot> RootByName(std::string_view name, bool allowShort) {
    for (const RootNames& r : kRoots)
        if (EqualAscii(name, r.name) || (allowShort && EqualAscii(name, r.shortName)))
            return r.root;
    return std::nullopt;
}

void ApplyOp(RegNode& root, const RegOp& op) {
    if (op.kind == RegOp::DeleteKey) {
        if (op.path.empty())
            return;
        RegKeyPath parentPath(op.path.begin(), op.path.end() - 1);
        RegNode* parent = &root;
        for (const std::u16string& name : parentPath) {
            std::shared_ptr<RegNode> next = parent->FindSubKey(name);
            if (!next)
                return;
            parent = next.get();
        }
        parent->RemoveSubKey(op.path.back());
        return;
    }
    RegNode* node = &root;
    std::shared_ptr<RegNode> hold;
    for (const std::u16string& name : op.path) {
        hold = node->AddSubKey(name);
        node = hold.get();
    }
    if (op.kind == RegOp::SetValue)
        node->SetValue(op.valueName, op.type, op.data);
    else if (op.kind == RegOp::DeleteValue)
        node->RemoveValue(op.valueName);
}

bool DecodeRegText(std::string_view bytes, std::string* utf8, bool* wasUtf16) {
    *wasUtf16 = false;
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        *wasUtf16 = true;
        bytes.remove_prefix(2);
        if (bytes.size() % 2 != 0)
            return false;
        std::u16string wide(bytes.size() / 2, u'\0');
        for (size_t i = 0; i < wide.size(); ++i)
            wide[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                            (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
        *utf8 = WideToUtf8(wide);
        return true;
    }
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    utf8->assign(bytes);
    return true;
}

std::vector<BYTE> StringData(std::u16string_view text) {
    std::vector<BYTE> data;
    data.reserve(text.size() * 2 + 2);
    for (char16_t c : text) {
        data.push_back(static_cast<BYTE>(c & 0xFF));
        data.push_back(static_cast<BYTE>(c >> 8));
    }
    data.push_back(0);
    data.push_back(0);
    return data;
}

} // namespace winhost::host::reg
