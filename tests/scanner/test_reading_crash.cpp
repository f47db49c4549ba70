// A reading killed at any moment loses no record: after SIGKILL at each step from the first port operation
// to the last, the envelope files on the disk and the records still on the scanner hold every record.
//
// The reading runs in a child process on the simulator's in-memory line and the virtual clock. Every clock
// wait, port operation, file operation, file flush and rename counts as a step; the child kills itself at
// step N, for N = 1, 2, ... until a reading runs to its end. The steps inside the file layer are reached by
// defining fsync and rename in this program, which the file layer then calls.

#include <dlfcn.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/XmlDocument.h"
#include "scanner/Scanner.h"
#include "scanner/SessionRig.h"
#include "support/TempDir.h"

using namespace std::string_literals;

namespace {

// What the child leaves for the parent: whether the scanner took the clear, and the kind of every step in
// order, so that the parent sees which steps there were and where the kills fell.
struct Shared {
    int cleared;
    int steps;
    char kinds[4096];
};
Shared* g_shared = nullptr;
int g_killAt = 0;  // 0: never

// Step kinds: W/w before/after a frame write (C after the clear's), R read, S clock wait, A atomic file write,
// F other file operation, f fsync, r rename.
void Step(char kind) {
    const int step = ++g_shared->steps;
    if (step <= static_cast<int>(sizeof g_shared->kinds)) g_shared->kinds[step - 1] = kind;
    if (step == g_killAt) ::raise(SIGKILL);
}

template <typename F>
F Real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
    if (g_shared) Step('f');
    static auto real = Real<int (*)(int)>("fsync");
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
    if (g_shared) Step('r');
    static auto real = Real<int (*)(const char*, const char*)>("rename");
    return real(from, to);
}

namespace {

const std::vector<std::string> NewBarcodes = {"4006381333931", "A&<\xE4\"", "\0\r\n\t'>"s, "", "96385074"};

// Every barcode in every envelope file of the folder (set-aside ones included); false when one of them is
// not a whole envelope.
bool BarcodesOnDisk(const std::string& folder, std::multiset<std::string>& barcodes, std::vector<std::string>& files) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("qelXMLFile", 0) != 0 || name.find(".tmp-") != std::string::npos) continue;
        std::string bytes;
        if (!platform::fs::ReadFile(entry.path().string(), bytes)) return false;
        files.push_back(bytes);
        platform::XmlDocument doc;
        if (!doc.LoadFromBytes(bytes)) continue;  // a set-aside file that never was an envelope
        const pugi::xml_node codes = platform::XmlDocument::Child(platform::XmlDocument::Child(doc.Root(), "body"), "codes");
        for (pugi::xml_node item = codes.first_child(); item; item = item.next_sibling())
            barcodes.insert(doc.Value(item.attribute("barcode")));
    }
    return true;
}

class ReadingCrash : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        void* memory = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(memory, MAP_FAILED);
        shared = static_cast<Shared*>(memory);
    }
    void TearDown() override {
        if (shared) ::munmap(shared, sizeof(Shared));
    }

    // The kinds of the steps the last child took, up to its kill.
    std::string Trace() const {
        return std::string(shared->kinds, static_cast<std::size_t>(std::min<int>(shared->steps, sizeof shared->kinds)));
    }

    // One reading in a child that kills itself at step killAt; the child's exit status.
    int ReadInChild(int killAt) {
        shared->cleared = 0;
        shared->steps = 0;
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) try {
            g_shared = shared;
            platform::VirtualClock clock(platform::EncodeDateTime(2009, 3, 15, 12, 0, 0));
            platform::ScopedClock scoped(clock);
            sessionrig::ScannerDevice device;
            for (std::size_t i = 0; i < NewBarcodes.size(); ++i)
                device.Records.push_back(sessionrig::Record(0x0B, NewBarcodes[i], 2009, 3, 14, 10, static_cast<int>(i), 0));
            device.SetClock(2009, 3, 15, 11, 0, 0);  // an hour off: the clock is set too
            scannersim::MemoryLine line(device);
            sessionrig::Ports ports;
            ports.Lines["COM1"] = &line;
            ports.Hooks.BeforeWrite = [](const std::string&) { Step('W'); };
            ports.Hooks.AfterWrite = [this](const std::string& frame) {
                const bool clear = frame[0] == 0x02;
                if (clear) shared->cleared = 1;
                Step(clear ? 'C' : 'w');
            };
            ports.Hooks.BeforeRead = [] { Step('R'); };
            clock.OnSleep = [](unsigned) { Step('S'); };
            platform::fs::SetFaultInjector([](platform::fs::FileOp op, const std::string&) {
                Step(op == platform::fs::FileOp::Write ? 'A' : 'F');
                return false;
            });
            TScanner scanner;
            scanner.ComPort->SetOpener(ports.Opener());
            g_killAt = killAt;
            const int read = scanner.ReadBarcodes(envelope, platform::EncodeDateTime(2009, 3, 15, 12, 0, 0));
            ::_exit(read == static_cast<int>(NewBarcodes.size()) && shared->cleared ? 0 : 3);
        } catch (...) {
            ::_exit(4);  // never back into the test runner in the child
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return status;
    }

    testsupport::TempDir dir;
    std::string envelope = dir.file("qelXMLFile.xml");
    Shared* shared = nullptr;
};

TEST_P(ReadingCrash, EveryRecordIsOnTheDiskOrStillOnTheScanner) {
    const std::string scenario = GetParam();
    std::string old;
    std::multiset<std::string> oldBarcodes;
    if (scenario == "unsent envelope") {
        TScanner writer;
        for (const char* b : {"old-1", "old-2", "old-3"}) {
            auto barcode = std::make_unique<TBarcode>();
            barcode->Barcode = b;
            writer.GetBarcodes().Add(std::move(barcode));
            oldBarcodes.insert(b);
        }
        writer.WriteXMLFile(envelope);
        old = dir.read("qelXMLFile.xml");
    } else if (scenario == "broken envelope") {
        old = "<dalvek_envelope><body>cut off here";
    }

    int kills = 0;
    for (int killAt = 1;; ++killAt) {
        ASSERT_LT(killAt, 1000) << "the reading never ran to its end";
        SCOPED_TRACE(::testing::Message() << "killed at step " << killAt);
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) std::filesystem::remove(entry.path());
        if (!old.empty()) dir.write("qelXMLFile.xml", old);

        const int status = ReadInChild(killAt);
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        ASSERT_TRUE(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << "status " << status;

        std::multiset<std::string> onDisk;
        std::vector<std::string> files;
        ASSERT_TRUE(BarcodesOnDisk(dir.path().string(), onDisk, files));
        // An envelope that cannot be extended is kept as it was, under its name or set aside.
        if (scenario == "broken envelope") {
            EXPECT_NE(std::find(files.begin(), files.end(), old), files.end());
        }
        for (const std::string& b : oldBarcodes) EXPECT_EQ(onDisk.count(b), 1u) << b;
        for (const std::string& b : NewBarcodes) {
            const bool onScanner = !shared->cleared;
            EXPECT_TRUE(onDisk.count(b) == 1 || (onDisk.count(b) == 0 && onScanner)) << "lost: " << b;
        }
        if (!killed) {
            // The reading that ran through has every record in the envelope and a cleared scanner.
            EXPECT_EQ(onDisk.size(), oldBarcodes.size() + NewBarcodes.size());
            EXPECT_GT(kills, 20);
            // The kills fell on every step of the envelope's replacement: the data flushed, the rename (which
            // the file layer announces first), the folder flushed; and no file operation came between it and
            // the clear.
            const std::string trace = Trace();
            const std::string replacement = "AfFrf";
            const std::size_t clear = trace.rfind("WC");
            const std::size_t replaced = trace.rfind(replacement, clear);
            ASSERT_NE(clear, std::string::npos) << trace;
            ASSERT_NE(replaced, std::string::npos) << trace;
            const std::size_t after = replaced + replacement.size();
            EXPECT_EQ(trace.substr(after, clear - after).find_first_of("AFfr"), std::string::npos) << trace;
            EXPECT_EQ(std::count(trace.begin(), trace.end(), 'C'), 1) << trace;
            break;
        }
        ++kills;
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ReadingCrash, ::testing::Values("no envelope", "unsent envelope", "broken envelope"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name) c = c == ' ' ? '_' : c;
                             return name;
                         });

}  // namespace
