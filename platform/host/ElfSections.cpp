#include "host/ElfSections.h"

#include "host/FileErrors.h"
#include "winhost/errors.h"

#include <cerrno>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace winhost::host {
namespace {

// Reads size bytes at offset from a file or a buffer.
class Source {
public:
    explicit Source(int fd) : myFd(fd) {}
    explicit Source(const std::string& bytes) : myBytes(&bytes) {}

    bool Read(uint64_t offset, void* out, size_t size) const {
        if (myBytes) {
            if (offset > myBytes->size() || size > myBytes->size() - offset)
                return false;
            std::memcpy(out, myBytes->data() + offset, size);
            return true;
        }
        size_t done = 0;
        while (done < size) {
            ssize_t n = pread(myFd, static_cast<char*>(out) + done, size - done,
                              static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    uint64_t Size() const {
        if (myBytes)
            return myBytes->size();
        struct stat st {};
        return fstat(myFd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    }

private:
    int myFd = -1;
    const std::string* myBytes = nullptr;
};

bool ReadSectionHeader(const Source& src, const Elf64_Ehdr& header, uint64_t index,
                       Elf64_Shdr* out) {
    return src.Read(header.e_shoff + index * header.e_shentsize, out, sizeof *out);
}

DWORD FindSection(const Source& src, const std::string& name, std::string* bytes) {
    Elf64_Ehdr header{};
    if (!src.Read(0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shoff == 0)
        return ERROR_BAD_EXE_FORMAT;
    uint64_t fileSize = src.Size();
    // Many sections: the count and the names' index are kept in section 0.
    Elf64_Shdr first{};
    if (!ReadSectionHeader(src, header, 0, &first))
        return ERROR_BAD_EXE_FORMAT;
    uint64_t count = header.e_shnum ? header.e_shnum : first.sh_size;
    uint64_t namesIndex = header.e_shstrndx == SHN_XINDEX ? first.sh_link : header.e_shstrndx;
    if (count == 0 || namesIndex >= count || header.e_shoff > fileSize ||
        count > (fileSize - header.e_shoff) / sizeof(Elf64_Shdr))
        return ERROR_BAD_EXE_FORMAT;
    Elf64_Shdr namesHeader{};
    if (!ReadSectionHeader(src, header, namesIndex, &namesHeader) ||
        namesHeader.sh_offset > fileSize || namesHeader.sh_size > fileSize - namesHeader.sh_offset)
        return ERROR_BAD_EXE_FORMAT;
    std::string names(namesHeader.sh_size, '\0');
    if (!src.Read(namesHeader.sh_offset, names.data(), names.size()))
        return ERROR_BAD_EXE_FORMAT;
    for (uint64_t i = 1; i < count; ++i) {
        Elf64_Shdr section{};
        if (!ReadSectionHeader(src, header, i, &section))
            return ERROR_BAD_EXE_FORMAT;
        if (section.sh_name >= names.size())
            continue;
        const char* sectionName = names.data() + section.sh_name;
        size_t length = strnlen(sectionName, names.size() - section.sh_name);
        if (std::string_view(sectionName, length) != name)
            continue;
        if (section.sh_type == SHT_NOBITS || section.sh_offset > fileSize ||
            section.sh_size > fileSize - section.sh_offset)
            return ERROR_BAD_EXE_FORMAT;
        bytes->assign(section.sh_size, '\0');
        if (!src.Read(section.sh_offset, bytes->data(), bytes->size()))
            return ERROR_BAD_EXE_FORMAT;
        return ERROR_SUCCESS;
    }
    return ERROR_RESOURCE_DATA_NOT_FOUND;
}

} // namespace

DWORD ReadElfSection(const std::string& hostPath, const std::string& name, std::string* bytes) {
    int fd = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return FileError(errno, hostPath);
    struct stat st {};
    DWORD result = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? FindSection(Source(fd), name, bytes)
                                                              : ERROR_ACCESS_DENIED;
    close(fd);
    return result;
}

DWORD ElfSectionOf(const std::string& file, const std::string& name, std::string* bytes) {
    return FindSection(Source(file), name, bytes);
}

} // namespace winhost::host
