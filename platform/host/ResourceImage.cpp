#include "host/ResourceImage.h"

#include "winhost/resource.h"

#include <cstring>

namespace winhost::host {
namespace {

constexpr char kMagic[8] = {'L', 'U', 'M', 'O', 'R', 'S', 'R', 'C'};
constexpr DWORD kFormatVersion = 1;
constexpr size_t kHeaderSize = 16;
constexpr size_t kEntrySize = 16;

void PutU32(std::string& out, DWORD v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void PutU16(std::string& out, WORD v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

DWORD GetU32(std::string_view in, size_t at) {
    DWORD v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(in[at + static_cast<size_t>(i)]);
    return v;
}

void Align4(std::string& out) {
    while (out.size() % 4)
        out += '\0';
}

} // namespace

std::string ResourceImage::Build(const std::map<std::pair<DWORD, DWORD>, std::string>& entries) {
    std::string out(kMagic, sizeof kMagic);
    PutU32(out, kFormatVersion);
    PutU32(out, static_cast<DWORD>(entries.size()));
    size_t offset = kHeaderSize + kEntrySize * entries.size();
    std::string data;
    for (const auto& [key, bytes] : entries) {
        PutU32(out, key.first);
        PutU32(out, key.second);
        PutU32(out, static_cast<DWORD>(offset + data.size()));
        PutU32(out, static_cast<DWORD>(bytes.size()));
        data += bytes;
        Align4(data);
    }
    return out + data;
}

bool ResourceImage::Parse(std::string_view bytes) {
    myEntries.clear();
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0 ||
        GetU32(bytes, 8) != kFormatVersion)
        return false;
    size_t count = GetU32(bytes, 12);
    if (count > (bytes.size() - kHeaderSize) / kEntrySize)
        return false;
    for (size_t i = 0; i < count; ++i) {
        size_t at = kHeaderSize + i * kEntrySize;
        DWORD type = GetU32(bytes, at), id = GetU32(bytes, at + 4);
        size_t offset = GetU32(bytes, at + 8), size = GetU32(bytes, at + 12);
        if (offset > bytes.size() || size > bytes.size() - offset) {
            myEntries.clear();
            return false;
        }
        myEntries[{type, id}] = std::string(bytes.substr(offset, size));
    }
    return true;
}

const std::string* ResourceImage::Find(DWORD type, DWORD id) const {
    auto it = myEntries.find({type, id});
    return it == myEntries.end() ? nullptr : &it->second;
}

bool ResourceImage::HasType(DWORD type) const {
    auto it = myEntries.lower_bound({type, 0});
    return it != myEntries.end() && it->first.first == type;
}

std::string VersionRecord::Build() const {
    // The record's length and a reserved word come first, then the fixed part on a
    // boundary of 8 bytes.
    std::string out;
    PutU32(out, 0);
    PutU32(out, 0);
    const DWORD fixed[13] = {VS_FFI_SIGNATURE,
                             VS_FFI_STRUCVERSION,
                             fileVersionMS,
                             fileVersionLS,
                             productVersionMS,
                             productVersionLS,
                             0x3F,
                             0,
                             VOS_NT_WINDOWS32,
                             fileType,
                             0,
                             0,
                             0};
    for (DWORD v : fixed)
        PutU32(out, v);
    PutU16(out, language);
    PutU16(out, codePage);
    PutU32(out, static_cast<DWORD>(texts.size()));
    for (const auto& [name, value] : texts) {
        PutU16(out, static_cast<WORD>(name.size() + 1));
        out += name + '\0';
        PutU16(out, static_cast<WORD>(value.size() + 1));
        out += value + '\0';
    }
    std::string length;
    PutU32(length, static_cast<DWORD>(out.size()));
    out.replace(0, 4, length);
    return out;
}

} // namespace winhost::host
