// The Windows firewall through its COM objects, as far as the system uses them.
//
// The firewall of Windows XP Service Pack 2 (also Server 2003 SP1) is reached through
// the manager (NetFwMgr): its local policy, the current profile, and that profile's
// globally opened ports. The firewall of Vista and later adds the policy NetFwPolicy2
// with its rules; it serves the XP objects too. Systems without a firewall do not have
// the classes (REGDB_E_CLASSNOTREG). Reading is everyone's; every change needs an
// administrator (E_ACCESSDENIED otherwise).
//
// Every method of these objects passes the fault point "firewall.call" first (natural
// error E_FAIL; an armed error with the high bit set is taken as the HRESULT itself, any
// other as a Win32 error).
#pragma once

#include "winhost/com.h"

enum NET_FW_IP_PROTOCOL {
    NET_FW_IP_PROTOCOL_TCP = 6,
    NET_FW_IP_PROTOCOL_UDP = 17,
    NET_FW_IP_PROTOCOL_ANY = 256,
};

enum NET_FW_RULE_DIRECTION {
    NET_FW_RULE_DIR_IN = 1,
    NET_FW_RULE_DIR_OUT = 2,
    NET_FW_RULE_DIR_MAX = 3,
};

enum NET_FW_ACTION {
    NET_FW_ACTION_BLOCK = 0,
    NET_FW_ACTION_ALLOW = 1,
    NET_FW_ACTION_MAX = 2,
};

enum NET_FW_PROFILE_TYPE2 {
    NET_FW_PROFILE2_DOMAIN = 0x1,
    NET_FW_PROFILE2_PRIVATE = 0x2,
    NET_FW_PROFILE2_PUBLIC = 0x4,
    NET_FW_PROFILE2_ALL = 0x7FFFFFFF,
};

// One entry of the globally opened ports. A new one (CoCreateInstance of NetFwOpenPort)
// is TCP, enabled, without port and name; it changes nothing until it is added. An entry
// given by Item is a copy: changing it does not change the firewall.
struct INetFwOpenPort : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Name(BSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Port(LONG* portNumber) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Port(LONG portNumber) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Protocol(NET_FW_IP_PROTOCOL* ipProtocol) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Protocol(NET_FW_IP_PROTOCOL ipProtocol) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL enabled) = 0;

protected:
    ~INetFwOpenPort() = default;
};

// The globally opened ports of a profile: one entry per port and protocol. Add replaces
// an entry of the same port and protocol; Item of a missing one fails with
// ERROR_FILE_NOT_FOUND as an HRESULT; Remove of a missing one changes nothing.
struct INetFwOpenPorts : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE Add(INetFwOpenPort* port) = 0;
    virtual HRESULT STDMETHODCALLTYPE Remove(LONG portNumber, NET_FW_IP_PROTOCOL ipProtocol) = 0;
    virtual HRESULT STDMETHODCALLTYPE Item(LONG portNumber, NET_FW_IP_PROTOCOL ipProtocol,
                                           INetFwOpenPort** openPort) = 0;

protected:
    ~INetFwOpenPorts() = default;
};

struct INetFwProfile : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_FirewallEnabled(VARIANT_BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_FirewallEnabled(VARIANT_BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_GloballyOpenPorts(INetFwOpenPorts** openPorts) = 0;

protected:
    ~INetFwProfile() = default;
};

struct INetFwPolicy : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_CurrentProfile(INetFwProfile** profile) = 0;

protected:
    ~INetFwPolicy() = default;
};

struct INetFwMgr : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_LocalPolicy(INetFwPolicy** localPolicy) = 0;

protected:
    ~INetFwMgr() = default;
};

// A rule of the Vista firewall. A new one (from "HNetCfg.FwRule") is inbound, allowing,
// for every protocol and profile, disabled, without a name. Names may not hold "|" nor be
// "all"; ports can be set only while the protocol is TCP or UDP.
struct INetFwRule : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Name(BSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Protocol(LONG* protocol) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Protocol(LONG protocol) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RemotePorts(BSTR* portNumbers) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_RemotePorts(BSTR portNumbers) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Direction(NET_FW_RULE_DIRECTION* direction) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Direction(NET_FW_RULE_DIRECTION direction) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Grouping(BSTR* context) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Grouping(BSTR context) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Profiles(LONG* profileTypes) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Profiles(LONG profileTypes) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Action(NET_FW_ACTION* action) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Action(NET_FW_ACTION action) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Enabled(VARIANT_BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Enabled(VARIANT_BOOL enabled) = 0;

protected:
    ~INetFwRule() = default;
};

// The rules: Add keeps every rule it is given, also several of one name; Remove takes
// away the first rule of that name (none: S_OK, nothing changes).
struct INetFwRules : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Count(LONG* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE Add(INetFwRule* rule) = 0;
    virtual HRESULT STDMETHODCALLTYPE Remove(BSTR name) = 0;

protected:
    ~INetFwRules() = default;
};

struct INetFwPolicy2 : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_CurrentProfileTypes(LONG* profileTypesBitmask) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Rules(INetFwRules** rules) = 0;

protected:
    ~INetFwPolicy2() = default;
};

// Classes.
inline constexpr CLSID CLSID_NetFwMgr = {
    0x304CE942, 0x6E39, 0x40D8, {0x94, 0x3A, 0xB9, 0x13, 0xC4, 0x0C, 0x9C, 0xD4}};
inline constexpr CLSID CLSID_NetFwOpenPort = {
    0x0CA545C6, 0x37AD, 0x4A6C, {0xBF, 0x92, 0x9F, 0x76, 0x10, 0x06, 0x7E, 0xF5}};
inline constexpr CLSID CLSID_NetFwPolicy2 = {
    0xE2B3C97F, 0x6AE1, 0x41AC, {0x81, 0x7A, 0xF6, 0xF9, 0x21, 0x66, 0xD7, 0xDD}};
inline constexpr CLSID CLSID_NetFwRule = {
    0x2C5BC43E, 0x3369, 0x4C33, {0xAB, 0x0C, 0xBE, 0x94, 0x69, 0x67, 0x7A, 0xF4}};

// Interfaces.
inline constexpr IID IID_INetFwMgr = {
    0xF7898AF5, 0xCAC4, 0x4632, {0xA2, 0xEC, 0xDA, 0x06, 0xE5, 0x11, 0x1A, 0xF2}};
inline constexpr IID IID_INetFwPolicy = {
    0xD46D2478, 0x9AC9, 0x4008, {0x9D, 0xC7, 0x55, 0x63, 0xCE, 0x55, 0x36, 0xCC}};
inline constexpr IID IID_INetFwProfile = {
    0x174A0DDA, 0xE9F9, 0x449D, {0x99, 0x3B, 0x21, 0xAB, 0x66, 0x7C, 0xA4, 0x56}};
inline constexpr IID IID_INetFwOpenPorts = {
    0xC0E9D7FA, 0xE07E, 0x430A, {0xB1, 0x9A, 0x09, 0x0C, 0xE8, 0x2D, 0x92, 0xE2}};
inline constexpr IID IID_INetFwOpenPort = {
    0xE0483BA0, 0x47FF, 0x4D9C, {0xA6, 0xD6, 0x77, 0x41, 0xD0, 0xB1, 0x95, 0xF7}};
inline constexpr IID IID_INetFwPolicy2 = {
    0x98325047, 0xC671, 0x4174, {0x8D, 0x81, 0xDE, 0xFC, 0xD3, 0xF0, 0x31, 0x86}};
inline constexpr IID IID_INetFwRules = {
    0x9C4C6277, 0x5027, 0x441E, {0xAF, 0xAE, 0xCA, 0x1F, 0x54, 0x2D, 0xA0, 0x09}};
inline constexpr IID IID_INetFwRule = {
    0xAF230D27, 0xBABA, 0x4E42, {0xAC, 0xED, 0xF5, 0x24, 0xF2, 0x2C, 0xFC, 0xE2}};
