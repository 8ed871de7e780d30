// Conversions between the system's 8-bit texts (the machine's ANSI code page,
// Windows-1252 unless the machine says otherwise) and UTF-16, the platform's wide texts.
#pragma once

#include "winhost/types.h"

#include <string>
#include <string_view>

namespace winhost {

// The machine's ANSI code page number (1252, 28591 or 65001).
UINT GetACP();

// 8-bit text in the ANSI code page to UTF-16. Bytes that the code page leaves undefined
// map to the same code point, as the platform's best-fit tables do.
std::u16string AnsiToWide(std::string_view text);

// UTF-16 to the ANSI code page; a character the code page cannot hold becomes '?'.
std::string WideToAnsi(std::u16string_view text);

// The length of a zero-terminated wide text, in characters.
size_t WideLength(const WCHAR* text);

// UTF-8, the encoding of the host's files and terminals.
std::u16string Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::u16string_view text);
std::string AnsiToUtf8(std::string_view text);
std::string Utf8ToAnsi(std::string_view text);

// Case folding as the platform's registry and file names compare: per character of the
// code page, without regard to locale.
char AnsiUpper(char c);
std::string AnsiUpper(std::string_view text);
bool AnsiEqualNoCase(std::string_view a, std::string_view b);
int AnsiCompareNoCase(std::string_view a, std::string_view b);

} // namespace winhost
