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

int g_killAt = 0;  // 0: never
int g_steps = 0;

void Step() {
    if (g_killAt != 0 && ++g_steps == g_killAt) ::raise(SIGKILL);
}

template <typename F>
F Real(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
    Step();
    static auto real = Real<int (*)(int)>("fsync");
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
    Step();
    static auto real = Real<int (*)(const char*, const char*)>("rename");
    return real(from, to);
}

namespace {

// What the child leaves for the parent: whether the scanner took the clear.
struct Shared {
    int cleared;
};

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
        shared = static_cast<Shared*>(::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE(shared, MAP_FAILED);
    }
    void TearDown() override { ::munmap(shared, sizeof(Shared)); }

    // One reading in a child that kills itself at step killAt; the child's exit status.
    int ReadInChild(int killAt) {
        shared->cleared = 0;
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            platform::VirtualClock clock(platform::EncodeDateTime(2009, 3, 15, 12, 0, 0));
            platform::ScopedClock scoped(clock);
            sessionrig::ScannerDevice device;
            for (std::size_t i = 0; i < NewBarcodes.size(); ++i)
                device.Records.push_back(sessionrig::Record(0x0B, NewBarcodes[i], 2009, 3, 14, 10, static_cast<int>(i), 0));
            device.SetClock(2009, 3, 15, 11, 0, 0);  // an hour off: the clock is set too
            scannersim::MemoryLine line(device);
            sessionrig::Ports ports;
            ports.Lines["COM1"] = &line;
            ports.Hooks.BeforeWrite = [](const std::string&) { Step(); };
            ports.Hooks.AfterWrite = [this](const std::string& frame) {
                if (frame[0] == 0x02) shared->cleared = 1;
                Step();
            };
            ports.Hooks.BeforeRead = [] { Step(); };
            clock.OnSleep = [](unsigned) { Step(); };
            platform::fs::SetFaultInjector([](platform::fs::FileOp, const std::string&) {
                Step();
                return false;
            });
            TScanner scanner;
            scanner.ComPort->SetOpener(ports.Opener());
            g_killAt = killAt;
            const int read = scanner.ReadBarcodes(envelope, platform::EncodeDateTime(2009, 3, 15, 12, 0, 0));
            ::_exit(read == static_cast<int>(NewBarcodes.size()) && shared->cleared ? 0 : 3);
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
