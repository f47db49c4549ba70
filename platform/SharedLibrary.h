#pragma once
// A system library opened when it is first needed rather than by the dynamic loader at process start.
// libcurl and libcrypto bring a deep stack of their own (Kerberos, LDAP, GnuTLS, p11-kit, ...) whose
// loading cost about as much as showing the main window, for code that most starts never run.
//
// Opening and resolving never crash on a missing library or function: the first failure is kept as a
// text that names the library, or the library and the function, for the caller to report.

#include <mutex>
#include <string>

namespace platform {

class SharedLibrary {
public:
    // Opens the library by its soname (as the dynamic loader searches it), or by a path.
    explicit SharedLibrary(std::string soname);
    // A library that opened and resolved every function stays loaded for the rest of the process: the
    // function pointers taken from it may still be called by other threads while static objects go.
    // One that failed is closed.
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Resolves name into fn, typed as the library's header declares the function. After a failure
    // (here or in opening) fn stays nullptr and only the first failure is kept.
    template <typename Fn>
    void Resolve(Fn*& fn, const char* name) {
        fn = reinterpret_cast<Fn*>(Symbol(name));
    }

    // True when the library opened and every Resolve found its function.
    bool Loaded() const { return error_.empty(); }
    // Why not, e.g. "libcurl.so.4 cannot be loaded: ..." or "libcurl.so.4 lacks the function curl_multi_poll".
    const std::string& Error() const { return error_; }
    const std::string& Soname() const { return soname_; }
    // Keeps a failure found beyond opening and resolving (a library whose own set-up failed).
    void Fail(std::string error);

private:
    void* Symbol(const char* name);

    std::string soname_;
    void* handle_ = nullptr;
    std::string error_;
};

// The soname a process-wide library is opened by: its own, unless a test chose another (one that does not
// exist, or lacks a function) before the first use.
class SonameChoice {
public:
    explicit SonameChoice(std::string soname) : soname_(std::move(soname)) {}
    // False once the library has been opened: the choice came too late.
    bool Set(std::string soname);
    // The soname to open; the choice is fixed from here on.
    std::string Take();

private:
    std::mutex lock_;
    std::string soname_;
    bool taken_ = false;
};

}  // namespace platform
