// The resource section of a module file, in the format of docs/resources.md: a directory
// of (type, id) entries and their bytes. The resource compiler builds it, the platform
// reads it from module files.
#pragma once

#include "winhost/types.h"

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace winhost::host {

// The name of the section in module files.
inline constexpr const char* kResourceSection = ".lumo.rsrc";

// Resource types, numbered as the platform numbers them.
inline constexpr DWORD kTypeBitmap = 2;
inline constexpr DWORD kTypeDialog = 5;
inline constexpr DWORD kTypeString = 6;
inline constexpr DWORD kTypeVersion = 16;

// The id of the version record.
inline constexpr DWORD kVersionId = 1;

class ResourceImage {
public:
    // Builds the section's bytes. Entries with the same type and id: the last one counts.
    static std::string Build(const std::map<std::pair<DWORD, DWORD>, std::string>& entries);

    // Reads the section's bytes; false when they are not a resource section.
    bool Parse(std::string_view bytes);

    // The bytes of a resource, or null.
    const std::string* Find(DWORD type, DWORD id) const;
    bool HasType(DWORD type) const;

private:
    std::map<std::pair<DWORD, DWORD>, std::string> myEntries;
};

// The version record (resource kTypeVersion, kVersionId): its length, the fixed part as
// the platform lays it out, the translation, and the version texts.
struct VersionRecord {
    DWORD fileVersionMS = 0, fileVersionLS = 0, productVersionMS = 0, productVersionLS = 0;
    DWORD fileType = 2; // a module
    WORD language = 0x0409, codePage = 1252;
    std::vector<std::pair<std::string, std::string>> texts; // name, value

    std::string Build() const;
};

// Offsets inside a version record.
inline constexpr size_t kVersionFixedOffset = 8;
inline constexpr size_t kVersionTranslationOffset = kVersionFixedOffset + 52;
inline constexpr size_t kVersionTextsOffset = kVersionTranslationOffset + 8; // after the count

} // namespace winhost::host
