#include "InterfaceAddresses.h"

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

namespace lumo::printserver {

InterfaceAddresses::~InterfaceAddresses() {
    RemoveAll();
}

bool InterfaceAddresses::Open(const std::string& name, std::string* error) {
    myIndex = static_cast<int>(if_nametoindex(name.c_str()));
    if (myIndex == 0) {
        *error = "no network interface " + name + " (run inside ./lumo net)";
        return false;
    }
    mySocket.Reset(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!mySocket.Valid()) {
        *error = std::string("cannot open netlink: ") + std::strerror(errno);
        return false;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    if (bind(mySocket.Get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        *error = std::string("cannot bind netlink: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// Sends one address request and waits for its acknowledgement; returns 0 or the
// negative errno that the kernel answered.
int InterfaceAddresses::Request(uint16_t type, uint16_t flags, in_addr_t addr) {
    struct {
        nlmsghdr header;
        ifaddrmsg body;
        char attributes[64];
    } request{};
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | NLM_F_ACK | flags);
    request.header.nlmsg_seq = ++mySeq;
    request.body.ifa_family = AF_INET;
    request.body.ifa_prefixlen = 32;
    request.body.ifa_scope = RT_SCOPE_UNIVERSE;
    request.body.ifa_index = static_cast<uint32_t>(myIndex);
    size_t length = NLMSG_LENGTH(sizeof(ifaddrmsg));
    for (uint16_t attribute : {IFA_LOCAL, IFA_ADDRESS}) {
        auto* rta =
            reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&request) + NLMSG_ALIGN(length));
        rta->rta_type = attribute;
        rta->rta_len = RTA_LENGTH(sizeof addr);
        std::memcpy(RTA_DATA(rta), &addr, sizeof addr);
        length = NLMSG_ALIGN(length) + RTA_ALIGN(rta->rta_len);
    }
    request.header.nlmsg_len = static_cast<uint32_t>(length);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(mySocket.Get(), &request, length, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) < 0)
        return -errno;
    char answer[4096];
    for (int tries = 0; tries < 16; ++tries) {
        ssize_t n = recv(mySocket.Get(), answer, sizeof answer, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -errno;
        }
        for (auto* h = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(h, static_cast<size_t>(n));
             h = NLMSG_NEXT(h, n)) {
            if (h->nlmsg_seq != mySeq || h->nlmsg_type != NLMSG_ERROR)
                continue;
            return reinterpret_cast<nlmsgerr*>(NLMSG_DATA(h))->error;
        }
    }
    return -EIO;
}

InterfaceAddresses::Claim InterfaceAddresses::Add(in_addr_t addr, std::string* error) {
    int rc = Request(RTM_NEWADDR, NLM_F_CREATE | NLM_F_EXCL, addr);
    if (rc == 0) {
        myAdded.push_back(addr);
        return Claim::Added;
    }
    if (rc == -EEXIST)
        return Claim::Exists;
    *error = std::string("cannot add the address: ") + std::strerror(-rc);
    return Claim::Failed;
}

void InterfaceAddresses::RemoveAll() {
    if (!mySocket.Valid())
        return;
    for (in_addr_t addr : myAdded)
        Request(RTM_DELADDR, 0, addr);
    myAdded.clear();
}

} // namespace lumo::printserver
