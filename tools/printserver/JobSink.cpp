#include "JobSink.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

namespace lumo::printserver {

JobSink::JobSink(const std::string& folder, const std::string& fileName)
    : myCrc(static_cast<uint32_t>(crc32(0L, Z_NULL, 0))) {
    if (folder.empty())
        return;
    myPath = folder + "/" + fileName;
    myFile.Reset(::open(myPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!myFile.Valid())
        myWriteFailed = true;
}

void JobSink::Add(const uint8_t* data, size_t size) {
    myBytes += size;
    // zlib takes at most 4 GiB a call; print data arrives in messages of at most 64 KiB.
    myCrc = static_cast<uint32_t>(crc32(myCrc, data, static_cast<uInt>(size)));
    if (!myFile.Valid())
        return;
    while (size > 0) {
        ssize_t n = ::write(myFile.Get(), data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            myWriteFailed = true;
            myFile.Reset();
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

std::string JobSink::Crc32Text() const {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", myCrc);
    return buf;
}

} // namespace lumo::printserver
