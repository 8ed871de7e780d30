// Writes .reg text (UTF-8, one line feed a line) as the platform's registry editor lays
// it out: [key] sections, "name"=value lines, hex data wrapped into continuation lines.
#pragma once

#include "host/registry/RegFormat.h"

#include <string>

namespace winhost::host::reg {

class RegFileWriter {
public:
    explicit RegFileWriter(std::string* out) : myOut(out) {}

    void Header();
    // A change: a section line when it needs one, then its value line.
    void Op(const RegOp& op) { Op(op, op.root); }
    // The same, in the given root.
    void Op(const RegOp& op, RegRoot root);
    // A key with its whole tree, one section per key, each followed by a blank line.
    // The root itself gets a section only when it has values.
    void Tree(RegRoot root, const RegNode& key, const RegKeyPath& path);

private:
    // The tree of a key whose section text (without its closing bracket) is text, which it
    // extends and gives back as it was; below: the key is not the root.
    void TreeAt(const RegNode& key, bool below, std::string& text);
    void Section(RegRoot root, const RegKeyPath& path, bool deleted);
    void Value(const std::u16string& name, DWORD type, const std::vector<BYTE>& data);
    void Name(const std::u16string& name);
    void Hex(DWORD type, const std::vector<BYTE>& data, size_t column);

    std::string* myOut;
    bool myHaveSection = false;
    RegRoot mySectionRoot = RegRoot::LocalMachine;
    RegKeyPath mySectionPath;
};

// Whether string data can be written as a quoted string and read back the same.
bool IsPlainString(const std::vector<BYTE>& data);

// The text of a key path: "HKEY_LOCAL_MACHINE\A\B" in UTF-8.
std::string KeyPathText(RegRoot root, const RegKeyPath& path);

} // namespace winhost::host::reg
