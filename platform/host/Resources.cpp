// Resources of module files: the version record and the string table.

#include "host/ElfSections.h"
#include "host/FileErrors.h"
#include "host/NoThrow.h"
#include "host/ResourceImage.h"
#include "winhost/errors.h"
#include "winhost/forksafe.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"
#include "winhost/module.h"
#include "winhost/resource.h"
#include "winhost/text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>

namespace winhost {
namespace {

// Parsed sections of recently read module files, kept while the file is unchanged.
struct CachedImage {
    dev_t device;
    ino_t inode;
    timespec modified;
    off_t size;
    DWORD error;
    std::shared_ptr<const host::ResourceImage> image;
};

ForkSafeMutex& theCacheLock = *new ForkSafeMutex; // never destroyed, as no state of the library
std::map<std::string, CachedImage>& Cache() {
    static auto* cache = new std::map<std::string, CachedImage>; // lives with the process
    return *cache;
}
[[maybe_unused]] const bool theMadeAtLoad = (Cache(), true); // see winhost/forksafe.h

bool Same(const CachedImage& c, const struct stat& st) {
    return c.device == st.st_dev && c.inode == st.st_ino && c.size == st.st_size &&
           c.modified.tv_sec == st.st_mtim.tv_sec && c.modified.tv_nsec == st.st_mtim.tv_nsec;
}

// The resources of a module file: ERROR_SUCCESS with the image, or the error.
DWORD ImageOf(const std::string& hostPath, std::shared_ptr<const host::ResourceImage>* out) {
    struct stat st {};
    if (stat(hostPath.c_str(), &st) != 0)
        return host::FileError(errno, hostPath);
    {
        std::lock_guard guard(theCacheLock);
        auto it = Cache().find(hostPath);
        if (it != Cache().end() && Same(it->second, st)) {
            *out = it->second.image;
            return it->second.error;
        }
    }
    std::string bytes;
    DWORD error = host::ReadElfSection(hostPath, host::kResourceSection, &bytes);
    auto image = std::make_shared<host::ResourceImage>();
    if (error == ERROR_SUCCESS && !image->Parse(bytes))
        error = ERROR_RESOURCE_DATA_NOT_FOUND;
    std::lock_guard guard(theCacheLock);
    if (Cache().size() >= 32)
        Cache().clear();
    Cache()[hostPath] = CachedImage{st.st_dev, st.st_ino, st.st_mtim, st.st_size, error, image};
    *out = image;
    return error;
}

// The version record of a file, or null with the last error set.
const std::string* VersionOf(LPCSTR fileName, std::shared_ptr<const host::ResourceImage>* keep) {
    auto hostPath = host::MapPath(fileName);
    if (!hostPath)
        return nullptr;
    DWORD error = ImageOf(*hostPath, keep);
    if (error != ERROR_SUCCESS) {
        SetLastError(error == ERROR_RESOURCE_DATA_NOT_FOUND ? ERROR_RESOURCE_TYPE_NOT_FOUND
                                                            : error);
        return nullptr;
    }
    const std::string* record = (*keep)->Find(host::kTypeVersion, host::kVersionId);
    if (!record)
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return record;
}

WORD GetU16(const BYTE* p) {
    return static_cast<WORD>(p[0] | (p[1] << 8));
}

DWORD GetU32(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) |
           (static_cast<DWORD>(p[2]) << 16) | (static_cast<DWORD>(p[3]) << 24);
}

// Finds a version text in a record; the record's own length bounds the search.
bool FindText(const BYTE* record, const std::string& language, const std::string& name,
              LPVOID* value, UINT* length) {
    DWORD size = GetU32(record);
    if (size < host::kVersionTextsOffset)
        return false;
    char own[16];
    std::snprintf(own, sizeof own, "%04X%04X", GetU16(record + host::kVersionTranslationOffset),
                  GetU16(record + host::kVersionTranslationOffset + 2));
    if (!AnsiEqualNoCase(language, own))
        return false;
    DWORD count = GetU32(record + host::kVersionTranslationOffset + 4);
    size_t at = host::kVersionTextsOffset;
    for (DWORD i = 0; i < count; ++i) {
        if (at + 2 > size)
            return false;
        WORD nameLength = GetU16(record + at);
        if (nameLength == 0 || at + 2 + nameLength + 2 > size)
            return false;
        const char* textName = reinterpret_cast<const char*>(record + at + 2);
        at += 2 + nameLength;
        WORD valueLength = GetU16(record + at);
        if (valueLength == 0 || at + 2 + valueLength > size)
            return false;
        if (AnsiEqualNoCase(std::string(textName, nameLength - 1), name)) {
            *value = const_cast<BYTE*>(record + at + 2);
            *length = valueLength;
            return true;
        }
        at += 2 + valueLength;
    }
    return false;
}

} // namespace

static DWORD GetFileVersionInfoSizeABody(LPCSTR fileName, LPDWORD handle) {
    if (handle)
        *handle = 0;
    std::shared_ptr<const host::ResourceImage> keep;
    const std::string* record = VersionOf(fileName, &keep);
    return record ? static_cast<DWORD>(record->size()) : 0;
}

static BOOL GetFileVersionInfoABody(LPCSTR fileName, DWORD handle, DWORD size, LPVOID data) {
    if (!data)
        return host::Fail(ERROR_INVALID_PARAMETER);
    std::shared_ptr<const host::ResourceImage> keep;
    const std::string* record = VersionOf(fileName, &keep);
    if (!record)
        return FALSE;
    std::memcpy(data, record->data(), std::min<size_t>(size, record->size()));
    if (size < record->size() && size >= 4) {
        // A cut record tells its readers so through its own length.
        DWORD cut = size;
        std::memcpy(data, &cut, 4);
    }
    return TRUE;
}

static BOOL VerQueryValueABody(LPCVOID block, LPCSTR subBlock, LPVOID* value, UINT* length) {
    if (!block || !subBlock || !value || !length)
        return host::Fail(ERROR_INVALID_PARAMETER);
    const auto* record = static_cast<const BYTE*>(block);
    std::string path = subBlock;
    if (path.empty() || path == "\\") {
        if (GetU32(record) < host::kVersionTranslationOffset)
            return host::Fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
        *value = const_cast<BYTE*>(record + host::kVersionFixedOffset);
        *length = sizeof(VS_FIXEDFILEINFO);
        return TRUE;
    }
    if (AnsiEqualNoCase(path, "\\VarFileInfo\\Translation")) {
        if (GetU32(record) < host::kVersionTextsOffset)
            return host::Fail(ERROR_RESOURCE_TYPE_NOT_FOUND);
        *value = const_cast<BYTE*>(record + host::kVersionTranslationOffset);
        *length = 4;
        return TRUE;
    }
    const std::string prefix = "\\StringFileInfo\\";
    if (path.size() > prefix.size() && AnsiEqualNoCase(path.substr(0, prefix.size()), prefix)) {
        std::string rest = path.substr(prefix.size());
        size_t cut = rest.find('\\');
        if (cut != std::string::npos &&
            FindText(record, rest.substr(0, cut), rest.substr(cut + 1), value, length))
            return TRUE;
    }
    *value = nullptr;
    *length = 0;
    return host::Fail(ERROR_RESOURCE_NAME_NOT_FOUND);
}

static int LoadStringABody(HINSTANCE module, UINT id, LPSTR buffer, int bufferMax) {
    if (!buffer || bufferMax <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    buffer[0] = 0;
    char path[4096];
    DWORD n = GetModuleFileNameA(module, path, sizeof path);
    if (n == 0 || n >= sizeof path) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return 0;
    }
    auto hostPath = hosted::ToHostPath(path);
    std::shared_ptr<const host::ResourceImage> image;
    DWORD error = hostPath ? ImageOf(*hostPath, &image) : ERROR_RESOURCE_DATA_NOT_FOUND;
    if (error != ERROR_SUCCESS) {
        SetLastError(error == ERROR_RESOURCE_DATA_NOT_FOUND ? ERROR_RESOURCE_TYPE_NOT_FOUND
                                                            : error);
        return 0;
    }
    const std::string* text = image->Find(host::kTypeString, id);
    if (!text) {
        SetLastError(image->HasType(host::kTypeString) ? ERROR_RESOURCE_NAME_NOT_FOUND
                                                       : ERROR_RESOURCE_TYPE_NOT_FOUND);
        return 0;
    }
    size_t count = std::min<size_t>(text->size(), static_cast<size_t>(bufferMax) - 1);
    std::memcpy(buffer, text->data(), count);
    buffer[count] = 0;
    return static_cast<int>(count);
}

// The calls themselves: a failed allocation becomes ERROR_NOT_ENOUGH_MEMORY.

DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle) {
    return host::OrOutOfMemory<DWORD>(
        0, [&] { return GetFileVersionInfoSizeABody(fileName, handle); });
}

BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD size, LPVOID data) {
    return host::OrOutOfMemory<BOOL>(
        FALSE, [&] { return GetFileVersionInfoABody(fileName, handle, size, data); });
}

BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* value, UINT* length) {
    return host::OrOutOfMemory<BOOL>(
        FALSE, [&] { return VerQueryValueABody(block, subBlock, value, length); });
}

int LoadStringA(HINSTANCE module, UINT id, LPSTR buffer, int bufferMax) {
    return host::OrOutOfMemory<int>(0,
                                    [&] { return LoadStringABody(module, id, buffer, bufferMax); });
}

} // namespace winhost
