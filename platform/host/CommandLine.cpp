#include "host/CommandLine.h"

namespace winhost::host {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The program: quotes toggle, nothing escapes.
size_t ProgramArgument(std::string_view line, std::string* out) {
    bool quoted = false;
    size_t i = 0;
    for (; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"')
            quoted = !quoted;
        else if (IsBlank(c) && !quoted)
            break;
        else
            *out += c;
    }
    return i;
}

// One of the other arguments from position i; returns the position after it.
size_t NextArgument(std::string_view line, size_t i, std::string* out) {
    bool quoted = false;
    while (i < line.size()) {
        char c = line[i];
        if (c == '\\') {
            size_t n = 0;
            while (i < line.size() && line[i] == '\\') {
                ++n;
                ++i;
            }
            if (i < line.size() && line[i] == '"') {
                out->append(n / 2, '\\');
                if (n % 2 == 1) {
                    *out += '"';
                    ++i;
                }
                // An even count leaves the quote to open or close a quoted part.
            } else {
                out->append(n, '\\');
            }
            continue;
        }
        if (c == '"') {
            if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                *out += '"';
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        if (IsBlank(c) && !quoted)
            break;
        *out += c;
        ++i;
    }
    return i;
}

} // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
    std::vector<std::string> args;
    size_t i = 0;
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    if (i == line.size())
        return args;
    std::string program;
    i += ProgramArgument(line.substr(i), &program);
    args.push_back(std::move(program));
    for (;;) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        if (i == line.size())
            return args;
        std::string arg;
        i = NextArgument(line, i, &arg);
        args.push_back(std::move(arg));
    }
}

} // namespace winhost::host
