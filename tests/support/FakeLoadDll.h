#pragma once
// The fake loader plug-in (tools/fake-loaddll) for tests: where the build put it, a copy of it under a
// given name, and the environment that tells it what to play.

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace testsupport {

inline std::string BuiltFakeLoadDll() {
    const char* bin = std::getenv("TERVIO_BIN_DIR");
    return std::string(bin ? bin : ".") + "/Loaddll.so";
}

// Copies the built fake into folder under name; the path of the copy.
inline std::string InstallFakeLoadDll(const std::string& folder, const std::string& name = "Loaddll.so") {
    const std::filesystem::path target = std::filesystem::path(folder) / name;
    std::filesystem::copy_file(BuiltFakeLoadDll(), target, std::filesystem::copy_options::overwrite_existing);
    return target.string();
}

// Sets what the fake plays for the lifetime of the object, and writes down its calls in a file.
class FakeLoadDllScript {
public:
    // version: "os", "rom", "error" or "silent"; load: "ok", "error:N" or "never"; stepMs 0 plays every
    // report inside the call.
    explicit FakeLoadDllScript(const std::string& version = "os", const std::string& load = "ok", int stepMs = 0) {
        setenv("TERVIO_FAKE_LOADDLL_VERSION", version.c_str(), 1);
        setenv("TERVIO_FAKE_LOADDLL_LOAD", load.c_str(), 1);
        setenv("TERVIO_FAKE_LOADDLL_STEP_MS", std::to_string(stepMs).c_str(), 1);
        setenv("TERVIO_FAKE_LOADDLL_RECORD", calls_.file("calls.txt").c_str(), 1);
    }
    ~FakeLoadDllScript() {
        for (const char* name : {"TERVIO_FAKE_LOADDLL_VERSION", "TERVIO_FAKE_LOADDLL_LOAD",
                                 "TERVIO_FAKE_LOADDLL_STEP_MS", "TERVIO_FAKE_LOADDLL_RECORD"})
            unsetenv(name);
    }
    FakeLoadDllScript(const FakeLoadDllScript&) = delete;
    FakeLoadDllScript& operator=(const FakeLoadDllScript&) = delete;

    // The calls the fake received, one a line ("Comport 12", "StartLoad", ...).
    std::string Calls() const { return calls_.read("calls.txt"); }

private:
    TempDir calls_;
};

}  // namespace testsupport
