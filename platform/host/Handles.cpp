// Closing and duplicating handles of every kind.

#include "host/HandleTable.h"
#include "winhost/errors.h"
#include "winhost/handle.h"
#include "winhost/lasterror.h"
#include "winhost/process.h"

namespace winhost {

BOOL CloseHandle(HANDLE object) {
    // The object goes (if this was its last holder) only after the table's lock is let go.
    std::shared_ptr<host::KernelObject> closed = host::HandleTable::Process().Remove(object);
    if (!closed) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target,
                     DWORD desiredAccess, BOOL inheritHandle, DWORD options) {
    if (sourceProcess != GetCurrentProcess() || targetProcess != GetCurrentProcess()) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    host::HandleTable& table = host::HandleTable::Process();
    std::shared_ptr<host::KernelObject> object =
        (options & DUPLICATE_CLOSE_SOURCE) ? table.Remove(source) : table.Find(source);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!target) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HANDLE copy = host::NewHandle(std::move(object));
    if (!copy)
        return FALSE;
    *target = copy;
    return TRUE;
}

} // namespace winhost
