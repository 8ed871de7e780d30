// What the .reg text format carries: the five roots, the changes a file makes, and the
// limits that keep a hostile file from taking the machine's memory.
#pragma once

#include "host/registry/RegNode.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winhost::host::reg {

enum class RegRoot { ClassesRoot, CurrentUser, LocalMachine, Users, CurrentConfig };
inline constexpr int kRootCount = 5;

const char* RootName(RegRoot root);      // "HKEY_LOCAL_MACHINE"
const char* RootShortName(RegRoot root); // "HKLM"
// A root by its full name, or also by its short name, without regard to case.
std::optional<RegRoot> RootByName(std::string_view name, bool allowShort);

inline constexpr const char* kHeader = "Windows Registry Editor Version 5.00";
// The header of the older, 8-bit files (text in the machine's ANSI code page).
inline constexpr const char* kRegedit4Header = "REGEDIT4";

// Limits of the format as this machine reads and writes it.
inline constexpr size_t kMaxKeyNameLength = 255;     // characters of one key name
inline constexpr size_t kMaxValueNameLength = 16383; // characters of a value name
inline constexpr size_t kMaxValueData = 1 << 20;     // bytes of one value's data
inline constexpr size_t kMaxLineLength = 4 << 20;    // bytes of one line of text
inline constexpr size_t kMaxKeyDepth = 512;          // key names in one path

// One change of a .reg text: a [key] or [-key] section, a value or a value's deletion.
struct RegOp {
    enum Kind { CreateKey, DeleteKey, SetValue, DeleteValue };
    Kind kind = CreateKey;
    RegRoot root = RegRoot::LocalMachine;
    RegKeyPath path;
    std::u16string valueName; // empty: the default value
    DWORD type = 0;
    std::vector<BYTE> data;
    unsigned line = 0; // where the text said it
};

// Applies a change to a hive's root key. A deleted root cannot happen: the parser
// refuses it.
void ApplyOp(RegNode& root, const RegOp& op);

// The bytes of a file decoded to UTF-8: UTF-16LE with its byte order mark, or UTF-8
// with or without one. False for UTF-16 of odd length.
bool DecodeRegText(std::string_view bytes, std::string* utf8, bool* wasUtf16);

// A UTF-16 string as the data of a string value: little-endian units and a zero.
std::vector<BYTE> StringData(std::u16string_view text);

} // namespace winhost::host::reg
