#include "winhost/text.h"

#include "winhost/hosted.h"

#include <array>
#include <cstring>

namespace winhost {
namespace {

// Windows-1252 bytes 0x80 to 0x9F; the five bytes the code page leaves undefined map to
// the C1 control of the same value, as the platform's conversion does.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes one UTF-8 sequence; a malformed byte decodes as U+FFFD and is skipped alone.
char32_t NextUtf8(std::string_view s, size_t& i) {
    unsigned char c = static_cast<unsigned char>(s[i++]);
    if (c < 0x80)
        return c;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (extra < 0 || i + extra > s.size())
        return 0xFFFD;
    char32_t cp = c & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80)
            return 0xFFFD;
        cp = (cp << 6) | (d & 0x3F);
    }
    i += extra;
    return cp;
}

// Decodes one UTF-16 code point; a lone surrogate stands for itself.
char32_t NextUtf16(std::u16string_view s, size_t& i) {
    char32_t c = s[i++];
    if (c >= 0xD800 && c < 0xDC00 && i < s.size() && s[i] >= 0xDC00 && s[i] < 0xE000)
        return 0x10000 + ((c - 0xD800) << 10) + (s[i++] - 0xDC00);
    return c;
}

char32_t AnsiToCodePoint(unsigned char c, UINT cp) {
    if (cp == 1252 && c >= 0x80 && c < 0xA0)
        return kCp1252High[c - 0x80];
    return c; // 1252 above 0x9F and 28591 are Latin-1
}

int CodePointToAnsi(char32_t cp, UINT page) {
    if (page == 1252) {
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
            return static_cast<int>(cp);
        for (size_t k = 0; k < kCp1252High.size(); ++k)
            if (kCp1252High[k] == cp)
                return static_cast<int>(0x80 + k);
        return -1;
    }
    return cp <= 0xFF ? static_cast<int>(cp) : -1;
}

} // namespace

UINT GetACP() {
    return hosted::Config().codePage;
}

std::u16string AnsiToWide(std::string_view text) {
    UINT page = GetACP();
    if (page == 65001)
        return Utf8ToWide(text);
    std::u16string out;
    out.reserve(text.size());
    for (char c : text)
        AppendUtf16(out, AnsiToCodePoint(static_cast<unsigned char>(c), page));
    return out;
}

std::string WideToAnsi(std::u16string_view text) {
    UINT page = GetACP();
    if (page == 65001)
        return WideToUtf8(text);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        int b = CodePointToAnsi(NextUtf16(text, i), page);
        out.push_back(b < 0 ? '?' : static_cast<char>(b));
    }
    return out;
}

size_t WideLength(const WCHAR* text) {
    size_t n = 0;
    if (text)
        while (text[n])
            ++n;
    return n;
}

std::u16string Utf8ToWide(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();)
        AppendUtf16(out, NextUtf8(text, i));
    return out;
}

std::string WideToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();)
        AppendUtf8(out, NextUtf16(text, i));
    return out;
}

std::string AnsiToUtf8(std::string_view text) {
    // ASCII is the same in every code page and in UTF-8.
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return WideToUtf8(AnsiToWide(text));
    return std::string(text);
}
std::string Utf8ToAnsi(std::string_view text) {
    return WideToAnsi(Utf8ToWide(text));
}

char AnsiUpper(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z')
        return static_cast<char>(u - 32);
    // Latin-1 letters of the code page: a-grave to thorn, except the division sign.
    if (GetACP() != 65001 && u >= 0xE0 && u <= 0xFE && u != 0xF7)
        return static_cast<char>(u - 32);
    return c;
}

std::string AnsiUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = AnsiUpper(c);
    return out;
}

int AnsiCompareNoCase(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(AnsiUpper(a[i]));
        unsigned char y = static_cast<unsigned char>(AnsiUpper(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool AnsiEqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && AnsiCompareNoCase(a, b) == 0;
}

} // namespace winhost
