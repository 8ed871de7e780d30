// lumo firewall [--on | --off]: whether the machine's system has a firewall and whether it
// is on, the globally opened ports and the rules; switching it on or off goes through the
// firewall's own objects, with their rights (an administrator's).
#include "Command.h"
#include "winhost/com.h"
#include "winhost/firewall.h"
#include "winhost/hosted.h"

#include <cstdio>
#include <iostream>

namespace lumo::cli {
namespace {

std::string StatusText(HRESULT status) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(status));
    std::string message(winhost::SystemMessage(static_cast<DWORD>(status)));
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
        message.pop_back();
    return std::string(code) + (message.empty() ? "" : " (" + message + ")");
}

const char* KindText(winhost::hosted::FirewallKind kind) {
    switch (kind) {
    case winhost::hosted::FirewallKind::Xp:
        return "the Windows Firewall of XP Service Pack 2";
    case winhost::hosted::FirewallKind::Vista:
        return "the Windows Firewall of Vista";
    default:
        return "none";
    }
}

// Switches the current profile through the firewall's objects.
HRESULT SwitchFirewall(bool on) {
    HRESULT status = winhost::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(status))
        return status;
    INetFwMgr* manager = nullptr;
    INetFwPolicy* policy = nullptr;
    INetFwProfile* profile = nullptr;
    status = winhost::CoCreateInstance(CLSID_NetFwMgr, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwMgr,
                                       reinterpret_cast<void**>(&manager));
    if (SUCCEEDED(status))
        status = manager->get_LocalPolicy(&policy);
    if (SUCCEEDED(status))
        status = policy->get_CurrentProfile(&profile);
    if (SUCCEEDED(status))
        status = profile->put_FirewallEnabled(on ? VARIANT_TRUE : VARIANT_FALSE);
    for (IUnknown* object : {static_cast<IUnknown*>(profile), static_cast<IUnknown*>(policy),
                             static_cast<IUnknown*>(manager)})
        if (object)
            object->Release();
    winhost::CoUninitialize();
    return status;
}

void ShowPorts(const winhost::hosted::FirewallState& state) {
    std::cout << "globally opened ports:";
    if (state.openPorts.empty())
        std::cout << " none";
    std::cout << "\n";
    for (const auto& p : state.openPorts)
        std::cout << "  " << p.port << "/" << p.protocol << "  "
                  << (p.enabled ? "enabled " : "disabled") << "  scope " << p.scope << "  "
                  << p.name << "\n";
}

void ShowRules(const winhost::hosted::FirewallState& state) {
    std::cout << "rules:";
    if (state.rules.empty())
        std::cout << " none";
    std::cout << "\n";
    for (const auto& r : state.rules)
        std::cout << "  " << r.name << (r.enabled ? "" : " (disabled)") << "\n    " << r.id << " = "
                  << r.text << "\n";
}

int Show(bool on, bool off) {
    if (!RequireMachine())
        return kFailed;
    const auto& config = winhost::hosted::Config();
    const auto* os = winhost::hosted::FindSystem(config.os);
    winhost::hosted::FirewallState state;
    std::string error;
    if (!winhost::hosted::ReadFirewall(&state, &error)) {
        Fail(error);
        return kFailed;
    }
    if ((on || off) && state.kind == winhost::hosted::FirewallKind::None) {
        Fail(std::string("this system has no firewall (") + (os ? os->title : config.os.c_str()) +
             ")");
        return kFailed;
    }
    if (on || off) {
        HRESULT status = SwitchFirewall(on);
        if (FAILED(status)) {
            Fail("cannot switch the firewall " + std::string(on ? "on" : "off") + ": " +
                 StatusText(status));
            return kFailed;
        }
        if (!winhost::hosted::ReadFirewall(&state, &error)) {
            Fail(error);
            return kFailed;
        }
    }
    std::cout << "system:    " << config.os << " (" << (os ? os->title : "?") << ")\n"
              << "firewall:  " << KindText(state.kind);
    if (state.kind == winhost::hosted::FirewallKind::None) {
        std::cout << "\n";
        return kOk;
    }
    std::cout << ", " << (state.on ? "on" : "off") << "\n";
    bool vista = state.kind == winhost::hosted::FirewallKind::Vista;
    if (vista)
        std::cout << "elevation: the consent prompt is answered "
                  << (config.elevationConsent ? "yes" : "no") << "\n";
    ShowPorts(state);
    if (vista)
        ShowRules(state);
    return kOk;
}

} // namespace

void AddFirewallCommands(CLI::App& app) {
    auto* firewall = app.add_subcommand(
        "firewall", "show the machine's firewall: on or off, its opened ports and rules");
    static bool on = false, off = false;
    auto* onFlag = firewall->add_flag("--on", on, "switch the firewall on (an administrator's)");
    firewall->add_flag("--off", off, "switch the firewall off (an administrator's)")
        ->excludes(onFlag);
    firewall->callback([] { Run([] { return Show(on, off); }); });
}

} // namespace lumo::cli
