#include "host/FileErrors.h"

#include "winhost/errors.h"
#include "winhost/faults.h"
#include "winhost/hosted.h"
#include "winhost/lasterror.h"

#include <cerrno>
#include <sys/stat.h>

namespace winhost::host {

std::string HostParent(const std::string& hostPath) {
    size_t slash = hostPath.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return "/";
    return hostPath.substr(0, slash);
}

DWORD FileError(int hostErrno, const std::string& hostPath) {
    switch (hostErrno) {
    case ENOENT: {
        struct stat st {};
        bool folderExists = stat(HostParent(hostPath).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        return folderExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR:
        return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
        return ERROR_DIR_NOT_EMPTY;
    case EXDEV:
        return ERROR_NOT_SAME_DEVICE;
    case ENOSPC:
    case EDQUOT:
        return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG:
        return ERROR_FILENAME_EXCED_RANGE;
    case EBUSY:
    case ETXTBSY:
        return ERROR_SHARING_VIOLATION;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    case EIO:
        return ERROR_GEN_FAILURE;
    default:
        return ERROR_GEN_FAILURE;
    }
}

std::optional<std::string> MapPath(LPCSTR windowsPath) {
    if (!windowsPath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    std::string path = windowsPath;
    auto host = hosted::ToHostPath(path);
    if (!host) {
        bool network = path.size() >= 2 && (path[0] == '\\' || path[0] == '/') &&
                       (path[1] == '\\' || path[1] == '/') && path.rfind("\\\\?\\", 0) != 0;
        SetLastError(network ? ERROR_BAD_NETPATH : ERROR_PATH_NOT_FOUND);
    }
    return host;
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

bool FileFault() {
    DWORD error = ERROR_ACCESS_DENIED;
    if (!faults::Hit("file.op", &error))
        return false;
    SetLastError(error);
    return true;
}

} // namespace winhost::host
