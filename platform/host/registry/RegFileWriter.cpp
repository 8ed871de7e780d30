#include "host/registry/RegFileWriter.h"

#include "winhost/text.h"

#include <cstdio>

namespace winhost::host::reg {

namespace {

constexpr char kDigits[] = "0123456789abcdef";

// Appends text in UTF-8, escaping what a quoted .reg string escapes when asked. Most
// names and texts are plain ASCII and take the short way.
void AppendUtf8Of(std::string& out, std::u16string_view text, bool escaped) {
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c >= 0x80) {
            for (char b : WideToUtf8(text.substr(i))) {
                if (escaped && (b == '\\' || b == '"'))
                    out += '\\';
                out += b;
            }
            return;
        }
        if (escaped && (c == u'\\' || c == u'"'))
            out += '\\';
        out += static_cast<char>(c);
    }
}

char16_t UnitAt(const std::vector<BYTE>& data, size_t i) {
    return static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
}

std::u16string Units(const std::vector<BYTE>& data, size_t count) {
    std::u16string units(count, u'\0');
    for (size_t i = 0; i < count; ++i)
        units[i] = UnitAt(data, i);
    return units;
}

void AppendHex32(std::string& out, DWORD value) {
    char text[8];
    for (int i = 7; i >= 0; --i, value >>= 4)
        text[i] = kDigits[value & 15];
    out.append(text, sizeof text);
}

} // namespace

bool IsPlainString(const std::vector<BYTE>& data) {
    if (data.size() < 2 || data.size() % 2 != 0)
        return false;
    size_t count = data.size() / 2;
    if (UnitAt(data, count - 1) != 0)
        return false;
    for (size_t i = 0; i + 1 < count; ++i) {
        char16_t c = UnitAt(data, i);
        if (c == 0 || c == u'\r' || c == u'\n')
            return false;
    }
    return true;
}

std::string KeyPathText(RegRoot root, const RegKeyPath& path) {
    std::string text = RootName(root);
    for (const std::u16string& name : path) {
        text += '\\';
        AppendUtf8Of(text, name, false);
    }
    return text;
}

void RegFileWriter::Header() {
    *myOut += kHeader;
    *myOut += "\n\n";
}

void RegFileWriter::Section(RegRoot root, const RegKeyPath& path, bool deleted) {
    *myOut += deleted ? "[-" : "[";
    *myOut += RootName(root);
    for (const std::u16string& name : path) {
        *myOut += '\\';
        AppendUtf8Of(*myOut, name, false);
    }
    *myOut += "]\n";
}

void RegFileWriter::Op(const RegOp& op, RegRoot root) {
    switch (op.kind) {
    case RegOp::CreateKey:
    case RegOp::DeleteKey:
        Section(root, op.path, op.kind == RegOp::DeleteKey);
        myHaveSection = op.kind == RegOp::CreateKey;
        mySectionRoot = root;
        mySectionPath = op.path;
        return;
    case RegOp::SetValue:
    case RegOp::DeleteValue:
        if (!myHaveSection || mySectionRoot != root || mySectionPath != op.path) {
            Section(root, op.path, false);
            myHaveSection = true;
            mySectionRoot = root;
            mySectionPath = op.path;
        }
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
    // The section text of the key at hand, grown and cut back as the walk goes down and
    // up, so that a key's section costs its own name only.
    std::string text = "[";
    text += RootName(root);
    for (const std::u16string& name : path) {
        text += '\\';
        AppendUtf8Of(text, name, false);
    }
    TreeAt(key, !path.empty(), text);
}

void RegFileWriter::TreeAt(const RegNode& key, bool below, std::string& text) {
    if (below || !key.Values().empty()) {
        *myOut += text;
        *myOut += "]\n";
        for (const RegValue& v : key.Values())
            Value(v.name, v.type, v.data);
        *myOut += "\n";
    }
    size_t length = text.size();
    for (const auto& [folded, child] : key.SubKeys()) {
        text += '\\';
        AppendUtf8Of(text, child->Name(), false);
        TreeAt(*child, true, text);
        text.resize(length);
    }
}

void RegFileWriter::Name(const std::u16string& name) {
    if (name.empty()) {
        *myOut += '@';
        return;
    }
    *myOut += '"';
    AppendUtf8Of(*myOut, name, true);
    *myOut += '"';
}

void RegFileWriter::Value(const std::u16string& name, DWORD type, const std::vector<BYTE>& data) {
    size_t lineStart = myOut->size();
    Name(name);
    *myOut += '=';
    if (type == 1 && IsPlainString(data)) {
        *myOut += '"';
        AppendUtf8Of(*myOut, Units(data, data.size() / 2 - 1), true);
        *myOut += "\"\n";
        return;
    }
    if (type == 4 && data.size() == 4) {
        *myOut += "dword:";
        AppendHex32(*myOut, static_cast<DWORD>(data[0] | (data[1] << 8) | (data[2] << 16) |
                                               (static_cast<DWORD>(data[3]) << 24)));
        *myOut += '\n';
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
