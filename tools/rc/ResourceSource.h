// The text sources of a module's resources: entries of a key and a quoted text, one a line
// ("4110  "Select a Port.""), '#' comments, C escapes in the texts, and texts that go on in
// quotes on the following lines. Texts are UTF-8 in the files and 8-bit (Windows-1252),
// the module's code page, in the resources.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace lumo::rc {

struct Entry {
    std::string key;
    std::string text; // 8-bit
    int line = 0;
};

// Parses a source; false with "file:line: what" in *error.
bool ParseEntries(const std::string& source, const std::string& fileName,
                  std::vector<Entry>* entries, std::string* error);

// UTF-8 to Windows-1252; false for a character the code page does not hold.
bool Utf8To1252(const std::string& utf8, std::string* out);

// A string table: id -> text. Later sources replace the texts of earlier ones.
bool AddStrings(const std::vector<Entry>& entries, const std::string& fileName,
                std::map<uint32_t, std::string>* table, std::string* error);

// Replaces ${NAME} by its definition; false for an undefined name.
bool Substitute(const std::string& text, const std::map<std::string, std::string>& definitions,
                std::string* out, std::string* error);

// "2.20.1.1" -> the four numbers; false unless there are four numbers of 0 to 65535.
bool ParseVersion(const std::string& text, uint16_t parts[4]);

} // namespace lumo::rc
