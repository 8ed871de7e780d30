// File mappings backed by shared memory: named ones in files of the machine's objects
// folder, unnamed ones in memory of the process.

#include "host/HandleTable.h"
#include "host/MachineObjects.h"
#include "host/MappingObject.h"
#include "host/NamedObjects.h"
#include "host/NoThrow.h"
#include "host/SharedFiles.h"
#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/forksafe.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"
#include "winhost/memory.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace winhost {
namespace {

using host::MappingObject;

constexpr uint64_t kGranularity = 65536;

// The views of this process, each keeping its mapping alive.
struct View {
    std::shared_ptr<MappingObject> mapping;
    size_t length;
};
struct Views {
    ForkSafeMutex lock;
    std::map<const void*, View> byAddress;
};
Views& TheViews() {
    static Views* views = new Views; // lives for the process
    return *views;
}
[[maybe_unused]] const bool theMadeAtLoad = (TheViews(), true); // see winhost/forksafe.h

bool Injected(const char* point, DWORD natural) {
    DWORD error = natural;
    if (!faults::Hit(point, &error))
        return false;
    SetLastError(error);
    return true;
}

// A new zero-filled backing file, in the folder where every user makes their own. Only
// those the protection lets in may open it: the administrators' objects are the
// administrators' files.
DWORD CreateBackingFile(host::MachineObjects& table, host::SharedEntry& entry, uint64_t size) {
    std::string problem;
    if (host::MakeFolder(table.MappingsFolder(), host::FolderKind::Shared,
                         hosted::Config().administrators, &problem) != 0)
        return ERROR_ACCESS_DENIED;
    for (int attempt = 0; attempt < 16; ++attempt) {
        entry.fileId = table.NewFileId();
        std::string path = table.MappingPath(entry.fileId);
        mode_t mode = entry.protection == host::ObjectProtection::Everyone ? 0666 : 0600;
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno == EEXIST) {
            // Left by a process that died before it was recorded, or put there by another
            // user (whose entry stays: the next number is tried).
            unlink(path.c_str());
            continue;
        }
        if (fd < 0)
            return ERROR_ACCESS_DENIED;
        fchmod(fd, mode);
        bool sized = ftruncate(fd, static_cast<off_t>(size)) == 0;
        close(fd);
        if (!sized) {
            unlink(path.c_str());
            return ERROR_DISK_FULL;
        }
        entry.mappingSize = size;
        return ERROR_SUCCESS;
    }
    return ERROR_ACCESS_DENIED;
}

// The backing file of an entry, only when it is the one its creator made: a plain file of
// theirs with one name and the whole size, never what a link there points to.
int OpenBackingFile(const host::MachineObjects& table, const host::SharedEntry& entry) {
    int fd = -1;
    std::string problem;
    if (host::OpenTrusted(table.MappingPath(entry.fileId), O_RDWR, host::kEveryonesFile, &fd,
                          &problem) != 0)
        return -1;
    struct stat status {};
    if (fstat(fd, &status) != 0 || status.st_uid != entry.creatorUid ||
        static_cast<uint64_t>(status.st_size) < entry.mappingSize) {
        close(fd);
        return -1;
    }
    return fd;
}

host::NamedRequest MappingRequest(LPCSTR name, LPSECURITY_ATTRIBUTES attributes, bool openOnly,
                                  uint64_t size) {
    host::NamedRequest request;
    request.kind = host::ObjectKind::Mapping;
    request.name = name;
    request.security = attributes;
    request.openOnly = openOnly;
    request.init = [size](host::SharedEntry& entry) {
        DWORD error = 0;
        host::MachineObjects* table = host::MachineObjects::Instance(&error);
        return table ? CreateBackingFile(*table, entry, size) : error;
    };
    // The file is opened while the table's lock holds the entry in place.
    request.make = [](host::SharedDomain&, host::SharedEntry& entry,
                      std::shared_ptr<void> hold) -> std::shared_ptr<host::KernelObject> {
        DWORD error = 0;
        host::MachineObjects* table = host::MachineObjects::Instance(&error);
        int fd = OpenBackingFile(*table, entry);
        if (fd < 0)
            return nullptr;
        return std::make_shared<MappingObject>(fd, entry.mappingSize, std::move(hold),
                                               table->IndexOf(&entry));
    };
    return request;
}

HANDLE NamedMapping(const host::NamedRequest& request) {
    bool existed = false;
    DWORD error = ERROR_SUCCESS;
    auto object = host::CreateOrOpenNamed(request, &existed, &error);
    if (!object) {
        SetLastError(error == ERROR_SUCCESS ? ERROR_ACCESS_DENIED : error);
        return nullptr;
    }
    HANDLE handle = host::NewHandle(std::move(object));
    if (handle)
        SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

HANDLE UnnamedMapping(uint64_t size) {
    int fd = memfd_create("lumo-mapping", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
        if (fd >= 0)
            close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HANDLE handle = host::NewHandle(std::make_shared<MappingObject>(fd, size, nullptr));
    if (handle)
        SetLastError(ERROR_SUCCESS);
    return handle;
}

} // namespace

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect,
                          DWORD maximumSizeHigh, DWORD maximumSizeLow, LPCSTR name) {
    return host::OrOutOfMemory<HANDLE>(nullptr, [&]() -> HANDLE {
        if (file != INVALID_HANDLE_VALUE) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return nullptr;
        }
        uint64_t size = (uint64_t{maximumSizeHigh} << 32) | maximumSizeLow;
        if (size == 0 || (protect & 0xFF) == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        if (Injected("mapping.create", ERROR_NOT_ENOUGH_MEMORY))
            return nullptr;
        if (!name || !*name)
            return UnnamedMapping(size);
        return NamedMapping(MappingRequest(name, attributes, false, size));
    });
}

HANDLE OpenFileMappingA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name) {
    return host::OrOutOfMemory<HANDLE>(nullptr, [&]() -> HANDLE {
        if (!name || !*name) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        HANDLE handle = NamedMapping(MappingRequest(name, nullptr, true, 0));
        if (handle)
            SetLastError(ERROR_SUCCESS);
        return handle;
    });
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD fileOffsetHigh, DWORD fileOffsetLow,
                     SIZE_T numberOfBytesToMap) {
    return host::OrOutOfMemory<LPVOID>(nullptr, [&]() -> LPVOID {
        auto object = host::FindObjectOf<MappingObject>(mapping);
        if (!object)
            return nullptr;
        uint64_t offset = (uint64_t{fileOffsetHigh} << 32) | fileOffsetLow;
        if (offset % kGranularity != 0) {
            SetLastError(ERROR_MAPPED_ALIGNMENT);
            return nullptr;
        }
        if (offset >= object->Size() || numberOfBytesToMap > object->Size() - offset) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        if (Injected("mapping.view", ERROR_NOT_ENOUGH_MEMORY))
            return nullptr;
        size_t length =
            numberOfBytesToMap ? numberOfBytesToMap : static_cast<size_t>(object->Size() - offset);
        bool write = (desiredAccess & (FILE_MAP_WRITE | FILE_MAP_COPY)) != 0 ||
                     desiredAccess == FILE_MAP_ALL_ACCESS;
        int prot = PROT_READ | (write ? PROT_WRITE : 0);
        int flags = (desiredAccess & FILE_MAP_COPY) && desiredAccess != FILE_MAP_ALL_ACCESS
                        ? MAP_PRIVATE
                        : MAP_SHARED;
        void* base =
            mmap(nullptr, length, prot, flags, object->Descriptor(), static_cast<off_t>(offset));
        if (base == MAP_FAILED) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        Views& views = TheViews();
        std::lock_guard guard(views.lock);
        try {
            views.byAddress.emplace(base, View{std::move(object), length});
        } catch (...) {
            munmap(base, length);
            throw;
        }
        return base;
    });
}

BOOL UnmapViewOfFile(LPCVOID baseAddress) {
    View view;
    {
        Views& views = TheViews();
        std::lock_guard guard(views.lock);
        auto it = views.byAddress.find(baseAddress);
        if (it == views.byAddress.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        view = std::move(it->second);
        views.byAddress.erase(it);
    }
    munmap(const_cast<void*>(baseAddress), view.length);
    return TRUE; // the mapping goes here, outside the lock, if the view was its last holder
}

} // namespace winhost
