// A stand-in for the client in the launcher's end-to-end tests: it takes the client's place in a program
// folder and does what the client does towards the launcher, with the real locks and process starts:
//   - it notes every start in started.txt: its version (the text after the last "#version=" in its own
//     program file, so that an old and a new copy of this program tell themselves apart) and its argument;
//   - a second instance of the same program file is turned away (single instance), and notes that;
//   - the version named by TERVIO_FAKE_HAND_OVER hands over: it holds "Dalvek Client is running but ending!",
//     starts the launcher, writes its user settings after TERVIO_FAKE_SETTINGS_DELAY_MS, noting what the
//     update folder held at that moment, and releases the lock as its very last step;
//   - any other version runs until the file "stop" appears in the program folder.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/AppInstances.h"
#include "platform/NamedMutex.h"
#include "platform/Shell.h"
#include "platform/VersionInfo.h"

namespace {

namespace stdfs = std::filesystem;

std::string OwnVersion(const std::string& program) {
    std::ifstream in(program, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = bytes.rfind("#version=");
    if (at == std::string::npos) return "?";
    return bytes.substr(at + 9, bytes.find('\n', at) - at - 9);
}

void Note(const std::string& folder, const std::string& file, const std::string& line) {
    std::ofstream(folder + file, std::ios::app) << line << "\n";
}

std::string Env(const char* name, const char* def = "") {
    const char* value = std::getenv(name);
    return value ? value : def;
}

void SleepMs(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

int main(int argc, char** argv) {
    const std::string program = platform::RunningProgramPath();
    const std::string folder = program.substr(0, program.rfind('/') + 1);
    const std::string version = OwnVersion(program);
    const std::string argument = argc > 1 ? argv[1] : "";

    if (argc < 2) {
        // Started without a parameter: hold the hand-over lock, start the launcher, end.
        platform::NamedMutex ending;
        ending.Create("Dalvek Client is running but ending!");
        platform::StartProgram(folder + "Tervio-Launcher", {}, folder);
        Note(folder, "started.txt", version + " without parameter");
        return 0;
    }

    platform::AppInstances instances;
    if (instances.Claim(program, std::vector<std::string>(argv, argv + argc)) == platform::AppInstances::Role::Other) {
        Note(folder, "started.txt", version + " turned away " + argument);
        return 0;
    }
    platform::NamedMutex running;
    running.Create("Dalvek Client is running here!");
    Note(folder, "started.txt", version + " " + argument);

    if (version == Env("TERVIO_FAKE_HAND_OVER")) {
        running.Close();
        platform::NamedMutex ending;
        ending.Create("Dalvek Client is running but ending!");
        platform::StartProgram(folder + "Tervio-Launcher", {}, folder);
        SleepMs(std::atol(Env("TERVIO_FAKE_SETTINGS_DELAY_MS", "0").c_str()));
        std::string listing;
        for (const auto& entry : stdfs::directory_iterator(folder + "Update")) listing += entry.path().filename().string() + " ";
        Note(folder, "settings.txt", "update folder at exit: " + listing);
        std::ofstream(folder + "Tervio-Client.ini") << "[SCANNER]\nScanner Port=COM3\n";
        ending.Close();
        return 0;
    }

    while (!stdfs::exists(folder + "stop")) SleepMs(20);
    return 0;
}
