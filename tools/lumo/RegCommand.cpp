// lumo reg query | add | delete | import | export, with the conventions of the platform's
// reg tool: slash options (/v, /ve, /t, /d, /f, /s, /y), full or short root names,
// "HKEY_LOCAL_MACHINE\..." then four blanks, name, type and data per value, and exit
// codes 0 (done), 1 (failed) and 2 (bad arguments).
#include "Command.h"
#include "winhost/errors.h"
#include "winhost/hosted.h"
#include "winhost/registry.h"
#include "winhost/text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

namespace lumo::cli {
namespace {

constexpr const char* kNotFound =
    "ERROR: The system was unable to find the specified registry key or value.";
constexpr const char* kDone = "The operation completed successfully.";

struct Root {
    const char* name;
    const char* shortName;
    HKEY key;
};

const Root kRoots[] = {
    {"HKEY_LOCAL_MACHINE", "HKLM", HKEY_LOCAL_MACHINE},
    {"HKEY_CURRENT_USER", "HKCU", HKEY_CURRENT_USER},
    {"HKEY_CLASSES_ROOT", "HKCR", HKEY_CLASSES_ROOT},
    {"HKEY_USERS", "HKU", HKEY_USERS},
    {"HKEY_CURRENT_CONFIG", "HKCC", HKEY_CURRENT_CONFIG},
};

struct Type {
    const char* name;
    DWORD type;
};

const Type kTypes[] = {
    {"REG_NONE", REG_NONE},           {"REG_SZ", REG_SZ},
    {"REG_EXPAND_SZ", REG_EXPAND_SZ}, {"REG_BINARY", REG_BINARY},
    {"REG_DWORD", REG_DWORD},         {"REG_DWORD_BIG_ENDIAN", REG_DWORD_BIG_ENDIAN},
    {"REG_MULTI_SZ", REG_MULTI_SZ},   {"REG_QWORD", REG_QWORD},
};

std::string TypeName(DWORD type) {
    for (const Type& t : kTypes)
        if (t.type == type)
            return t.name;
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", static_cast<unsigned>(type));
    return buf;
}

// A bad command line: one clear line and exit code 2.
class Usage {
public:
    explicit Usage(std::string text) : myText(std::move(text)) {}
    const std::string& Text() const { return myText; }

private:
    std::string myText;
};

// A key given on the command line: its root and the rest of the path (in the code page).
struct KeyName {
    const Root* root = nullptr;
    std::string sub;
    std::string Full() const { return std::string(root->name) + (sub.empty() ? "" : "\\" + sub); }
};

KeyName ParseKey(const std::string& text) {
    if (text.rfind("\\\\", 0) == 0)
        throw Usage("ERROR: Remote registries are not offered by this machine.");
    size_t slash = text.find('\\');
    std::string rootName = text.substr(0, slash);
    for (const Root& r : kRoots)
        if (strcasecmp(rootName.c_str(), r.name) == 0 ||
            strcasecmp(rootName.c_str(), r.shortName) == 0) {
            KeyName k;
            k.root = &r;
            k.sub = slash == std::string::npos ? "" : winhost::Utf8ToAnsi(text.substr(slash + 1));
            while (!k.sub.empty() && k.sub.back() == '\\')
                k.sub.pop_back();
            return k;
        }
    throw Usage("ERROR: Invalid key name.");
}

// The arguments after the operation, as the platform's tool takes them.
struct Args {
    std::vector<std::string> positional;
    std::optional<std::string> value;     // /v
    bool defaultValue = false;            // /ve
    bool allValues = false;               // /va
    std::optional<std::string> type;      // /t
    std::optional<std::string> data;      // /d
    std::optional<std::string> separator; // /s with an argument (add)
    std::optional<std::string> find;      // /f with an argument (query)
    bool force = false;                   // /f (add, delete)
    bool recurse = false;                 // /s (query)
    bool yes = false;                     // /y (export)
};

bool IsOption(const std::string& a, const char* name) {
    return (a[0] == '/' || a[0] == '-') && strcasecmp(a.c_str() + 1, name) == 0;
}

Args ParseArgs(const std::string& op, const std::vector<std::string>& in) {
    Args a;
    auto take = [&](size_t& i) -> std::string {
        if (i + 1 >= in.size())
            throw Usage("ERROR: Invalid syntax. " + in[i] + " needs an argument.");
        return in[++i];
    };
    for (size_t i = 0; i < in.size(); ++i) {
        const std::string& s = in[i];
        // A host path begins with a slash too: it is an option only by its name, and
        // the file of import and export is any slash word that is not one of theirs.
        bool path = s.size() > 1 && s[0] == '/' &&
                    (s.find('/', 1) != std::string::npos ||
                     ((op == "import" || op == "export") && !IsOption(s, "y") &&
                      strncasecmp(s.c_str() + 1, "reg:", 4) != 0));
        if (s.empty() || (s[0] != '/' && s[0] != '-') || s.size() == 1 || path) {
            a.positional.push_back(s);
        } else if (IsOption(s, "v") && op != "import" && op != "export") {
            a.value = take(i);
        } else if (IsOption(s, "ve") && op != "import" && op != "export") {
            a.defaultValue = true;
        } else if (IsOption(s, "va") && op == "delete") {
            a.allValues = true;
        } else if (IsOption(s, "t") && op == "add") {
            a.type = take(i);
        } else if (IsOption(s, "d") && op == "add") {
            a.data = take(i);
        } else if (IsOption(s, "s") && op == "add") {
            a.separator = take(i);
        } else if (IsOption(s, "s") && op == "query") {
            a.recurse = true;
        } else if (IsOption(s, "f") && op == "query") {
            a.find = take(i);
        } else if (IsOption(s, "f") && (op == "add" || op == "delete")) {
            a.force = true;
        } else if (IsOption(s, "y") && op == "export") {
            a.yes = true;
        } else if ((s[0] == '/' || s[0] == '-') && strncasecmp(s.c_str() + 1, "reg:", 4) == 0) {
            // 32- and 64-bit views are one registry on this machine.
        } else {
            throw Usage("ERROR: Invalid syntax. Unknown option " + s + " for REG " + op + ".");
        }
    }
    if ((a.value ? 1 : 0) + a.defaultValue + a.allValues > 1)
        throw Usage("ERROR: Invalid syntax. /v, /ve and /va exclude each other.");
    return a;
}

// Asks on the terminal; anything but yes is no.
bool Confirm(const std::string& question) {
    std::cout << question << " (Yes/No)? " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer))
        return false;
    return strcasecmp(answer.c_str(), "y") == 0 || strcasecmp(answer.c_str(), "yes") == 0;
}

int Failed(LONG error) {
    if (error == ERROR_FILE_NOT_FOUND) {
        std::cerr << kNotFound << "\n";
        return kFailed;
    }
    std::string text(winhost::SystemMessage(static_cast<DWORD>(error)));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (text.empty())
        text = "Error " + std::to_string(error) + ".";
    std::cerr << "ERROR: " << text << "\n";
    std::string problem = winhost::hosted::RegistryProblem();
    if (error == ERROR_BADDB && !problem.empty())
        std::cerr << "ERROR: " << problem << "\n";
    return kFailed;
}

// An open key, closed at scope end.
class OpenKey {
public:
    ~OpenKey() {
        if (myKey)
            winhost::RegCloseKey(myKey);
    }
    HKEY* Out() { return &myKey; }
    operator HKEY() const { return myKey; }

private:
    HKEY myKey = nullptr;
};

// --- query --------------------------------------------------------------------------

std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

std::string ShowData(DWORD type, const std::string& data) {
    auto little = [&](size_t n) {
        unsigned long long v = 0;
        for (size_t i = n; i-- > 0;)
            v = (v << 8) | static_cast<unsigned char>(i < data.size() ? data[i] : 0);
        return v;
    };
    char buf[32];
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
        std::string text = data.substr(0, data.find('\0'));
        return winhost::AnsiToUtf8(text);
    }
    case REG_MULTI_SZ: {
        std::string out, rest = data;
        while (!rest.empty() && rest.back() == '\0')
            rest.pop_back();
        for (char c : rest)
            out += c == '\0' ? std::string("\\0") : std::string(1, c);
        return winhost::AnsiToUtf8(out);
    }
    case REG_DWORD:
        if (data.size() != 4)
            return Hex(data);
        std::snprintf(buf, sizeof buf, "0x%llx", little(4));
        return buf;
    case REG_QWORD:
        if (data.size() != 8)
            return Hex(data);
        std::snprintf(buf, sizeof buf, "0x%llx", little(8));
        return buf;
    default:
        return Hex(data);
    }
}

struct Value {
    std::string name;
    DWORD type = 0;
    std::string data;
};

std::vector<Value> ReadValues(HKEY key) {
    DWORD count = 0, maxName = 0, maxData = 0;
    std::vector<Value> values;
    if (winhost::RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                                  &maxName, &maxData, nullptr, nullptr) != ERROR_SUCCESS)
        return values;
    std::vector<char> name(maxName + 1);
    std::vector<BYTE> data(maxData + 1);
    for (DWORD i = 0;; ++i) {
        DWORD nameSize = static_cast<DWORD>(name.size()),
              dataSize = static_cast<DWORD>(data.size());
        Value v;
        if (winhost::RegEnumValueA(key, i, name.data(), &nameSize, nullptr, &v.type, data.data(),
                                   &dataSize) != ERROR_SUCCESS)
            break;
        v.name.assign(name.data(), nameSize);
        v.data.assign(reinterpret_cast<const char*>(data.data()), dataSize);
        values.push_back(std::move(v));
    }
    return values;
}

std::vector<std::string> ReadSubKeys(HKEY key) {
    std::vector<std::string> names;
    char name[512];
    for (DWORD i = 0;; ++i) {
        DWORD size = sizeof name;
        if (winhost::RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        names.emplace_back(name, size);
    }
    return names;
}

void PrintValue(const Value& v) {
    std::cout << "    " << (v.name.empty() ? "(Default)" : winhost::AnsiToUtf8(v.name)) << "    "
              << TypeName(v.type) << "    " << ShowData(v.type, v.data) << "\n";
}

bool Matches(const std::string& text, const std::string& pattern) {
    std::string a = winhost::AnsiUpper(text), b = winhost::AnsiUpper(pattern);
    return a.find(b) != std::string::npos;
}

// Shows a key, its values (or those that match) and its sub-keys, descending with /s.
void QueryTree(HKEY parent, const std::string& sub, const std::string& shown, const Args& a,
               bool top, int* matches) {
    OpenKey key;
    if (winhost::RegOpenKeyExA(parent, sub.c_str(), 0, KEY_READ, key.Out()) != ERROR_SUCCESS)
        return;
    std::vector<Value> values = ReadValues(key);
    std::vector<std::string> subKeys = ReadSubKeys(key);
    if (a.find) {
        std::vector<Value> hits;
        for (const Value& v : values)
            if (Matches(v.name, *a.find) ||
                (v.type == REG_SZ || v.type == REG_EXPAND_SZ || v.type == REG_MULTI_SZ
                     ? Matches(v.data, *a.find)
                     : false))
                hits.push_back(v);
        if (!hits.empty() || (!top && Matches(shown.substr(shown.rfind('\\') + 1), *a.find))) {
            std::cout << winhost::AnsiToUtf8(shown) << "\n";
            for (const Value& v : hits)
                PrintValue(v);
            if (!hits.empty())
                std::cout << "\n";
            *matches += static_cast<int>(hits.size()) + (hits.empty() ? 1 : 0);
        }
    } else {
        std::cout << winhost::AnsiToUtf8(shown) << "\n";
        for (const Value& v : values)
            PrintValue(v);
        std::cout << "\n";
        if (!a.recurse) {
            for (const std::string& s : subKeys)
                std::cout << winhost::AnsiToUtf8(shown + "\\" + s) << "\n";
            return;
        }
    }
    if (a.recurse || a.find)
        for (const std::string& s : subKeys)
            QueryTree(key, s, shown + "\\" + s, a, false, matches);
}

int Query(const Args& a) {
    if (a.positional.size() != 1)
        throw Usage("ERROR: Invalid syntax. REG QUERY KeyName [/v ValueName | /ve] [/s] [/f Data]");
    KeyName k = ParseKey(a.positional[0]);
    OpenKey key;
    if (LONG r = winhost::RegOpenKeyExA(k.root->key, k.sub.c_str(), 0, KEY_READ, key.Out());
        r != ERROR_SUCCESS)
        return Failed(r);
    std::cout << "\n";
    if (a.value || a.defaultValue) {
        std::string name = a.value ? winhost::Utf8ToAnsi(*a.value) : "";
        DWORD type = 0, size = 0;
        if (LONG r = winhost::RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size);
            r != ERROR_SUCCESS)
            return Failed(r);
        std::vector<BYTE> data(size + 1);
        if (LONG r =
                winhost::RegQueryValueExA(key, name.c_str(), nullptr, &type, data.data(), &size);
            r != ERROR_SUCCESS)
            return Failed(r);
        for (const Value& v : ReadValues(key))
            if (winhost::AnsiEqualNoCase(v.name, name))
                name = v.name; // as the key spells it
        std::cout << winhost::AnsiToUtf8(k.Full()) << "\n";
        PrintValue(
            Value{name, type, std::string(reinterpret_cast<const char*>(data.data()), size)});
        std::cout << "\n";
        return kOk;
    }
    int matches = 0;
    QueryTree(k.root->key, k.sub, k.Full(), a, true, &matches);
    if (a.find)
        std::cout << "End of search: " << matches << " match(es) found.\n";
    return kOk;
}

// --- add ----------------------------------------------------------------------------

DWORD ParseType(const std::optional<std::string>& name) {
    if (!name)
        return REG_SZ;
    for (const Type& t : kTypes)
        if (strcasecmp(name->c_str(), t.name) == 0)
            return t.type;
    throw Usage("ERROR: Invalid syntax. Unknown type " + *name + ".");
}

unsigned long long ParseNumber(const std::string& text, unsigned long long max) {
    const char* s = text.c_str();
    char* end = nullptr;
    int base = (text.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) ? 16 : 10;
    errno = 0;
    unsigned long long v = std::strtoull(s, &end, base);
    if (text.empty() || *end != '\0' || errno != 0 || v > max || text[0] == '-')
        throw Usage("ERROR: Invalid syntax. The data " + text + " is not a number of this type.");
    return v;
}

std::string MakeData(DWORD type, const Args& a) {
    std::string d = winhost::Utf8ToAnsi(a.data.value_or(""));
    switch (type) {
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN:
    case REG_QWORD: {
        size_t n = type == REG_QWORD ? 8 : 4;
        unsigned long long v = ParseNumber(d.empty() ? "0" : d, n == 8 ? ~0ull : 0xFFFFFFFFull);
        std::string out(n, '\0');
        for (size_t i = 0; i < n; ++i)
            out[type == REG_DWORD_BIG_ENDIAN ? n - 1 - i : i] = static_cast<char>(v >> (8 * i));
        return out;
    }
    case REG_MULTI_SZ: {
        std::string sep = a.separator.value_or("\\0");
        if (sep.empty())
            throw Usage("ERROR: Invalid syntax. The separator is empty.");
        std::string out;
        size_t start = 0;
        while (!d.empty()) {
            size_t at = d.find(sep, start);
            out += d.substr(start, at == std::string::npos ? std::string::npos : at - start);
            out += '\0';
            if (at == std::string::npos)
                break;
            start = at + sep.size();
        }
        return out + '\0';
    }
    case REG_SZ:
    case REG_EXPAND_SZ:
        return d + '\0';
    default: {
        if (d.size() % 2 != 0)
            throw Usage("ERROR: Invalid syntax. Binary data is an even number of hex digits.");
        std::string out;
        for (size_t i = 0; i < d.size(); i += 2)
            out += static_cast<char>(ParseNumber("0x" + d.substr(i, 2), 0xFF));
        return out;
    }
    }
}

int Add(const Args& a) {
    if (a.positional.size() != 1)
        throw Usage("ERROR: Invalid syntax. REG ADD KeyName [/v ValueName | /ve] [/t Type] [/s "
                    "Separator] [/d Data] [/f]");
    KeyName k = ParseKey(a.positional[0]);
    bool withValue = a.value || a.defaultValue;
    if (!withValue && (a.type || a.data))
        throw Usage("ERROR: Invalid syntax. /t and /d need /v or /ve.");
    DWORD type = ParseType(a.type);
    std::string data = withValue ? MakeData(type, a) : "";
    OpenKey key;
    if (LONG r = winhost::RegCreateKeyExA(k.root->key, k.sub.c_str(), 0, nullptr,
                                          REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                          key.Out(), nullptr);
        r != ERROR_SUCCESS)
        return Failed(r);
    if (withValue) {
        std::string name = a.value ? winhost::Utf8ToAnsi(*a.value) : "";
        DWORD size = 0;
        if (!a.force &&
            winhost::RegQueryValueExA(key, name.c_str(), nullptr, nullptr, nullptr, &size) ==
                ERROR_SUCCESS &&
            !Confirm("Value " +
                     (name.empty() ? std::string("(Default)") : winhost::AnsiToUtf8(name)) +
                     " exists, overwrite")) {
            std::cout << "The operation was canceled by the user.\n";
            return kOk;
        }
        if (LONG r = winhost::RegSetValueExA(key, name.c_str(), 0, type,
                                             reinterpret_cast<const BYTE*>(data.data()),
                                             static_cast<DWORD>(data.size()));
            r != ERROR_SUCCESS)
            return Failed(r);
    }
    std::cout << kDone << "\n";
    return kOk;
}

// --- delete -------------------------------------------------------------------------

// Deletes a key with its whole tree, deepest keys first.
LONG DeleteTree(HKEY parent, const std::string& sub) {
    {
        OpenKey key;
        if (LONG r = winhost::RegOpenKeyExA(parent, sub.c_str(), 0, KEY_ALL_ACCESS, key.Out());
            r != ERROR_SUCCESS)
            return r;
        for (const std::string& child : ReadSubKeys(key))
            if (LONG r = DeleteTree(key, child); r != ERROR_SUCCESS)
                return r;
    }
    return winhost::RegDeleteKeyA(parent, sub.c_str());
}

int Delete(const Args& a) {
    if (a.positional.size() != 1)
        throw Usage("ERROR: Invalid syntax. REG DELETE KeyName [/v ValueName | /ve | /va] [/f]");
    KeyName k = ParseKey(a.positional[0]);
    OpenKey key;
    if (LONG r = winhost::RegOpenKeyExA(k.root->key, k.sub.c_str(), 0, KEY_READ, key.Out());
        r != ERROR_SUCCESS)
        return Failed(r);
    std::string shown = winhost::AnsiToUtf8(k.Full());
    if (a.value || a.defaultValue || a.allValues) {
        std::string name = a.value ? winhost::Utf8ToAnsi(*a.value) : "";
        std::vector<std::string> names;
        if (a.allValues) {
            for (const Value& v : ReadValues(key))
                names.push_back(v.name);
        } else {
            DWORD size = 0;
            if (LONG r =
                    winhost::RegQueryValueExA(key, name.c_str(), nullptr, nullptr, nullptr, &size);
                r != ERROR_SUCCESS)
                return Failed(r);
            names.push_back(name);
        }
        std::string what = a.allValues
                               ? "all values under the registry key " + shown
                               : "the registry value " + (name.empty() ? std::string("(Default)")
                                                                       : winhost::AnsiToUtf8(name));
        if (!a.force && !Confirm("Delete " + what)) {
            std::cout << "The operation was canceled by the user.\n";
            return kOk;
        }
        OpenKey writable;
        if (LONG r = winhost::RegOpenKeyExA(k.root->key, k.sub.c_str(), 0, KEY_ALL_ACCESS,
                                            writable.Out());
            r != ERROR_SUCCESS)
            return Failed(r);
        for (const std::string& n : names)
            if (LONG r = winhost::RegDeleteValueA(writable, n.c_str()); r != ERROR_SUCCESS)
                return Failed(r);
        std::cout << kDone << "\n";
        return kOk;
    }
    if (k.sub.empty())
        return Failed(ERROR_ACCESS_DENIED); // a root cannot be deleted
    if (!a.force && !Confirm("Permanently delete the registry key " + shown)) {
        std::cout << "The operation was canceled by the user.\n";
        return kOk;
    }
    if (LONG r = DeleteTree(k.root->key, k.sub); r != ERROR_SUCCESS)
        return Failed(r);
    std::cout << kDone << "\n";
    return kOk;
}

// --- import and export ----------------------------------------------------------------

// A file named on the command line: a host path, or a Windows path of the machine.
std::string HostFile(const std::string& name) {
    if (name.size() >= 2 && name[1] == ':')
        if (auto host = winhost::hosted::ToHostPath(winhost::Utf8ToAnsi(name)))
            return *host;
    return name;
}

int Import(const Args& a) {
    if (a.positional.size() != 1)
        throw Usage("ERROR: Invalid syntax. REG IMPORT FileName");
    const std::string& name = a.positional[0];
    std::string file = HostFile(name);
    struct stat st {};
    if (stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::cerr << "ERROR: " << name << " is a folder, not a file.\n";
        return kFailed;
    }
    std::ifstream in(file, std::ios::binary);
    std::string bytes;
    if (in)
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad()) {
        std::cerr << "ERROR: Error opening the file " << name << ": " << std::strerror(errno)
                  << ".\n";
        return kFailed;
    }
    std::string error;
    if (!winhost::hosted::ImportRegistryText(bytes, &error)) {
        std::cerr << "ERROR: " << name << ": " << error << "\n";
        return kFailed;
    }
    std::cout << kDone << "\n";
    return kOk;
}

// The .reg text as the platform's tool writes it: UTF-16LE after a byte order mark,
// lines ending in CR LF.
std::string Utf16WithCrLf(const std::string& utf8) {
    std::string crlf;
    for (char c : utf8) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    std::u16string wide = u"\uFEFF" + winhost::Utf8ToWide(crlf);
    std::string out;
    out.reserve(wide.size() * 2);
    for (char16_t c : wide) {
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

int Export(const Args& a) {
    if (a.positional.size() != 2)
        throw Usage("ERROR: Invalid syntax. REG EXPORT KeyName FileName [/y]");
    KeyName k = ParseKey(a.positional[0]);
    std::string text, error;
    if (!winhost::hosted::ExportRegistryText(winhost::AnsiToUtf8(k.Full()), &text, &error)) {
        std::cerr << "ERROR: " << error << "\n";
        return kFailed;
    }
    std::string file = HostFile(a.positional[1]);
    if (!a.yes && std::ifstream(file).good() &&
        !Confirm("File " + a.positional[1] + " already exists. Overwrite")) {
        std::cout << "The operation was canceled by the user.\n";
        return kOk;
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << Utf16WithCrLf(text);
    if (!out.flush()) {
        std::cerr << "ERROR: Error opening the file. There may be a disk or file system error.\n";
        return kFailed;
    }
    std::cout << kDone << "\n";
    return kOk;
}

const char* kHelp = R"(usage: lumo reg OPERATION [arguments]

  reg query  KeyName [/v ValueName | /ve] [/s] [/f Data]
  reg add    KeyName [/v ValueName | /ve] [/t Type] [/s Separator] [/d Data] [/f]
  reg delete KeyName [/v ValueName | /ve | /va] [/f]
  reg import FileName
  reg export KeyName FileName [/y]

  KeyName    ROOT\SubKey, ROOT one of HKLM, HKCU, HKCR, HKU, HKCC or their full names
  /v /ve     a value by name, or the key's default value; /va all values (delete)
  /t         REG_SZ (default), REG_MULTI_SZ, REG_EXPAND_SZ, REG_DWORD, REG_QWORD,
             REG_BINARY, REG_NONE, REG_DWORD_BIG_ENDIAN
  /d         the data: a number (decimal or 0x hex), hex digits for binary data, strings
             of REG_MULTI_SZ separated by \0 (or by /s Separator)
  /f         add and delete: do not ask before overwriting or deleting;
             query: find Data in key names, value names and string data
  /s         query: every key below as well
  /y         export: overwrite the file without asking
  import reads UTF-16LE (with its byte order mark) and UTF-8; export writes UTF-16LE
  with a byte order mark and CR LF, as the platform's reg tool does.
  Exit codes: 0 done, 1 failed, 2 bad arguments.
)";

int Dispatch(const std::vector<std::string>& all) {
    if (all.empty())
        throw Usage("ERROR: Invalid syntax. Type \"lumo reg --help\" for usage.");
    std::string op = all[0];
    for (char& c : op)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (op == "--help" || op == "-h" || op == "/?") {
        std::cout << kHelp;
        return kOk;
    }
    std::vector<std::string> rest(all.begin() + 1, all.end());
    for (const std::string& s : rest)
        if (s == "/?" || s == "--help" || s == "-h") {
            std::cout << kHelp;
            return kOk;
        }
    Args a = ParseArgs(op, rest);
    if (!RequireMachine())
        return kFailed;
    if (op == "query")
        return Query(a);
    if (op == "add")
        return Add(a);
    if (op == "delete")
        return Delete(a);
    if (op == "import")
        return Import(a);
    if (op == "export")
        return Export(a);
    throw Usage("ERROR: Invalid syntax. Unknown operation " + all[0] +
                " (query, add, delete, import, export).");
}

} // namespace

void AddRegCommands(CLI::App& app) {
    auto* reg = app.add_subcommand(
        "reg", "the machine's registry, as the platform's reg tool (see lumo reg --help)");
    // The reg tool's own slash options are read here, not by the option parser.
    reg->prefix_command();
    reg->set_help_flag();
    reg->callback([reg] {
        std::vector<std::string> args = reg->remaining();
        try {
            Run([&] { return Dispatch(args); });
        } catch (const Usage& u) {
            std::cerr << u.Text() << "\n";
            SetExitCode(kBadArguments);
        }
    });
}

} // namespace lumo::cli
