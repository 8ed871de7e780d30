// Files of the test machine and of the host, prepared and inspected behind the platform's
// back: whole files byte for byte, and what only the host can do to a file (its times,
// links, permissions).
#pragma once

#include <cstdint>
#include <string>

namespace lumo::test {

// The host path of a path of the machine ("C:\\Windows\\Temp\\x"); throws when there is
// none.
std::string HostPath(const std::string& windowsPath);

// A whole host file; empty when it cannot be read.
std::string ReadHostFile(const std::string& hostPath);
// Writes a host file anew with exactly these bytes.
void WriteHostFile(const std::string& hostPath, const std::string& bytes);

// The same for files of the machine, named by their machine paths.
std::string ReadMachineFile(const std::string& windowsPath);
void WriteMachineFile(const std::string& windowsPath, const std::string& bytes);

// Sets the last access and write times of a host file (seconds since 1970, UTC).
bool SetHostFileTimes(const std::string& hostPath, int64_t unixSeconds);
// A symbolic link at linkPath that points to target.
bool MakeHostLink(const std::string& target, const std::string& linkPath);
// Takes every write permission from a host file.
bool MakeHostFileReadOnly(const std::string& hostPath);

} // namespace lumo::test
