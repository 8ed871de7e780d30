// Internals of the machine folder shared by the hosted services.
#pragma once

#include <optional>
#include <string>

namespace winhost::host {

// Tells the user once per process that the machine folder cannot be used.
void ReportMachineProblem(const std::string& text);

// The entry of a host folder that a Windows path component names: the exact name if it
// exists, else an entry equal without regard to case, else the name itself (a new file).
// Both names are UTF-8.
std::string ResolveComponent(const std::string& folder, const std::string& name);

// The host path of a machine path taken as it is written, every component by its exact
// name (what ToHostPath gives whenever each of them exists so); none for a path outside
// the drives.
std::optional<std::string> ExactHostPath(const std::string& windowsPath);

// Compares two UTF-8 names without regard to case, as the platform's file system does.
bool NamesEqualNoCase(const std::string& a, const std::string& b);

} // namespace winhost::host
