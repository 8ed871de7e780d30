#include "ServerConfig.h"

#include <arpa/inet.h>
#include <cstdio>
#include <functional>

namespace lumo::printserver {
namespace {

using json = nlohmann::ordered_json;

// Reads one key of an object, with its name in every error text.
class Reader {
public:
    Reader(const json& j, std::string path, std::string* error)
        : myJson(j), myPath(std::move(path)), myError(error) {}

    bool Number(const json& v, const std::string& key, double lo, double hi, double* out) {
        if (!v.is_number())
            return Fail(key, "a number");
        double d = v.get<double>();
        if (d < lo || d > hi)
            return Fail(key, "between " + Num(lo) + " and " + Num(hi));
        *out = d;
        return true;
    }
    template <typename T>
    bool Int(const json& v, const std::string& key, double lo, double hi, T* out) {
        double d = 0;
        if (!v.is_number_integer() && !v.is_number_unsigned())
            return Fail(key, "a whole number");
        if (!Number(v, key, lo, hi, &d))
            return false;
        *out = static_cast<T>(d);
        return true;
    }
    bool Bool(const json& v, const std::string& key, bool* out) {
        if (!v.is_boolean())
            return Fail(key, "true or false");
        *out = v.get<bool>();
        return true;
    }
    bool Text(const json& v, const std::string& key, size_t max, std::string* out) {
        if (!v.is_string())
            return Fail(key, "a text");
        if (v.get_ref<const std::string&>().size() > max)
            return Fail(key, "at most " + std::to_string(max) + " characters");
        *out = v.get<std::string>();
        return true;
    }
    bool Bytes(const json& v, const std::string& key, size_t max, std::vector<uint8_t>* out) {
        if (!v.is_string())
            return Fail(key, "a hex text");
        auto bytes = ParseHex(v.get<std::string>());
        if (!bytes)
            return Fail(key, "a hex text (pairs of hex digits)");
        if (bytes->size() > max)
            return Fail(key, "at most " + std::to_string(max) + " bytes");
        *out = *bytes;
        return true;
    }
    bool Version(const json& v, const std::string& key, uint8_t out[2]) {
        int major = 0, minor = 0;
        if (!v.is_string() ||
            std::sscanf(v.get<std::string>().c_str(), "%d.%d", &major, &minor) != 2 || major < 0 ||
            major > 255 || minor < 0 || minor > 255)
            return Fail(key, "a version \"major.minor\" (0..255 each)");
        out[0] = static_cast<uint8_t>(major);
        out[1] = static_cast<uint8_t>(minor);
        return true;
    }
    bool Fail(const std::string& key, const std::string& what) {
        *myError = Name(key) + " must be " + what;
        return false;
    }
    bool Unknown(const std::string& key) {
        *myError = "unknown setting " + Name(key);
        return false;
    }
    std::string Name(const std::string& key) const {
        return myPath.empty() ? key : myPath + "." + key;
    }
    const json& Object() const { return myJson; }

private:
    static std::string Num(double d) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", d);
        return buf;
    }
    const json& myJson;
    std::string myPath;
    std::string* myError;
};

using Handler = std::function<bool(Reader&, const json&, const std::string&)>;

bool Walk(const json& j, const std::string& path, std::string* error,
          const std::map<std::string, Handler>& handlers) {
    Reader r(j, path, error);
    if (!j.is_object())
        return r.Fail(path.empty() ? "the server" : path, "an object");
    for (auto it = j.begin(); it != j.end(); ++it) {
        auto h = handlers.find(it.key());
        if (h == handlers.end())
            return r.Unknown(it.key());
        if (!h->second(r, it.value(), it.key()))
            return false;
    }
    return true;
}

bool ApplyAnswers(const json& j, const std::string& path, PrinterState* s, std::string* error) {
    Reader r(j, path, error);
    if (!j.is_object())
        return r.Fail(path, "an object of command codes");
    for (auto it = j.begin(); it != j.end(); ++it) {
        auto code = ParseCode(it.key());
        if (!code)
            return r.Fail(it.key(), "a command code such as \"a0a2\"");
        if (it.value().is_null()) {
            s->answers.erase(*code);
            continue;
        }
        AnswerOverride a = s->answers[*code];
        std::string sub = path + "." + it.key();
        bool ok = Walk(it.value(), sub, error,
                       {{"status",
                         [&](Reader& rr, const json& v, const std::string& k) {
                             uint8_t b = 0;
                             if (!rr.Int(v, k, 0, 255, &b))
                                 return false;
                             a.status = b;
                             return true;
                         }},
                        {"data",
                         [&](Reader& rr, const json& v, const std::string& k) {
                             std::vector<uint8_t> d;
                             if (!rr.Bytes(v, k, 1400, &d))
                                 return false;
                             a.data = d;
                             return true;
                         }},
                        {"omit", [&](Reader& rr, const json& v, const std::string& k) {
                             return rr.Bool(v, k, &a.omit);
                         }}});
        if (!ok)
            return false;
        s->answers[*code] = a;
    }
    return true;
}

bool OneOf(Reader& r, const json& v, const std::string& k,
           std::initializer_list<const char*> allowed, std::string* out) {
    std::string what = "one of";
    for (const char* a : allowed)
        what += std::string(" \"") + a + "\"";
    if (!v.is_string())
        return r.Fail(k, what);
    for (const char* a : allowed)
        if (v.get<std::string>() == a) {
            *out = a;
            return true;
        }
    return r.Fail(k, what);
}

bool ApplyState(const json& j, PrinterState* s, std::string* error) {
    return Walk(
        j, "state", error,
        {{"status", [&](Reader& r, const json& v,
                        const std::string& k) { return r.Int(v, k, 0, 255, &s->status); }},
         {"changed", [&](Reader& r, const json& v,
                         const std::string& k) { return r.Int(v, k, 0, 255, &s->changed); }},
         {"aux", [&](Reader& r, const json& v,
                     const std::string& k) { return r.Int(v, k, 0, 255, &s->aux); }},
         {"info_flags", [&](Reader& r, const json& v,
                            const std::string& k) { return r.Int(v, k, 0, 255, &s->infoFlags); }},
         {"extended",
          [&](Reader& r, const json& v, const std::string& k) {
              std::vector<uint8_t> d;
              if (!r.Bytes(v, k, 18, &d))
                  return false;
              if (d.size() != 18)
                  return r.Fail(k, "exactly 18 bytes of hex");
              s->extended = d;
              return true;
          }},
         {"device_id", [&](Reader& r, const json& v,
                           const std::string& k) { return r.Text(v, k, 1024, &s->deviceId); }},
         {"clear_changed_on_read",
          [&](Reader& r, const json& v, const std::string& k) {
              return r.Bool(v, k, &s->clearChangedOnRead);
          }},
         {"error",
          [&](Reader& r, const json& v, const std::string& k) {
              auto code = ErrorCode(v);
              if (!code)
                  return r.Fail(k, "\"none\", an error name (\"jam\", \"paper_out\", "
                                   "\"offline\", \"cover_open\", \"toner_out\", "
                                   "\"service_call\", \"not_reserved\") or a code 128..255");
              s->error = *code;
              return true;
          }},
         {"printing_bits",
          [&](Reader& r, const json& v, const std::string& k) {
              return r.Int(v, k, 0, 127, &s->printingBits);
          }},
         {"busy_bits", [&](Reader& r, const json& v,
                           const std::string& k) { return r.Bool(v, k, &s->busyBits); }},
         {"reservation", [&](Reader& r, const json& v,
                             const std::string& k) { return r.Bool(v, k, &s->reservation); }},
         {"answers", [&](Reader&, const json& v, const std::string&) {
              return ApplyAnswers(v, "state.answers", s, error);
          }}});
}

bool ApplyBuffer(const json& j, BufferConfig* b, std::string* error) {
    return Walk(j, "buffer", error,
                {{"blocks", [&](Reader& r, const json& v,
                                const std::string& k) { return r.Int(v, k, 1, 255, &b->blocks); }},
                 {"drain_ms",
                  [&](Reader& r, const json& v, const std::string& k) {
                      return r.Number(v, k, 0, 3600000, &b->drainMs);
                  }},
                 {"blocks_per_s",
                  [&](Reader& r, const json& v, const std::string& k) {
                      double rate = 0;
                      if (!r.Number(v, k, 0, 1e6, &rate))
                          return false;
                      b->drainMs = rate > 0 ? 1000.0 / rate : 0;
                      return true;
                  }},
                 {"bytes_per_s",
                  [&](Reader& r, const json& v, const std::string& k) {
                      return r.Number(v, k, 0, 1e12, &b->bytesPerS);
                  }},
                 {"received_start",
                  [&](Reader& r, const json& v, const std::string& k) {
                      return r.Int(v, k, 0, 255, &b->receivedStart);
                  }},
                 {"v1_field",
                  [&](Reader& r, const json& v, const std::string& k) {
                      std::string field;
                      if (!OneOf(r, v, k, {"capacity", "free"}, &field))
                          return false;
                      b->v1FieldFree = field == "free";
                      return true;
                  }},
                 {"paused", [&](Reader& r, const json& v,
                                const std::string& k) { return r.Bool(v, k, &b->paused); }},
                 {"v1_bytes", [&](Reader& r, const json& v, const std::string& k) {
                      return r.Int(v, k, 0, 4294967295.0, &b->v1Bytes);
                  }}});
}

bool ApplyPush(const json& j, PushConfig* p, std::string* error) {
    return Walk(
        j, "push", error,
        {{"interval_ms",
          [&](Reader& r, const json& v, const std::string& k) {
              return r.Number(v, k, 0, 3600000, &p->intervalMs);
          }},
         {"ping_ms", [&](Reader& r, const json& v,
                         const std::string& k) { return r.Number(v, k, 0, 3600000, &p->pingMs); }},
         {"codes", [&](Reader& r, const json& v, const std::string& k) {
              if (!v.is_array() || v.size() > 64)
                  return r.Fail(k, "a list of at most 64 command codes");
              std::vector<uint16_t> codes;
              for (const auto& c : v) {
                  auto code = ParseCode(c);
                  if (!code)
                      return r.Fail(k, "a list of command codes such as \"a0a8\"");
                  codes.push_back(*code);
              }
              p->codes = codes;
              return true;
          }}});
}

bool ApplySilent(Reader& r, const json& v, const std::string& k, Faults* f) {
    if (v.is_boolean()) {
        bool on = v.get<bool>();
        f->silentPing = f->silentStatus = f->silentDevice = f->silentAlive = on;
        return true;
    }
    if (!v.is_array())
        return r.Fail(k, "true, false or a list of \"ping\", \"status\", \"device\", \"alive\"");
    f->silentPing = f->silentStatus = f->silentDevice = f->silentAlive = false;
    for (const auto& e : v) {
        std::string s = e.is_string() ? e.get<std::string>() : "";
        if (s == "ping")
            f->silentPing = true;
        else if (s == "status")
            f->silentStatus = true;
        else if (s == "device")
            f->silentDevice = true;
        else if (s == "alive")
            f->silentAlive = true;
        else
            return r.Fail(k, "a list of \"ping\", \"status\", \"device\", \"alive\"");
    }
    return true;
}

// Replaces the whole table: {"a0e0": 6, "a1a1": 10}.
bool ApplyRecordLength(Reader& r, const json& v, const std::string& k,
                       std::map<uint16_t, int>* out) {
    if (!v.is_object())
        return r.Fail(k, "an object of command codes and record lengths (4..1400)");
    std::map<uint16_t, int> lengths;
    for (auto it = v.begin(); it != v.end(); ++it) {
        auto code = ParseCode(it.key());
        int length = 0;
        if (!code)
            return r.Fail(k + "." + it.key(), "a command code such as \"a0e0\"");
        if (!r.Int(it.value(), k + "." + it.key(), 4, 1400, &length))
            return false;
        lengths[*code] = length;
    }
    *out = lengths;
    return true;
}

bool ApplyFaults(const json& j, Faults* f, std::string* error) {
    return Walk(
        j, "faults", error,
        {{"silent",
          [&](Reader& r, const json& v, const std::string& k) { return ApplySilent(r, v, k, f); }},
         {"delay_ms",
          [&](Reader& r, const json& v, const std::string& k) {
              return r.Number(v, k, 0, 3600000, &f->delayMs);
          }},
         {"drop_first",
          [&](Reader& r, const json& v, const std::string& k) {
              return r.Int(v, k, 0, 1000000, &f->dropFirst);
          }},
         {"truncate", [&](Reader& r, const json& v,
                          const std::string& k) { return r.Int(v, k, 0, 65535, &f->truncate); }},
         {"version", [&](Reader& r, const json& v,
                         const std::string& k) { return r.Int(v, k, -1, 255, &f->version); }},
         {"session_silent", [&](Reader& r, const json& v,
                                const std::string& k) { return r.Bool(v, k, &f->sessionSilent); }},
         {"tcp_after", [&](Reader& r, const json& v,
                           const std::string& k) { return r.Int(v, k, 0, 1e15, &f->tcpAfter); }},
         {"malform",
          [&](Reader& r, const json& v, const std::string& k) {
              return OneOf(r, v, k,
                           {"", "length", "record_zero", "record_long", "code", "marker", "count"},
                           &f->malform);
          }},
         {"tcp",
          [&](Reader& r, const json& v, const std::string& k) {
              return OneOf(r, v, k, {"", "refuse", "no_read", "no_close", "reset", "close"},
                           &f->tcp);
          }},
         {"slow_drain_ms",
          [&](Reader& r, const json& v, const std::string& k) {
              return r.Number(v, k, 0, 3600000, &f->slowDrainMs);
          }},
         {"record_length",
          [&](Reader& r, const json& v, const std::string& k) {
              return ApplyRecordLength(r, v, k, &f->recordLength);
          }},
         {"two_errors",
          [&](Reader& r, const json& v, const std::string& k) {
              std::vector<uint8_t> codes;
              bool ok = v.is_array() && (v.empty() || v.size() == 2);
              for (const auto& c : ok ? v : json::array()) {
                  auto code = ErrorCode(c);
                  ok = ok && code && *code != 0;
                  if (ok)
                      codes.push_back(*code);
              }
              if (!ok)
                  return r.Fail(k, "[] or a list of two error codes (names or 128..255)");
              f->twoErrors = codes;
              return true;
          }},
         {"omit_v1_field", [&](Reader& r, const json& v, const std::string& k) {
              return r.Bool(v, k, &f->omitV1Field);
          }}});
}

bool ApplyPorts(Reader& r, const json& v, const std::string& k, std::vector<uint16_t>* out) {
    if (!v.is_array() || v.size() > 4)
        return r.Fail(k, "a list of at most 4 TCP ports");
    std::vector<uint16_t> ports;
    for (const auto& p : v) {
        if (!p.is_number_unsigned() || p.get<unsigned>() == 0 || p.get<unsigned>() > 65535)
            return r.Fail(k, "a list of TCP ports (1..65535)");
        ports.push_back(static_cast<uint16_t>(p.get<unsigned>()));
    }
    *out = ports;
    return true;
}

bool ApplyV1Ports(Reader& r, const json& v, const std::string& k, std::vector<std::string>* out) {
    if (!v.is_array() || v.size() > 32)
        return r.Fail(k, "a list of at most 32 port names");
    std::vector<std::string> names;
    for (const auto& p : v) {
        if (!p.is_string() || p.get<std::string>().size() > 16)
            return r.Fail(k, "a list of port names of at most 16 characters");
        names.push_back(p.get<std::string>());
    }
    *out = names;
    return true;
}

} // namespace

bool ApplyJson(const json& j, ServerConfig* c, bool runtime, std::string* error) {
    std::map<std::string, Handler> handlers = {
        {"name", [&](Reader& r, const json& v,
                     const std::string& k) { return r.Text(v, k, 46, &c->name); }},
        {"device_text", [&](Reader& r, const json& v,
                            const std::string& k) { return r.Text(v, k, 1400, &c->deviceText); }},
        {"alive_interval_ms",
         [&](Reader& r, const json& v, const std::string& k) {
             return r.Number(v, k, 0, 86400000, &c->aliveIntervalMs);
         }},
        {"alive_length",
         [&](Reader& r, const json& v, const std::string& k) {
             return r.Int(v, k, 64, 1472, &c->aliveLength);
         }},
        {"spread_ms",
         [&](Reader& r, const json& v, const std::string& k) {
             return r.Number(v, k, 0, 600000, &c->spreadMs);
         }},
        {"v1_ports", [&](Reader& r, const json& v,
                         const std::string& k) { return ApplyV1Ports(r, v, k, &c->v1Ports); }},
        {"state", [&](Reader&, const json& v,
                      const std::string&) { return ApplyState(v, &c->state, error); }},
        {"buffer", [&](Reader&, const json& v,
                       const std::string&) { return ApplyBuffer(v, &c->buffer, error); }},
        {"push",
         [&](Reader&, const json& v, const std::string&) { return ApplyPush(v, &c->push, error); }},
        {"faults", [&](Reader&, const json& v,
                       const std::string&) { return ApplyFaults(v, &c->faults, error); }},
    };
    if (!runtime) {
        handlers["address"] = [&](Reader& r, const json& v, const std::string& k) {
            in_addr a{};
            if (!v.is_string() || inet_pton(AF_INET, v.get<std::string>().c_str(), &a) != 1)
                return r.Fail(k, "a dotted IPv4 address");
            c->address = v.get<std::string>();
            return true;
        };
        handlers["rida"] = [&](Reader& r, const json& v, const std::string& k) {
            if (!v.is_number_integer() || (v.get<int>() != 1 && v.get<int>() != 2))
                return r.Fail(k, "1 or 2");
            c->rida = v.get<int>();
            return true;
        };
        handlers["rida_minor"] = [&](Reader& r, const json& v, const std::string& k) {
            return r.Int(v, k, 0, 255, &c->ridaMinor);
        };
        handlers["lumo_version"] = [&](Reader& r, const json& v, const std::string& k) {
            return r.Version(v, k, c->lumoVersion);
        };
        handlers["lumo_protocol"] = [&](Reader& r, const json& v, const std::string& k) {
            return r.Version(v, k, c->lumoProtocol);
        };
        handlers["raw_port"] = [&](Reader& r, const json& v, const std::string& k) {
            return r.Int(v, k, 0, 65535, &c->rawPort);
        };
        handlers["session_ports"] = [&](Reader& r, const json& v, const std::string& k) {
            return ApplyPorts(r, v, k, &c->sessionPorts);
        };
    }
    return Walk(j, "", error, handlers);
}

json ToJson(const ServerConfig& c) {
    auto hex = [](const std::vector<uint8_t>& v) {
        std::string s;
        char b[3];
        for (uint8_t x : v) {
            std::snprintf(b, sizeof b, "%02x", x);
            s += b;
        }
        return s;
    };
    json answers = json::object();
    for (const auto& [code, a] : c.state.answers) {
        json o = {{"omit", a.omit}};
        if (a.status)
            o["status"] = *a.status;
        if (a.data)
            o["data"] = hex(*a.data);
        answers[CodeText(code)] = o;
    }
    json codes = json::array();
    for (uint16_t code : c.push.codes)
        codes.push_back(CodeText(code));
    json silent = json::array();
    if (c.faults.silentPing)
        silent.push_back("ping");
    if (c.faults.silentStatus)
        silent.push_back("status");
    if (c.faults.silentDevice)
        silent.push_back("device");
    if (c.faults.silentAlive)
        silent.push_back("alive");
    json lengths = json::object();
    for (const auto& [code, length] : c.faults.recordLength)
        lengths[CodeText(code)] = length;
    auto version = [](const uint8_t v[2]) {
        return std::to_string(v[0]) + "." + std::to_string(v[1]);
    };
    return {
        {"address", c.address},
        {"name", c.name},
        {"rida", c.rida},
        {"rida_minor", c.ridaMinor},
        {"lumo_version", version(c.lumoVersion)},
        {"lumo_protocol", version(c.lumoProtocol)},
        {"raw_port", c.rawPort},
        {"session_ports", c.sessionPorts},
        {"v1_ports", c.v1Ports},
        {"device_text", c.deviceText},
        {"alive_interval_ms", c.aliveIntervalMs},
        {"alive_length", c.aliveLength},
        {"spread_ms", c.spreadMs},
        {"state",
         {{"status", c.state.status},
          {"changed", c.state.changed},
          {"aux", c.state.aux},
          {"info_flags", c.state.infoFlags},
          {"extended", hex(c.state.extended)},
          {"device_id", c.state.deviceId},
          {"clear_changed_on_read", c.state.clearChangedOnRead},
          {"error", c.state.error == 0                 ? json("none")
                    : ErrorName(c.state.error).empty() ? json(c.state.error)
                                                       : json(ErrorName(c.state.error))},
          {"printing_bits", c.state.printingBits},
          {"busy_bits", c.state.busyBits},
          {"reservation", c.state.reservation},
          {"answers", answers}}},
        {"buffer",
         {{"blocks", c.buffer.blocks},
          {"drain_ms", c.buffer.drainMs},
          {"blocks_per_s", c.buffer.drainMs > 0 ? 1000.0 / c.buffer.drainMs : 0.0},
          {"bytes_per_s", c.buffer.bytesPerS},
          {"paused", c.buffer.paused},
          {"v1_bytes", c.buffer.v1Bytes},
          {"v1_field", c.buffer.v1FieldFree ? "free" : "capacity"},
          {"received_start", c.buffer.receivedStart}}},
        {"push",
         {{"interval_ms", c.push.intervalMs}, {"codes", codes}, {"ping_ms", c.push.pingMs}}},
        {"faults",
         {{"silent", silent},
          {"delay_ms", c.faults.delayMs},
          {"drop_first", c.faults.dropFirst},
          {"truncate", c.faults.truncate},
          {"malform", c.faults.malform},
          {"version", c.faults.version},
          {"tcp", c.faults.tcp},
          {"tcp_after", c.faults.tcpAfter},
          {"session_silent", c.faults.sessionSilent},
          {"slow_drain_ms", c.faults.slowDrainMs},
          {"record_length", lengths},
          {"two_errors", c.faults.twoErrors},
          {"omit_v1_field", c.faults.omitV1Field}}},
    };
}

namespace {

// The printer errors the simulator knows by name; any other code with bit 7 set is
// taken as a number.
struct NamedError {
    const char* name;
    uint8_t code;
};
constexpr NamedError kErrors[] = {
    {"not_reserved", 0x88}, {"jam", 0x8A},       {"paper_out", 0x8B},    {"offline", 0x8C},
    {"cover_open", 0x8D},   {"toner_out", 0x8E}, {"service_call", 0x8F},
};

} // namespace

std::optional<uint8_t> ErrorCode(const json& j) {
    if (j.is_number_unsigned()) {
        unsigned code = j.get<unsigned>();
        if (code == 0)
            return 0;
        if (code >= 0x80 && code <= 0xFF)
            return static_cast<uint8_t>(code);
        return std::nullopt;
    }
    if (!j.is_string())
        return std::nullopt;
    const std::string& name = j.get_ref<const std::string&>();
    if (name == "none" || name.empty())
        return 0;
    for (const NamedError& e : kErrors)
        if (name == e.name)
            return e.code;
    return std::nullopt;
}

std::string ErrorName(uint8_t code) {
    for (const NamedError& e : kErrors)
        if (code == e.code)
            return e.name;
    return "";
}

std::optional<uint16_t> ParseCode(const json& j) {
    if (j.is_number_unsigned() && j.get<unsigned>() <= 0xFFFF)
        return static_cast<uint16_t>(j.get<unsigned>());
    if (!j.is_string())
        return std::nullopt;
    std::string s = j.get<std::string>();
    if (s.rfind("0x", 0) == 0 || s.rfind("0X", 0) == 0)
        s = s.substr(2);
    if (s.empty() || s.size() > 4)
        return std::nullopt;
    unsigned value = 0;
    for (char ch : s) {
        int d = (ch >= '0' && ch <= '9')   ? ch - '0'
                : (ch >= 'a' && ch <= 'f') ? ch - 'a' + 10
                : (ch >= 'A' && ch <= 'F') ? ch - 'A' + 10
                                           : -1;
        if (d < 0)
            return std::nullopt;
        value = value * 16 + static_cast<unsigned>(d);
    }
    return static_cast<uint16_t>(value);
}

std::string CodeText(uint16_t code) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04x", code);
    return buf;
}

std::optional<std::vector<uint8_t>> ParseHex(const std::string& text) {
    std::vector<uint8_t> out;
    int high = -1;
    for (char ch : text) {
        if (ch == ' ' || ch == ':')
            continue;
        int d = (ch >= '0' && ch <= '9')   ? ch - '0'
                : (ch >= 'a' && ch <= 'f') ? ch - 'a' + 10
                : (ch >= 'A' && ch <= 'F') ? ch - 'A' + 10
                                           : -1;
        if (d < 0)
            return std::nullopt;
        if (high < 0) {
            high = d;
        } else {
            out.push_back(static_cast<uint8_t>(high * 16 + d));
            high = -1;
        }
    }
    if (high >= 0)
        return std::nullopt;
    return out;
}

} // namespace lumo::printserver
