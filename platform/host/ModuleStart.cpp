// The start-up code that the hosted build links into every module with an entry point
// (winhost_modulestart), as the platform's C runtime is linked into its modules. It tells
// the loader of the entry that WINHOST_MODULE_ENTRY names, and it keeps the module's own
// exit list: every destructor of the module's statics is registered here (the module's
// calls of __cxa_atexit bind to this hidden definition), not with the program's exit
// handlers. They run, newest first, when FreeLibrary unloads the module, after its
// detach; at the end of the process they do not run, as threads of the module may still
// be using those statics then, and the system takes it all back.

#include "winhost/module.h"

#include <cstdlib>
#include <mutex>

extern "C" const winhost::ModuleEntry winhost_module_entry; // by WINHOST_MODULE_ENTRY
extern "C" const int winhost_module_start = 1;              // what the macro asks for

namespace {

// Plain storage without destructors of its own: the list must not register itself.
struct ExitHandler {
    void (*function)(void*);
    void* argument;
    ExitHandler* next;
};
constinit std::mutex theExitLock;
ExitHandler* theExitHandlers = nullptr;

void RunExitList() {
    for (;;) {
        ExitHandler* first = nullptr;
        {
            std::lock_guard guard(theExitLock);
            first = theExitHandlers;
            if (!first)
                return;
            theExitHandlers = first->next;
        }
        first->function(first->argument); // may register more: the loop takes them too
        std::free(first);
    }
}

__attribute__((constructor)) void ModuleMapped() {
    winhost::RegisterModuleEntry(winhost_module_entry);
}

__attribute__((destructor)) void ModuleUnmapped() {
    if (winhost::ModuleEntryUnmapped(winhost_module_entry))
        RunExitList();
}

} // namespace

extern "C" __attribute__((visibility("hidden"))) int __cxa_atexit(void (*aFunction)(void*),
                                                                  void* anArgument, void*) {
    auto* handler = static_cast<ExitHandler*>(std::malloc(sizeof(ExitHandler)));
    if (!handler)
        return -1;
    std::lock_guard guard(theExitLock);
    *handler = ExitHandler{aFunction, anArgument, theExitHandlers};
    theExitHandlers = handler;
    return 0;
}
