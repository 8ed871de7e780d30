#include "support/FileAppend.h"

#include <fcntl.h>
#include <unistd.h>

namespace lumo::bench {

bool AppendToFile(const std::string& path, std::string_view bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return close(fd) == 0 && written;
}

} // namespace lumo::bench
