#include "SpoolFolder.h"

#include "winhost/errors.h"
#include "winhost/hosted.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo::spooler {
namespace {

std::string Name(DWORD id, const char* extension) {
    char name[32];
    std::snprintf(name, sizeof name, "%05u.%s", static_cast<unsigned>(id), extension);
    return name;
}

DWORD FromErrno(int e) {
    switch (e) {
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EACCES:
    case EPERM:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case ENOENT:
        return ERROR_PATH_NOT_FOUND;
    default:
        return ERROR_CANNOT_MAKE;
    }
}

// A folder of the spooler's own: made with the mode, or found as a real folder (no link)
// of this process's user, then given the mode.
bool OwnFolder(const std::string& path, mode_t mode, std::string* error) {
    if (mkdir(path.c_str(), mode) != 0 && errno != EEXIST) {
        *error = "cannot make " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        *error = path + " is not a folder of this user";
        return false;
    }
    if ((st.st_mode & 07777) != mode && chmod(path.c_str(), mode) != 0) {
        *error = "cannot protect " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

bool SpoolFolder::Open(std::string* error) {
    std::string system = winhost::hosted::DriveCFolder() + "/Windows/System32";
    if (!OwnFolder(system + "/spool", 0755, error) ||
        !OwnFolder(system + "/spool/PRINTERS", 0700, error))
        return false;
    myPath = system + "/spool/PRINTERS";
    return true;
}

std::string SpoolFolder::DataPath(DWORD id) const {
    return myPath + "/" + Name(id, "SPL");
}

std::string SpoolFolder::RecordPath(DWORD id) const {
    return myPath + "/" + Name(id, "SHD");
}

int SpoolFolder::CreateData(DWORD id, DWORD* error) {
    std::string path = DataPath(id);
    unlink(path.c_str()); // a leftover of a job that is no more
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        *error = FromErrno(errno);
    return fd;
}

int SpoolFolder::OpenData(DWORD id) const {
    return open(DataPath(id).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

DWORD SpoolFolder::WriteRecord(const JobRecord& record) {
    std::string path = RecordPath(record.id), aside = path + ".new";
    unlink(aside.c_str());
    int fd = open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return FromErrno(errno);
    std::string text = record.Serialize();
    DWORD e = WriteAt(fd, reinterpret_cast<const BYTE*>(text.data()), text.size(), 0);
    close(fd);
    if (e == ERROR_SUCCESS && rename(aside.c_str(), path.c_str()) != 0)
        e = FromErrno(errno);
    if (e != ERROR_SUCCESS)
        unlink(aside.c_str());
    return e;
}

DWORD SpoolFolder::WriteAt(int fd, const BYTE* data, size_t size, uint64_t offset) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 && (errno == ENOSPC || errno == EDQUOT) ? ERROR_DISK_FULL
                                                                 : ERROR_WRITE_FAULT;
        done += static_cast<size_t>(n);
    }
    return ERROR_SUCCESS;
}

bool SpoolFolder::ReadAt(int fd, BYTE* into, size_t size, uint64_t offset) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd, into + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

void SpoolFolder::Remove(DWORD id) {
    unlink(RecordPath(id).c_str());
    unlink(DataPath(id).c_str());
}

std::vector<JobRecord> SpoolFolder::Recover(DWORD* highest) {
    *highest = 0;
    std::vector<std::string> names;
    if (DIR* d = opendir(myPath.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(d);
    }
    std::vector<JobRecord> jobs;
    for (const std::string& name : names) {
        std::string path = myPath + "/" + name;
        bool record = name.size() > 4 && name.compare(name.size() - 4, 4, ".SHD") == 0;
        if (!record) {
            // Data is kept only beside a record that is kept (checked below).
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".SPL") == 0 &&
                std::find(names.begin(), names.end(), name.substr(0, name.size() - 4) + ".SHD") !=
                    names.end())
                continue;
            unlink(path.c_str());
            continue;
        }
        std::string text;
        int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < 65536) {
            text.resize(static_cast<size_t>(st.st_size));
            if (read(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
                text.clear();
        }
        if (fd >= 0)
            close(fd);
        std::optional<JobRecord> job = JobRecord::Parse(text);
        struct stat data {};
        bool whole = job && job->complete && name == Name(job->id, "SHD") &&
                     lstat(DataPath(job->id).c_str(), &data) == 0 && S_ISREG(data.st_mode) &&
                     static_cast<uint64_t>(data.st_size) == job->size;
        if (job)
            *highest = std::max(*highest, job->id);
        if (!whole) {
            unlink(path.c_str());
            if (job)
                unlink(DataPath(job->id).c_str());
            continue;
        }
        jobs.push_back(*job);
    }
    std::sort(jobs.begin(), jobs.end(),
              [](const JobRecord& a, const JobRecord& b) { return a.id < b.id; });
    return jobs;
}

} // namespace lumo::spooler
