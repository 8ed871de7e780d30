#include "host/registry/RegFileWriter.h"

#include "winhost/text.h"

#include <cstdio>

namespace winhost::host::reg {

namespace {

void AppendEscaped(std::string& out, const std::u16string& text) {
    for (char c : WideToUtf8(text)) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
}

std::u16string Units(const std::vector<BYTE>& data) {
    std::u16string units(data.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    return units;
}

} // namespace

bool IsPlainString(const std::vector<BYTE>& data) {
    if (data.size() < 2 || data.size() % 2 != 0)
        return false;
    std::u16string units = Units(data);
    if (units.back() != 0)
        return false;
    units.pop_back();
    for (char16_t c : units)
        if (c == 0 || c == u'\r' || c == u'\n')
            return false;
    return true;
}

std::string KeyPathText(RegRoot root, const RegKeyPath& path) {
    std::string text = RootName(root);
    for (const std::u16string& name : path)
        text += "\\" + WideToUtf8(name);
    return text;
}

void RegFileWriter::Header() {
    *myOut += kHeader;
    *myOut += "\n\n";
}

void RegFileWriter::Section(RegRoot root, const RegKeyPath& path, bool deleted) {
    *myOut += deleted ? "[-" : "[";
    *myOut += KeyPathText(root, path);
    *myOut += "]\n";
    myHaveSection = !deleted;
    mySectionRoot = root;
    mySectionPath = path;
}

void RegFileWriter::Op(const RegOp& op) {
    switch (op.kind) {
    case RegOp::CreateKey:
    case RegOp::DeleteKey:
        Section(op.root, op.path, op.kind == RegOp::DeleteKey);
        return;
    case RegOp::SetValue:
    case RegOp::DeleteValue:
        if (!myHaveSection || mySectionRoot != op.root || mySectionPath != op.path)
            Section(op.root, op.path, false);
        if (op.kind == RegOp::SetValue) {
            Value(op.valueName, op.type, op.data);
        } else {
            Name(op.valueName);
            *myOut += "=-\n";
        }
        return;
    }
}

void RegFileWriter::Tree(RegRoot root, const RegNode& key, const RegKeyPath& path) {
    if (!path.empty() || !key.Values().empty()) {
        Section(root, path, false);
        for (const RegValue& v : key.Values())
            Value(v.name, v.type, v.data);
        *myOut += "\n";
    }
    RegKeyPath childPath = path;
    for (const auto& [folded, child] : key.SubKeys()) {
        childPath.push_back(child->Name());
        Tree(root, *child, childPath);
        childPath.pop_back();
    }
}

void RegFileWriter::Name(const std::u16string& name) {
    if (name.empty()) {
        *myOut += '@';
        return;
    }
    *myOut += '"';
    AppendEscaped(*myOut, name);
    *myOut += '"';
}

void RegFileWriter::Value(const std::u16string& name, DWORD type, const std::vector<BYTE>& data) {
    size_t lineStart = myOut->size();
    Name(name);
    *myOut += '=';
    if (type == 1 && IsPlainString(data)) {
        std::u16string text = Units(data);
        text.pop_back();
        *myOut += '"';
        AppendEscaped(*myOut, text);
        *myOut += "\"\n";
        return;
    }
    if (type == 4 && data.size() == 4) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x\n",
                      static_cast<unsigned>(data[0] | (data[1] << 8) | (data[2] << 16) |
                                            (static_cast<DWORD>(data[3]) << 24)));
        *myOut += buf;
        return;
    }
    Hex(type, data, myOut->size() - lineStart);
}

void RegFileWriter::Hex(DWORD type, const std::vector<BYTE>& data, size_t column) {
    char buf[32];
    if (type == 3)
        std::snprintf(buf, sizeof buf, "hex:");
    else
        std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(type));
    *myOut += buf;
    column += std::char_traits<char>::length(buf);
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < data.size(); ++i) {
        *myOut += kDigits[data[i] >> 4];
        *myOut += kDigits[data[i] & 15];
        column += 2;
        if (i + 1 < data.size()) {
            *myOut += ',';
            ++column;
            // The registry editor keeps lines under 80 columns.
            if (column > 76) {
                *myOut += "\\\n  ";
                column = 2;
            }
        }
    }
    *myOut += '\n';
}

} // namespace winhost::host::reg
