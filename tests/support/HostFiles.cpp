#include "support/HostFiles.h"

#include "winhost/hosted.h"

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo::test {

std::string HostPath(const std::string& windowsPath) {
    auto host = winhost::hosted::ToHostPath(windowsPath);
    if (!host)
        throw std::runtime_error("no host path for " + windowsPath);
    return *host;
}

std::string ReadHostFile(const std::string& hostPath) {
    std::ifstream in(hostPath, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteHostFile(const std::string& hostPath, const std::string& bytes) {
    std::ofstream(hostPath, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadMachineFile(const std::string& windowsPath) {
    return ReadHostFile(HostPath(windowsPath));
}

void WriteMachineFile(const std::string& windowsPath, const std::string& bytes) {
    WriteHostFile(HostPath(windowsPath), bytes);
}

bool SetHostFileTimes(const std::string& hostPath, int64_t unixSeconds) {
    timespec times[2] = {{static_cast<time_t>(unixSeconds), 0},
                         {static_cast<time_t>(unixSeconds), 0}};
    return utimensat(AT_FDCWD, hostPath.c_str(), times, 0) == 0;
}

bool MakeHostLink(const std::string& target, const std::string& linkPath) {
    return symlink(target.c_str(), linkPath.c_str()) == 0;
}

bool MakeHostFileReadOnly(const std::string& hostPath) {
    return chmod(hostPath.c_str(), 0444) == 0;
}

} // namespace lumo::test
