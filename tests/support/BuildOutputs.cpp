#include "support/BuildOutputs.h"

#include <cstdlib>
#include <unistd.h>

namespace lumo::test {

std::string BuildOutFolder() {
    if (const char* build = std::getenv("LUMO_TEST_BUILD"); build && *build)
        return std::string(build) + "/out";
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return ".";
    std::string path(self, static_cast<size_t>(n));
    return path.substr(0, path.find_last_of('/'));
}

std::string BuildOutput(const std::string& name) {
    return BuildOutFolder() + "/" + name;
}

} // namespace lumo::test
