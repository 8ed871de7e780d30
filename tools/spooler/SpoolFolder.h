// The spool folder of the machine, C:\Windows\System32\spool\PRINTERS: each job's data
// ("00007.SPL") and its record ("00007.SHD"). The folder is the spooler's alone (mode
// 700, its owner checked); every file in it is made exclusively, no link followed, and a
// record is replaced whole (written aside, then renamed over the old one).
#pragma once

#include "JobRecord.h"
#include "winhost/types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lumo::spooler {

class SpoolFolder {
public:
    // The machine's folder (made when missing); false with the reason.
    bool Open(std::string* error);
    const std::string& Path() const { return myPath; }

    // A new job's data file, open for writing; -1 with *error set.
    int CreateData(DWORD id, DWORD* error);
    // The job's data for reading; -1 when it is gone.
    int OpenData(DWORD id) const;
    DWORD WriteRecord(const JobRecord& record);
    void Remove(DWORD id);

    // The jobs that were spooled whole when the spooler last ended, in the order of their
    // ids; every other file of the folder (half-spooled jobs, records without data,
    // leftovers) is removed. *highest: the highest id found, so that no id is given twice.
    std::vector<JobRecord> Recover(DWORD* highest);

    // A job's data at an offset of its file: all of it or an error (ERROR_DISK_FULL ...).
    static DWORD WriteAt(int fd, const BYTE* data, size_t size, uint64_t offset);
    // Exactly size bytes from the offset; false when the file is shorter (cut or replaced
    // under the spooler) or cannot be read.
    static bool ReadAt(int fd, BYTE* into, size_t size, uint64_t offset);

    std::string DataPath(DWORD id) const;
    std::string RecordPath(DWORD id) const;

private:
    std::string myPath;
};

} // namespace lumo::spooler
