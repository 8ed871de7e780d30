#include "winhost/faults.h"

#include "winhost/forksafe.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace winhost::faults {
namespace {

struct Point {
    unsigned calls = 0;
    unsigned nth = 0; // 0: not armed
    Mode mode = Mode::Once;
    DWORD error = 0;
};

struct Registry {
    ForkSafeMutex lock;
    std::map<std::string, Point, std::less<>> points;
    std::atomic<int> armed{0};

    Registry() { ArmFromEnvironment(); }

    // LUMO_FAULTS="point=N[+][:error],..."
    void ArmFromEnvironment() {
        const char* spec = std::getenv("LUMO_FAULTS");
        if (!spec)
            return;
        std::string all(spec);
        size_t pos = 0;
        while (pos < all.size()) {
            size_t end = all.find(',', pos);
            if (end == std::string::npos)
                end = all.size();
            std::string item = all.substr(pos, end - pos);
            pos = end + 1;
            size_t eq = item.find('=');
            if (eq == std::string::npos || eq == 0)
                continue;
            std::string name = item.substr(0, eq);
            std::string rest = item.substr(eq + 1);
            char* next = nullptr;
            unsigned long nth = std::strtoul(rest.c_str(), &next, 10);
            if (nth == 0)
                continue;
            Mode mode = Mode::Once;
            if (*next == '+') {
                mode = Mode::FromThenOn;
                ++next;
            }
            DWORD error = 0;
            if (*next == ':')
                error = static_cast<DWORD>(std::strtoul(next + 1, nullptr, 0));
            Point& p = points[name];
            p = Point{0, static_cast<unsigned>(nth), mode, error};
            armed.store(static_cast<int>(CountArmed()));
        }
    }

    size_t CountArmed() const {
        size_t n = 0;
        for (auto& [name, p] : points)
            n += p.nth != 0;
        return n;
    }
};

Registry& TheRegistry() {
    static Registry* registry = new Registry; // lives for the process; no exit handler
    return *registry;
}
[[maybe_unused]] const bool theMadeAtLoad = (TheRegistry(), true); // see winhost/forksafe.h

} // namespace

void Arm(std::string_view point, unsigned nth, Mode mode, DWORD error) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    auto it = r.points.find(point);
    if (it == r.points.end())
        it = r.points.emplace(std::string(point), Point{}).first;
    it->second = Point{0, nth, mode, error};
    r.armed.store(static_cast<int>(r.CountArmed()));
}

void Disarm(std::string_view point) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    auto it = r.points.find(point);
    if (it != r.points.end())
        it->second.nth = 0;
    r.armed.store(static_cast<int>(r.CountArmed()));
}

void DisarmAll() {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    r.points.clear();
    r.armed.store(0);
}

unsigned Calls(std::string_view point) {
    Registry& r = TheRegistry();
    std::lock_guard guard(r.lock);
    auto it = r.points.find(point);
    return it == r.points.end() ? 0 : it->second.calls;
}

bool Hit(std::string_view point, DWORD* error) {
    Registry& r = TheRegistry();
    if (r.armed.load(std::memory_order_relaxed) == 0)
        return false;
    std::lock_guard guard(r.lock);
    auto it = r.points.find(point);
    if (it == r.points.end())
        it = r.points.emplace(std::string(point), Point{}).first;
    Point& p = it->second;
    ++p.calls;
    if (p.nth == 0 || p.calls < p.nth)
        return false;
    if (p.mode == Mode::Once && p.calls > p.nth)
        return false;
    if (p.error != 0 && error)
        *error = p.error;
    return true;
}

} // namespace winhost::faults
