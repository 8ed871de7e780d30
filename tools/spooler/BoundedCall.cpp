#include "BoundedCall.h"

#include "winhost/clock.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace lumo::spooler {
namespace {

struct Progress {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
};

} // namespace

bool BoundedCall::Run(std::function<void()> call, DWORD milliseconds) {
    auto progress = std::make_shared<Progress>();
    try {
        std::thread([progress, call = std::move(call)] {
            call();
            std::lock_guard guard(progress->lock);
            progress->done = true;
            progress->ended.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        return false; // no thread to be had: the call did not run
    }
    auto real = std::chrono::duration<double, std::milli>(milliseconds / winhost::GetTimeScale());
    std::unique_lock guard(progress->lock);
    return progress->ended.wait_for(guard, real, [&] { return progress->done; });
}

} // namespace lumo::spooler
