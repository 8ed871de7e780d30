// The plainest way to put bytes at the end of a shared file: open, one write, close, as a
// registry change or a log record does with its file.
#pragma once

#include <string>
#include <string_view>

namespace lumo::bench {

// Appends the bytes to the file (made when missing); false when a step failed.
bool AppendToFile(const std::string& path, std::string_view bytes);

} // namespace lumo::bench
