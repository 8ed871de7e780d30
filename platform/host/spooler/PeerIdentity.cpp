#include "host/spooler/PeerIdentity.h"

#include "winhost/hosted.h"
#include "winhost/system.h"

#include <algorithm>
#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace winhost::host {
namespace {

std::string UserName(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{}, *found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    return "uid" + std::to_string(uid);
}

// The machine's administrators group, if the host has it.
bool AdministratorsGroup(gid_t* gid) {
    const std::string& name = hosted::Config().administrators;
    if (name.empty())
        return false;
    std::vector<char> buffer(16384);
    group entry{}, *found = nullptr;
    if (getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    *gid = found->gr_gid;
    return true;
}

// The groups the peer had when it connected (its primary one too).
std::vector<gid_t> PeerGroups(int socket, gid_t primary) {
    std::vector<gid_t> groups(64);
    for (int attempt = 0; attempt < 4; ++attempt) {
        socklen_t size = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
        if (getsockopt(socket, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &size) == 0) {
            groups.resize(size / sizeof(gid_t));
            groups.push_back(primary);
            return groups;
        }
        if (errno != ERANGE)
            break;
        groups.resize(size / sizeof(gid_t) + 1);
    }
    return {primary};
}

} // namespace

bool PeerUid(int socket, uint32_t* uid) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials)
        return false;
    *uid = credentials.uid;
    return true;
}

bool PeerCaller(int socket, hosted::SpoolerCaller* caller) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials)
        return false;
    caller->remote = true;
    caller->uid = credentials.uid;
    caller->pid = static_cast<uint32_t>(credentials.pid);
    caller->userName = UserName(credentials.uid);
    gid_t administrators = 0;
    std::vector<gid_t> groups = PeerGroups(socket, credentials.gid);
    caller->administrator = credentials.uid == 0 || (AdministratorsGroup(&administrators) &&
                                                     std::find(groups.begin(), groups.end(),
                                                               administrators) != groups.end());
    return true;
}

hosted::SpoolerCaller OwnCaller() {
    hosted::SpoolerCaller caller;
    caller.uid = geteuid();
    caller.pid = static_cast<uint32_t>(getpid());
    caller.userName = UserName(geteuid());
    caller.administrator = IsUserAdmin() != FALSE;
    return caller;
}

} // namespace winhost::host
