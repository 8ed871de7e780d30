// The one place that talks to the Windows firewall: the XP SP2 firewall's globally opened
// ports (query whether the firewall is on, whether a port is listed and enabled, add and
// remove a port), and the Vista firewall's inbound rule for the monitor, made through an
// elevated policy so that the user is asked for consent. Which of them a caller uses, and
// when, is the caller's decision.
//
// A handler is made, used and destroyed on one thread. Failures come back as statuses
// (the Vista pair reports its own to the log only); nothing is raised.
#pragma once

#include "foundation/ComPtr.h"
#include "winhost/firewall.h"

namespace Zorvik::System {

class XPFirewallHandler {
public:
    // The protocol of every port and rule: UDP.
    static constexpr NET_FW_IP_PROTOCOL kProtocol = NET_FW_IP_PROTOCOL_UDP;

    XPFirewallHandler() = default;
    // Releases the profile and, when this object entered COM, leaves it.
    virtual ~XPFirewallHandler();
    XPFirewallHandler(const XPFirewallHandler&) = delete;
    XPFirewallHandler& operator=(const XPFirewallHandler&) = delete;

    // Enters COM and keeps the firewall's current profile. E_NOTIMPL on a system that has
    // no such firewall (before XP, the 95 family); the creation's status where the
    // firewall's classes are missing (XP before SP2).
    HRESULT Init();

    // The next four need a successful Init on this object (E_POINTER otherwise).
    HRESULT IsFirewallOn(bool& on);
    // A port not listed gives S_OK with both false.
    HRESULT IsFirewallPortEnabled(LONG portNumber, NET_FW_IP_PROTOCOL protocol, bool& exists,
                                  bool& enabled);
    // Adds the port to the globally opened ports unless it is listed and enabled already;
    // an empty name is E_OUTOFMEMORY, as a failed text allocation.
    HRESULT WindowsFirewallPortAdd(LONG portNumber, NET_FW_IP_PROTOCOL protocol, const WCHAR* name,
                                   bool enabled);
    HRESULT WindowsFirewallPortRemove(LONG portNumber, NET_FW_IP_PROTOCOL protocol);

    // The Vista rule "VELK VISTA LUMO Port" for a remote port: added (even when a rule of
    // that name exists already) and removed (one rule of the name each call). Each enters
    // and leaves COM itself.
    static void OpenVistaPort(LONG portNumber);
    static void RemoveVistaPort();

private:
    Com::ComPtr<INetFwProfile> myProfile;
    bool myComInitialized = false;
};

} // namespace Zorvik::System
