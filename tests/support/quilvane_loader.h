// Binds the built engine library by name at run time, the way a host does.
// Loads the library into the process: single-threaded test code only.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "quilvane/quilvane.h"

namespace quilvane::test {

class QuilvaneLibrary {
public:
    // One pointer per export, from the list written out of quilvane.h.
#define X(name, ordinal, bytes) decltype(&::name) name = nullptr;
#include "quilvane_exports.h"
#undef X

    // RTLD_LOCAL + a fresh handle: each load of a not-yet-loaded library starts
    // from the state right after load.
    explicit QuilvaneLibrary(const char* path = QUILVANE_LIBRARY_PATH)
        : handle_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
        if (!handle_) throw std::runtime_error(std::string("dlopen: ") + dlerror());
#define X(name, ordinal, bytes) Bind(name, #name);
#include "quilvane_exports.h"
#undef X
    }
    ~QuilvaneLibrary() {
        if (handle_) dlclose(handle_);
    }
    QuilvaneLibrary(const QuilvaneLibrary&) = delete;
    QuilvaneLibrary& operator=(const QuilvaneLibrary&) = delete;

private:
    template <typename F>
    void Bind(F& slot, const char* name) {
        slot = reinterpret_cast<F>(dlsym(handle_, name));
        if (!slot) throw std::runtime_error(std::string("missing export ") + name);
    }
    void* handle_;
};

}  // namespace quilvane::test
