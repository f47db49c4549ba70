#include <dlfcn.h>

#include "platform/SharedLibrary.h"

namespace platform {

SharedLibrary::SharedLibrary(std::string soname) : soname_(std::move(soname)) {
    // Resolved at once, so that a library whose own dependencies are broken fails here, where it is
    // reported, and not inside a later call.
    handle_ = ::dlopen(soname_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_) return;
    const char* text = ::dlerror();
    std::string why = text ? text : "";
    // The loader's text begins with the name itself.
    if (why.rfind(soname_ + ": ", 0) == 0) why.erase(0, soname_.size() + 2);
    error_ = soname_ + " cannot be loaded" + (why.empty() ? std::string() : ": " + why);
}

SharedLibrary::~SharedLibrary() {
    if (handle_ && !Loaded()) ::dlclose(handle_);
}

void* SharedLibrary::Symbol(const char* name) {
    if (!Loaded()) return nullptr;
    ::dlerror();
    void* symbol = ::dlsym(handle_, name);
    if (!symbol) error_ = soname_ + " lacks the function " + name;
    return symbol;
}

void SharedLibrary::Fail(std::string error) {
    if (Loaded()) error_ = std::move(error);
}

bool SonameChoice::Set(std::string soname) {
    std::lock_guard<std::mutex> guard(lock_);
    if (taken_) return false;
    soname_ = std::move(soname);
    return true;
}

std::string SonameChoice::Take() {
    std::lock_guard<std::mutex> guard(lock_);
    taken_ = true;
    return soname_;
}

}  // namespace platform
