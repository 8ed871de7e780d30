// Services of the hosted machine itself: its folder, its settings and the mapping of
// Windows paths onto the host's files. For the machine's tools and tests only; the
// monitor's own code never includes this header.
#pragma once

#include "winhost/types.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winhost::hosted {

// The emulated systems a machine can be.
struct OsInfo {
    const char* name;  // as machine.conf spells it: "xp-sp2"
    const char* title; // "Windows XP Service Pack 2"
    DWORD platformId;  // 2 for the NT line, 1 for the 95 family
    DWORD major, minor, build;
    WORD servicePackMajor, servicePackMinor;
};
const std::vector<OsInfo>& KnownSystems();
const OsInfo* FindSystem(const std::string& name);

// The settings of machine.conf.
struct MachineConfig {
    std::string os = "xp-sp2";
    UINT codePage = 1252;
    std::string administrators = "sudo"; // host group whose members are administrators
    double timeScale = 1.0;
    std::string network = "isolated"; // "isolated" or "open"
    std::string computerName = "LUMOHOST";
    bool debugToStderr = false;          // mirror debugger output to stderr
    LONGLONG timeAnchor = 0;             // calendar second at which scaled time began
    ULONGLONG tickOffset = 0;            // machine milliseconds added to every tick count
    bool elevationConsent = true;        // "elevation": how the user answers a consent prompt
    std::vector<std::pair<std::string, std::string>> extra; // other keys, kept as written
};

// The tickOffset with which a machine of this time scale reads this 32-bit tick count now
// (and counts on from it): a machine whose tick count wraps soon, for the code that must
// measure time across the wrap.
ULONGLONG TickOffsetReaching(DWORD tickCount, double timeScale);

// The machine folder: $LUMO_MACHINE, else ${XDG_STATE_HOME:-~/.local/state}/lumo/machine.
std::string MachineRoot();

// Binds this process to a machine folder (as if LUMO_MACHINE named it) before first use.
// Returns false once the machine is in use by this process under another folder.
bool UseMachine(const std::string& root);

// Creates the folder layout and machine.conf if missing; existing files are kept. The
// folders that other users reach are given their protection (see docs/machine-files.md)
// when the caller owns them.
// Returns false with an error text when the folder cannot be made or written.
bool InitMachine(const std::string& root, const MachineConfig& config, std::string* error);

// Creates the machine of this process on first use (the tools call this first).
bool EnsureMachine(std::string* error);

// The configuration of this process's machine, read once. A bad line of machine.conf is
// reported on stderr with its line, and only that setting keeps its default; the tools
// refuse to work on such a machine instead (their check is ReadConfig).
const MachineConfig& Config();

// Takes one setting of machine.conf (key and value as the file spells them) into a
// configuration, after checking the value against what the setting allows. False with
// the value and the allowed ones in words ("'5000' is not a number from 0.001 to 1000")
// when the value is bad; unknown keys are kept as written.
bool SetConfigValue(MachineConfig* config, const std::string& key, const std::string& value,
                    std::string* problem);

// One bad line of machine.conf.
struct ConfigProblem {
    std::string key;  // empty for a line that is no key=value line
    std::string text; // "<folder>/machine.conf:4: timescale '5000' is not a number ..."
};

// Reads machine.conf of a folder: false with the file's first bad line (path, line
// number, what is wrong), leaving the configuration as it was.
bool ReadConfig(const std::string& root, MachineConfig* config, std::string* error);
// Reads every good line of machine.conf over the defaults and lists the bad ones; false
// only when the file cannot be read.
bool ReadConfigLines(const std::string& root, MachineConfig* config,
                     std::vector<ConfigProblem>* problems, std::string* error);
// Writes machine.conf; false (writing nothing) when a value is one that reading refuses.
bool WriteConfig(const std::string& root, const MachineConfig& config, std::string* error);

// Folders of the machine on the host.
std::string RegistryFolder();     // $M/registry: the administrators' hives
std::string UserRegistryFolder(); // $M/registry/users/<user>: the calling user's own hive
std::string RunFolder();          // $M/run
// Why the run folder is not the machine's keepers' own (others could put entries there,
// or it is a link), or an empty text: a service trusts its names in it only then.
std::string RunFolderProblem();
std::string DriveCFolder();       // $M/drive_c

// Windows path to host path: C:\ maps onto drive_c/, Z:\ onto the host's root; every
// existing component is matched without regard to case, and short (8.3) names resolve to
// the entry they stand for. Relative paths are taken against the current directory.
// No value when the path cannot be mapped (another drive, a UNC path, an empty text).
std::optional<std::string> ToHostPath(const std::string& windowsPath);

// Host path to Windows path: below drive_c/ as C:\..., elsewhere as Z:\....
std::string ToWindowsPath(const std::string& hostPath);

// The host user's name and whether it is root.
std::string HostUserName();

// --- the network ---

// Whether this process runs in the computer's own network namespace, where the machine's
// network policy (MachineConfig::network) applies. When it cannot be told, the answer is
// yes. reason, when given, says what was found.
bool InComputersNetworkNamespace(std::string* reason = nullptr);

// For tests of the policy: the namespace test compares these two files instead of this
// process's network namespace and the computer's (the same file: the computer's own
// namespace; a file that cannot be read: the same). Empty texts restore the real test.
void SetNetworkNamespaceProbe(const std::string& ownPath, const std::string& computerPath);

// --- the registry's files ---

// Imports .reg text (UTF-16LE with its byte order mark, or UTF-8) into the machine's
// registry: all of it, or on a fault of the text nothing (the error names the line).
// Keys below the administrators' roots need an administrator.
bool ImportRegistryText(std::string_view bytes, std::string* error);

// A key with its whole tree as .reg text in UTF-8 with line feeds, header included.
// keyPath is UTF-8, beginning with a root's full or short name.
bool ExportRegistryText(const std::string& keyPath, std::string* text, std::string* error);

// The last problem the registry met with its files in this process (a hive that does
// not parse, names its file and line), or an empty text.
std::string RegistryProblem();

// --- security descriptors, as the services that protect objects read them ---

struct AccessEntry {
    std::string sid;   // "S-1-1-0" (Everyone), "S-1-5-32-544" (Administrators) ...
    bool allowed;      // a grant; false: a denial
    DWORD permissions; // the rights as given
    DWORD inheritance; // OBJECT_INHERIT_ACE, CONTAINER_INHERIT_ACE ...
};

struct DescriptorInfo {
    bool hasDacl = false;  // an access list is present: it alone says who may use the object
    bool nullDacl = false; // one said present but given none: everyone may
    std::vector<AccessEntry> entries;
};

// Reads a descriptor made with InitializeSecurityDescriptor; false if it is none.
bool DescribeSecurityDescriptor(const void* descriptor, DescriptorInfo* info);

// The text form of a SID record ("S-1-5-32-544"); empty for none.
std::string SidText(const void* sid);

// --- the machine's restart ---

// The shutdown or restart request that ExitWindowsEx recorded in run/restart-requested
// (its "key=value" lines), or no value when none is pending.
std::optional<std::string> RestartRequest();

// A file operation scheduled for the next restart, as the platform records it: on the NT
// line in the value "PendingFileRenameOperations" of the session manager's key (pairs of
// "\??\source" and "\??\target", "!" before a target that may be replaced, an empty
// target for a deletion), on the 95 family as "target=source" in the "rename" section of
// wininit.ini ("NUL" as the target for a deletion).
struct RestartOperation {
    std::string source;
    std::string target;   // empty: delete the source
    bool replace = false; // the target may be replaced
    std::string from;     // where it is recorded: "registry" or "wininit.ini"
};
std::vector<RestartOperation> PendingRestartOperations();

// Restarts the machine's files: carries out the scheduled operations in their order (the
// registry's, then wininit.ini's, which becomes wininit.bak), removes them and the
// restart request. Returns one line per thing done or failed; *allDone tells whether
// everything was carried out.
std::vector<std::string> CarryOutRestart(bool* allDone);

// --- the firewall ---

// Which firewall the emulated system has, and its state as the machine keeps it (names
// and texts in UTF-8).
enum class FirewallKind {
    None,  // NT 4, 2000, XP SP1, the 95 family
    Xp,    // the XP SP2 firewall (XP SP2, Server 2003 SP1)
    Vista, // the Vista firewall (Vista and later), which also serves the XP interfaces
};
struct FirewallPort {
    LONG port = 0;
    std::string protocol; // "TCP" or "UDP"
    std::string scope;
    bool enabled = false;
    std::string name;
};
struct FirewallRule {
    std::string id;   // the registry value's name
    std::string text; // the stored form, "v2.10|Action=Allow|..."
    std::string name;
    bool enabled = false;
};
struct FirewallState {
    FirewallKind kind = FirewallKind::None;
    bool on = false;
    std::vector<FirewallPort> openPorts; // as the XP interfaces show them
    std::vector<FirewallRule> rules;     // the Vista firewall's only
};
// False with an error text when the state cannot be read.
bool ReadFirewall(FirewallState* state, std::string* error);

} // namespace winhost::hosted
