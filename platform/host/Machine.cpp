// The machine folder: its settings and the mapping of Windows paths onto it.

#include "host/Machine.h"

#include "host/MachineFolders.h"
#include "host/SharedFiles.h"
#include "host/ShortNames.h"
#include "host/TextScan.h"
#include "winhost/forksafe.h"
#include "winhost/hosted.h"
#include "winhost/text.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <pwd.h>
#include <sstream>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace winhost::hosted {
namespace {

using host::Trim;

ForkSafeMutex& theBindLock = *new ForkSafeMutex;
// Set by UseMachine or at first use. Like every state of the library, never destroyed: a
// thread still running at exit (an abandoned name lookup) and the unload hooks of modules
// at the end of the process find it.
std::string& theBoundRoot = *new std::string;
std::atomic<MachineConfig*> theConfig{nullptr};

std::string Absolute(const std::string& path) {
    if (path.empty() || path[0] == '/')
        return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
        return path;
    return std::string(cwd) + "/" + path;
}

std::string DefaultRoot() {
    if (const char* m = std::getenv("LUMO_MACHINE"); m && *m)
        return Absolute(m);
    std::string state;
    if (const char* x = std::getenv("XDG_STATE_HOME"); x && *x) {
        state = x;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            if (passwd* pw = getpwuid(geteuid()))
                home = pw->pw_dir;
        }
        state = std::string(home ? home : "/tmp") + "/.local/state";
    }
    return Absolute(state + "/lumo/machine");
}

bool MakeDirs(const std::string& path, std::string* error) {
    std::string cur;
    std::stringstream parts(path);
    std::string part;
    if (!path.empty() && path[0] == '/')
        cur = "";
    while (std::getline(parts, part, '/')) {
        if (part.empty())
            continue;
        cur += "/" + part;
        if (mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) {
            if (error)
                *error = "cannot create folder " + cur + ": " + std::strerror(errno);
            return false;
        }
    }
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (error)
            *error = path + " is not a folder";
        return false;
    }
    return true;
}

bool WriteFileIfMissing(const std::string& path, const std::string& content, std::string* error) {
    if (access(path.c_str(), F_OK) == 0)
        return true;
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out) {
        if (error)
            *error = "cannot write " + path;
        return false;
    }
    return true;
}

std::string FormatScale(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// The components of a path, with "." and ".." resolved and empty ones dropped.
std::vector<std::string> SplitPath(const std::string& path, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(separator, start);
        if (end == std::string::npos)
            end = path.size();
        std::string_view part(path.data() + start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
            continue;
        }
        parts.emplace_back(part);
    }
    return parts;
}

// The current directory as the machine sees it, used for relative Windows paths.
std::string CurrentDirectoryWindows() {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
        return "C:\\";
    return ToWindowsPath(cwd);
}

} // namespace

const std::vector<OsInfo>& KnownSystems() {
    // Never destroyed, as no state of the library is: modules' unload hooks still ask for
    // the system at the very end of the process.
    static const std::vector<OsInfo>& systems = *new std::vector<OsInfo>{
        {"nt4", "Windows NT 4.0 Service Pack 6", 2, 4, 0, 1381, 6, 0},
        {"2000", "Windows 2000 Service Pack 4", 2, 5, 0, 2195, 4, 0},
        {"xp", "Windows XP Service Pack 1", 2, 5, 1, 2600, 1, 0},
        {"xp-sp2", "Windows XP Service Pack 2", 2, 5, 1, 2600, 2, 0},
        {"2003-sp1", "Windows Server 2003 Service Pack 1", 2, 5, 2, 3790, 1, 0},
        {"vista", "Windows Vista Service Pack 1", 2, 6, 0, 6001, 1, 0},
        {"win7", "Windows 7 Service Pack 1", 2, 6, 1, 7601, 1, 0},
        {"win10", "Windows 10", 2, 10, 0, 19045, 0, 0},
        {"98", "Windows 98 Second Edition", 1, 4, 10, 2222, 0, 0},
        {"me", "Windows Millennium Edition", 1, 4, 90, 3000, 0, 0},
    };
    return systems;
}
[[maybe_unused]] const bool theSystemsMadeAtLoad = (KnownSystems(), true); // see winhost/forksafe.h

const OsInfo* FindSystem(const std::string& name) {
    // Plain ASCII comparison: the code page is not known while machine.conf is read.
    for (const OsInfo& os : KnownSystems())
        if (strcasecmp(os.name, name.c_str()) == 0)
            return &os;
    return nullptr;
}

std::string MachineRoot() {
    std::lock_guard guard(theBindLock);
    if (theBoundRoot.empty())
        theBoundRoot = DefaultRoot();
    return theBoundRoot;
}

bool UseMachine(const std::string& root) {
    std::lock_guard guard(theBindLock);
    std::string abs = Absolute(root);
    if (theConfig.load() && theBoundRoot != abs)
        return false;
    theBoundRoot = abs;
    setenv("LUMO_MACHINE", abs.c_str(), 1); // children of this process use it too
    return true;
}

namespace {

// The settings' rules. Each takes the value as the file spells it, or says what is wrong
// with it in the words of the allowed values.
constexpr double kMinTimeScale = 0.001, kMaxTimeScale = 1000;
constexpr size_t kMaxGroupName = 32, kMaxComputerName = 15;

bool Fails(std::string* problem, const std::string& value, const std::string& allowed) {
    *problem = "'" + value + "' " + allowed;
    return false;
}

bool OneOf(const std::string& value, std::initializer_list<const char*> allowed) {
    for (const char* a : allowed)
        if (value == a)
            return true;
    return false;
}

// Letters, digits and these marks only, from 1 to max characters.
bool NameOf(const std::string& value, size_t max, const char* marks) {
    if (value.empty() || value.size() > max)
        return false;
    for (char c : value)
        if (!std::isalnum(static_cast<unsigned char>(c)) && !std::strchr(marks, c))
            return false;
    return true;
}

bool WholeNumber(const std::string& value, LONGLONG* number) {
    if (value.empty() || !std::isdigit(static_cast<unsigned char>(value[0])))
        return false;
    char* end = nullptr;
    errno = 0;
    *number = std::strtoll(value.c_str(), &end, 10);
    return *end == '\0' && errno == 0;
}

std::string SystemNames() {
    std::string names;
    for (const OsInfo& os : KnownSystems())
        names += std::string(names.empty() ? "" : ", ") + os.name;
    return names;
}

} // namespace

bool SetConfigValue(MachineConfig* c, const std::string& key, const std::string& value,
                    std::string* problem) {
    if (key == "os") {
        if (!FindSystem(value))
            return Fails(problem, value, "is not a known system (" + SystemNames() + ")");
        c->os = value;
    } else if (key == "codepage") {
        if (!OneOf(value, {"1252", "28591", "65001"}))
            return Fails(problem, value, "is not a supported code page (1252, 28591 or 65001)");
        c->codePage = static_cast<UINT>(std::stoul(value));
    } else if (key == "administrators") {
        if (!NameOf(value, kMaxGroupName, "._-"))
            return Fails(problem, value,
                         "is not a group name (1 to 32 letters, digits, '.', '_' and '-')");
        c->administrators = value;
    } else if (key == "timescale") {
        char* end = nullptr;
        double scale = std::strtod(value.c_str(), &end);
        if (value.empty() || *end != '\0' || !(scale >= kMinTimeScale && scale <= kMaxTimeScale))
            return Fails(problem, value, "is not a number from 0.001 to 1000");
        c->timeScale = scale;
    } else if (key == "network") {
        if (!OneOf(value, {"isolated", "open"}))
            return Fails(problem, value, "is neither isolated nor open");
        c->network = value;
    } else if (key == "computername") {
        if (!NameOf(value, kMaxComputerName, "-_"))
            return Fails(problem, value,
                         "is not a computer name (1 to 15 letters, digits, '-' and '_')");
        c->computerName = value;
    } else if (key == "debug_stderr") {
        if (!OneOf(value, {"0", "1", "no", "yes", "false", "true"}))
            return Fails(problem, value, "is neither 0 nor 1");
        c->debugToStderr = OneOf(value, {"1", "yes", "true"});
    } else if (key == "elevation") {
        if (!OneOf(value, {"yes", "no"}))
            return Fails(problem, value, "is neither yes nor no");
        c->elevationConsent = value == "yes";
    } else if (key == "time_anchor") {
        LONGLONG anchor = 0;
        if (!WholeNumber(value, &anchor))
            return Fails(problem, value, "is not a whole number of seconds, 0 or more");
        c->timeAnchor = anchor;
    } else if (key == "tick_offset") {
        LONGLONG offset = 0;
        if (!WholeNumber(value, &offset))
            return Fails(problem, value, "is not a whole number of milliseconds, 0 or more");
        c->tickOffset = static_cast<ULONGLONG>(offset);
    } else {
        c->extra.emplace_back(key, value);
    }
    return true;
}

bool ReadConfigLines(const std::string& root, MachineConfig* config,
                     std::vector<ConfigProblem>* problems, std::string* error) {
    std::string path = root + "/machine.conf";
    std::ifstream in(path);
    if (!in) {
        if (error)
            *error = "cannot read " + path;
        return false;
    }
    MachineConfig c;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::string t = Trim(line);
        if (t.empty() || t[0] == '#')
            continue;
        std::string where = path + ":" + std::to_string(number) + ": ";
        size_t eq = t.find('=');
        if (eq == std::string::npos) {
            problems->push_back({"", where + "not key=value"});
            continue;
        }
        std::string key = Trim(t.substr(0, eq));
        std::string problem;
        if (!SetConfigValue(&c, key, Trim(t.substr(eq + 1)), &problem))
            problems->push_back({key, where + key + " " + problem});
    }
    *config = c;
    return true;
}

bool ReadConfig(const std::string& root, MachineConfig* config, std::string* error) {
    MachineConfig c;
    std::vector<ConfigProblem> problems;
    if (!ReadConfigLines(root, &c, &problems, error))
        return false;
    if (!problems.empty()) {
        if (error)
            *error = problems.front().text;
        return false;
    }
    *config = c;
    return true;
}

bool WriteConfig(const std::string& root, const MachineConfig& c, std::string* error) {
    std::ostringstream out;
    out << "# The hosted machine. Read once by every process at its first use of the machine.\n"
        << "os=" << c.os << "\n"
        << "codepage=" << c.codePage << "\n"
        << "administrators=" << c.administrators << "\n"
        << "timescale=" << FormatScale(c.timeScale) << "\n"
        << "network=" << c.network << "\n"
        << "computername=" << c.computerName << "\n"
        << "debug_stderr=" << (c.debugToStderr ? 1 : 0) << "\n"
        << "time_anchor=" << c.timeAnchor << "\n"
        << "tick_offset=" << c.tickOffset << "\n"
        << "elevation=" << (c.elevationConsent ? "yes" : "no") << "\n";
    for (auto& [k, v] : c.extra)
        out << k << "=" << v << "\n";
    // What is written must read back: every value passes the reader's rules.
    std::istringstream lines(out.str());
    MachineConfig check;
    for (std::string line; std::getline(lines, line);) {
        size_t eq = line.find('=');
        std::string key = line.substr(0, eq), problem;
        if (line[0] != '#' && !SetConfigValue(&check, key, line.substr(eq + 1), &problem)) {
            if (error)
                *error = "cannot write " + root + "/machine.conf: " + key + " " + problem;
            return false;
        }
    }
    std::string tmp = root + "/machine.conf.tmp" + std::to_string(getpid());
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f << out.str();
        if (!f) {
            if (error)
                *error = "cannot write " + tmp;
            unlink(tmp.c_str());
            return false;
        }
    }
    if (rename(tmp.c_str(), (root + "/machine.conf").c_str()) != 0) {
        if (error)
            *error = "cannot write " + root + "/machine.conf: " + std::strerror(errno);
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

bool InitMachine(const std::string& rootIn, const MachineConfig& configIn, std::string* error) {
    std::string root = Absolute(rootIn);
    // System is the system directory of the 95 family (the NT line keeps it too).
    for (const char* sub : {"", "/drive_c/Windows/System32/drivers/etc", "/drive_c/Windows/System",
                            "/drive_c/Windows/Temp", "/drive_c/Program Files"}) {
        if (!MakeDirs(root + sub, error))
            return false;
    }
    MachineConfig existing;
    bool configured = access((root + "/machine.conf").c_str(), F_OK) == 0;
    if (configured && !ReadConfig(root, &existing, nullptr))
        existing = MachineConfig{};
    std::string administrators = configured ? existing.administrators : configIn.administrators;
    if (!host::ProtectMachineFolders(root, administrators, error))
        return false;
    if (access(root.c_str(), W_OK) != 0) {
        if (error)
            *error = "machine folder " + root + " is not writable";
        return false;
    }
    if (!configured) {
        MachineConfig c = configIn;
        if (c.timeAnchor == 0)
            c.timeAnchor = static_cast<LONGLONG>(std::time(nullptr));
        if (!WriteConfig(root, c, error))
            return false;
    }
    return WriteFileIfMissing(root + "/drive_c/Windows/System32/drivers/etc/hosts",
                              "# Names of the hosted machine, looked up before the system's.\n"
                              "127.0.0.1       localhost\n",
                              error);
}

bool EnsureMachine(std::string* error) {
    std::string root = MachineRoot();
    struct stat machine {};
    if (access((root + "/machine.conf").c_str(), F_OK) != 0 ||
        access((root + "/drive_c").c_str(), F_OK) != 0)
        return InitMachine(root, MachineConfig{}, error);
    // Its owner keeps the shared folders protected (a machine made before they were, or
    // one whose administrators group was changed since).
    if (lstat(root.c_str(), &machine) == 0 && machine.st_uid == geteuid()) {
        MachineConfig config;
        if (ReadConfig(root, &config, nullptr))
            return host::ProtectMachineFolders(root, config.administrators, error);
    }
    return true;
}

namespace {
ForkSafeMutex& ConfigLock() {
    static auto* lock = new ForkSafeMutex; // for the process's life
    return *lock;
}
[[maybe_unused]] const bool theMadeAtLoad = (ConfigLock(), true); // see winhost/forksafe.h
} // namespace

const MachineConfig& Config() {
    if (MachineConfig* c = theConfig.load(std::memory_order_acquire))
        return *c;
    std::lock_guard guard(ConfigLock());
    if (MachineConfig* c = theConfig.load())
        return *c;
    auto* c = new MachineConfig; // read once, kept for the life of the process
    std::string error;
    std::string root = MachineRoot();
    std::vector<ConfigProblem> problems;
    if (!EnsureMachine(&error) || !ReadConfigLines(root, c, &problems, &error)) {
        *c = MachineConfig{};
        host::ReportMachineProblem(error);
    } else if (!problems.empty()) {
        // The good lines hold; a bad one is told, never quietly taken as its default.
        std::string text;
        for (const ConfigProblem& p : problems)
            text += (text.empty() ? "" : "\nwinhost: ") + p.text;
        host::ReportMachineProblem(text +
                                   (problems.size() == 1 ? "; that setting keeps its default"
                                                         : "; those settings keep their defaults") +
                                   " until the line is mended (lumo machine init mends os, "
                                   "timescale and elevation)");
    }
    theConfig.store(c, std::memory_order_release);
    return *c;
}

std::string RegistryFolder() {
    return MachineRoot() + "/registry";
}
std::string UserRegistryFolder() {
    return RegistryFolder() + "/users/" + HostUserName();
}
std::string RunFolder() {
    return MachineRoot() + "/run";
}
std::string RunFolderProblem() {
    std::string run = RunFolder();
    struct stat status {};
    if (lstat(run.c_str(), &status) != 0)
        return run + " is missing";
    if (!S_ISDIR(status.st_mode))
        return run + " is not a folder";
    std::string why = host::DistrustFolder(run, host::FolderKind::Administrators);
    return why.empty() ? std::string() : run + " " + why;
}
std::string DriveCFolder() {
    return MachineRoot() + "/drive_c";
}

namespace {

// The host path of a machine path; each component as the machine matches names, or as it
// is written.
std::optional<std::string> HostPathOf(const std::string& windowsPathIn, bool matchNames) {
    std::string path = windowsPathIn;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    // "\\?\" (long path) and "\??\" (the object manager's form, as in the pending
    // renames of a restart) both stand for the plain path.
    if (path.rfind("\\\\?\\", 0) == 0 || path.rfind("\\??\\", 0) == 0)
        path = path.substr(4);
    if (path.empty() || path.rfind("\\\\", 0) == 0)
        return std::nullopt;
    if (!(path.size() >= 2 && path[1] == ':')) {
        std::string cwd = CurrentDirectoryWindows();
        if (path[0] == '\\')
            path = cwd.substr(0, 2) + path;
        else
            path = cwd + (cwd.back() == '\\' ? "" : "\\") + path;
    }
    char drive = AnsiUpper(path[0]);
    std::string base;
    if (drive == 'C')
        base = DriveCFolder();
    else if (drive == 'Z')
        base = "";
    else
        return std::nullopt;
    std::string host = base;
    for (const std::string& p : SplitPath(path.substr(2), '\\')) {
        std::string name = AnsiToUtf8(p);
        host += "/" + (matchNames ? host::ResolveComponent(host.empty() ? "/" : host, name) : name);
    }
    if (host.empty())
        host = "/";
    return host;
}

} // namespace

std::optional<std::string> ToHostPath(const std::string& windowsPathIn) {
    return HostPathOf(windowsPathIn, true);
}

std::string ToWindowsPath(const std::string& hostPathIn) {
    std::string hostPath = Absolute(hostPathIn);
    std::string drive = DriveCFolder();
    std::string rest;
    std::string prefix;
    if (hostPath == drive || hostPath.rfind(drive + "/", 0) == 0) {
        prefix = "C:";
        rest = hostPath.substr(drive.size());
    } else {
        prefix = "Z:";
        rest = hostPath;
    }
    std::string out = prefix;
    std::vector<std::string> parts = SplitPath(rest, '/');
    for (const std::string& p : parts)
        out += "\\" + Utf8ToAnsi(p);
    if (parts.empty())
        out += "\\";
    return out;
}

std::string HostUserName() {
    if (passwd* pw = getpwuid(geteuid()))
        return pw->pw_name;
    return std::to_string(geteuid());
}

} // namespace winhost::hosted

namespace winhost::host {

void ReportMachineProblem(const std::string& text) {
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true))
        std::fprintf(stderr, "winhost: %s\n", text.c_str());
}

bool NamesEqualNoCase(const std::string& a, const std::string& b) {
    std::u16string x = Utf8ToWide(a), y = Utf8ToWide(b);
    if (x.size() != y.size())
        return false;
    auto upper = [](char16_t c) -> char16_t {
        if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
            return static_cast<char16_t>(c - 32);
        return c;
    };
    for (size_t i = 0; i < x.size(); ++i)
        if (upper(x[i]) != upper(y[i]))
            return false;
    return true;
}

namespace {

// The last path mapped as written, with the machine it was mapped for: the log opens the
// same file for every record.
struct LastExactPath {
    ForkSafeMutex lock;
    std::string windows, root, host;
};
LastExactPath& TheLastExactPath() {
    static auto* last = new LastExactPath; // for the process's life
    return *last;
}
[[maybe_unused]] const bool theLastPathMadeAtLoad = (TheLastExactPath(), true);

// A path from a drive's root, which names the same file whatever the current folder is.
bool FromDriveRoot(const std::string& path) {
    return path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

} // namespace

std::optional<std::string> ExactHostPath(const std::string& windowsPath) {
    LastExactPath& last = TheLastExactPath();
    std::string root = hosted::MachineRoot();
    bool kept = FromDriveRoot(windowsPath);
    if (kept) {
        std::lock_guard guard(last.lock);
        if (last.windows == windowsPath && last.root == root)
            return last.host;
    }
    std::optional<std::string> host = hosted::HostPathOf(windowsPath, false);
    if (host && kept) {
        std::lock_guard guard(last.lock);
        last.windows = windowsPath;
        last.root = root;
        last.host = *host;
    }
    return host;
}

std::string ResolveComponent(const std::string& folder, const std::string& name) {
    // An exact match is the common case and costs one lookup.
    std::string exact = (folder == "/" ? "" : folder) + "/" + name;
    struct stat st {};
    if (lstat(exact.c_str(), &st) == 0)
        return name;
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return name;
    std::string found;
    while (dirent* e = readdir(dir)) {
        if (NamesEqualNoCase(e->d_name, name)) {
            found = e->d_name;
            break;
        }
    }
    closedir(dir);
    if (found.empty())
        found = EntryForShortName(folder, Utf8ToAnsi(name));
    return found.empty() ? name : found;
}

} // namespace winhost::host
