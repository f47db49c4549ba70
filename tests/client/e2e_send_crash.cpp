// The send run killed with SIGKILL at every step: no record is lost, and the next run sends them all.
//
// The run goes in a process of its own (client_send_run_driver) against the scanner simulator on a
// pseudo-terminal, found through the port folder, and the panel test server, in real time. The driver
// kills itself at step N (a port operation, or an operation, flush or rename of the envelope, the journal,
// the user settings, the server's reply file or the statistics). In the same table, each write of a run
// fails once instead, and each write fails in two runs in a row (the file cannot be written from that step
// to the end of the next run); the client runs again, as the user would, and is killed right after the
// scanner's next clear in a run that follows the last failure. After each kill:
//   - the records on the server, in the envelope while the sent flag on the disk says it is unsent, and on
//     the scanner hold every record;
//   - a restarted client (here in this process, on the virtual clock, against a copy of the scanner as the
//     kill left it) sends every record, and leaves the scanner empty and the envelope sent;
//   - counted over every post, each record reaches the server once, and twice exactly when the kill fell
//     after the server accepted a post and before the sent flag reached the disk: from the write of the
//     server's reply to the rename of the user settings file (a sent flag that could not be written keeps
//     that window open until one is written). The panel protocol cannot say whether a post arrived, so that
//     window stays; the test prints where it lies in each scenario.
// Several runs go at once, each with its own simulator, server and folders, and each starts as soon as
// another has ended; the waits are the scanner's pacing (250 ms per port operation), so each run holds few
// records.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "client/ClientProgram.h"
#include "client/RecordingUi.h"
#include "platform/Clock.h"
#include "platform/IniFile.h"
#include "platform/XmlDocument.h"
#include "scanner/SessionRig.h"
#include "support/TempDir.h"
#include "tools/panel-server/PanelServer.h"
#include "tools/scanner-sim/MemoryLine.h"
#include "tools/scanner-sim/PtyScanner.h"

extern char** environ;

namespace {

constexpr std::time_t ServerUtc = 1237118400;  // 2009-03-15 12:00:00 UTC
constexpr int Slots = 24;
const std::string Serial = "12AB34CD56EF789A";
const std::string OtherSerial = "00000000000000AA";

struct Scenario {
    const char* Name;
    bool Found;        // the start-up search found the scanner
    bool OwnUnsent;    // an unsent envelope of this scanner waits
    bool OtherUnsent;  // an unsent envelope of another scanner waits
    // The scanner did not confirm a clear and the server refused the envelope: its records are in the
    // envelope, noted as saved, and still on the scanner. Then the envelope was damaged.
    bool SavedInDamagedEnvelope;
    int KillsUpTo;  // kill only at the first steps (the search's); 0 for every step of the run
};

const Scenario Scenarios[] = {
    {"new envelope", true, false, false, false, 0},
    {"unsent envelope of this scanner", true, true, false, false, 0},
    {"unsent envelope of another scanner", true, false, true, false, 0},
    {"damaged envelope of records still on the scanner", true, false, false, true, 0},
    {"scanner searched first", false, false, false, false, 18},
};

struct TraceStep {
    std::string Kind, Detail;
};

std::vector<TraceStep> ReadTrace(const std::string& path) {
    std::vector<TraceStep> steps;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        TraceStep step;
        int n = 0;
        words >> n >> step.Kind;
        std::getline(words >> std::ws, step.Detail);
        steps.push_back(step);
    }
    return steps;
}

// From the write of the server's reply (the server has accepted the post) to the rename that puts the
// sent flag into the user settings file, in the steps that a driver took up to its end.
bool InDuplicateWindow(const std::vector<TraceStep>& taken, bool killed) {
    bool open = false;
    for (std::size_t i = 0; i < taken.size(); ++i) {
        const TraceStep& s = taken[i];
        if (s.Kind == "write" && s.Detail == "qelResponse.txt") open = true;
        // The step is taken before the rename: killed there, the flag has not reached the disk.
        if (s.Kind == "rename(2)" && s.Detail == "Tervio-Client.ini" && !(killed && i + 1 == taken.size()))
            open = false;
    }
    return open;
}

std::vector<std::string> EnvelopeRecords(const std::string& bytes, std::string* deviceId = nullptr) {
    std::vector<std::string> records;
    platform::XmlDocument doc;
    if (!doc.LoadFromBytes(bytes)) return records;
    const pugi::xml_node codes =
        platform::XmlDocument::Child(platform::XmlDocument::Child(doc.Root(), "body"), "codes");
    if (deviceId) *deviceId = doc.Value(codes.attribute("deviceid"));
    for (pugi::xml_node item = codes.first_child(); item; item = item.next_sibling())
        if (item.type() == pugi::node_element) records.push_back(doc.Value(item.attribute("barcode")));
    return records;
}

void WriteEnvelope(const std::string& file, const std::string& serial, const std::vector<std::string>& barcodes) {
    TScanner writer;
    writer.SerialNumber = serial;
    for (const std::string& b : barcodes) {
        auto barcode = std::make_unique<TBarcode>();
        barcode->Barcode = b;
        barcode->Symbology = "EAN-13";
        barcode->TimeStamp = platform::EncodeDateTime(2009, 3, 10, 9, 0, 0);
        writer.GetBarcodes().Add(std::move(barcode));
    }
    writer.WriteXMLFile(file);
}

// One run of the driver with everything it talks to.
struct Slot {
    const Scenario* Case = nullptr;
    int KillAt = 0;
    int FailAt = 0;    // the step that fails, followed by a run killed after its clear
    int FailRuns = 1;  // the runs to whose end the same change keeps failing
    testsupport::TempDir Program, Ports;
    std::unique_ptr<scannersim::PtyScanner> Sim;
    panelserver::PanelServer Panel;
    std::multiset<std::string> Expected;
    pid_t Pid = 0;
    int Status = 0;
    std::chrono::steady_clock::time_point Started;

    std::string Trace() const { return Ports.file("trace.txt"); }
    std::string FlagOnDisk() const {
        return platform::IniFile(Program.file("Tervio-Client.ini")).ReadString("PROGRAM INIT", "XML File was send", "");
    }
    // Every record of every post the server took, and whether one of them carried another household's
    // record under this scanner's id.
    std::multiset<std::string> OnServer(bool* mixed = nullptr) const {
        std::multiset<std::string> records;
        for (const auto& r : Panel.Requests()) {
            if (r.Method != "POST") continue;
            const std::string id = r.Query.substr(r.Query.find("deviceid=") + 9, 16);
            for (const std::string& b : EnvelopeRecords(r.Body)) {
                records.insert(b);
                if (mixed && (b.rfind("other-", 0) == 0) != (id == OtherSerial)) *mixed = true;
            }
        }
        return records;
    }
};

std::unique_ptr<Slot> Prepare(const Scenario& scenario, int killAt, int failAt = 0, int failRuns = 1) {
    auto slot = std::make_unique<Slot>();
    slot->Case = &scenario;
    slot->KillAt = killAt;
    slot->FailAt = failAt;
    slot->FailRuns = failRuns;
    scannersim::ScannerDevice device;  // its serial number is Serial
    const platform::TDateTime serverLocal = platform::UnixMsToLocalDateTime(std::int64_t{ServerUtc} * 1000);
    const platform::DateTimeFields f = platform::DecodeDateTime(serverLocal - 6.0 / 1440);
    device.SetClock(f.Year, f.Month, f.Day, f.Hour, f.Minute, f.Second);
    for (int i = 1; i <= 3; ++i) {
        device.Records.push_back({0x0B, "new-" + std::to_string(i), scannersim::PackTime(2009, 3, 14, 9, i, 0)});
        slot->Expected.insert("new-" + std::to_string(i));
    }
    slot->Sim = std::make_unique<scannersim::PtyScanner>(device);
    std::filesystem::create_symlink(slot->Sim->SlavePath(), slot->Ports.path() / "COM7");
    slot->Panel.SetDate(ServerUtc);
    if (!slot->Panel.Start()) return nullptr;

    const std::string folder = slot->Program.folder();
    testsupport::WriteClientSettings(folder, slot->Panel.HostPort(), "COM7");
    // The user settings as a client leaves them after it has met this scanner, the envelope that waits and
    // the journal of saved records: made once for each scenario, copied for each run.
    static std::map<const Scenario*, std::map<std::string, std::string>> made;
    if (!made.count(&scenario)) {
        testsupport::TempDir once;
        testsupport::WriteClientSettings(once.folder(), slot->Panel.HostPort(), "COM7");
        client::TClient before(once.folder());
        before.LoadSettings(true);
        before.Internet.SetScannerID(Serial);
        before.Scanner.SetXMLFileSent(!scenario.OwnUnsent && !scenario.OtherUnsent);
        before.SaveUserSettings();
        if (scenario.OwnUnsent) WriteEnvelope(once.file("qelXMLFile.xml"), Serial, {"old-1", "old-2"});
        if (scenario.OtherUnsent) WriteEnvelope(once.file("qelXMLFile.xml"), OtherSerial, {"other-1", "other-2"});
        if (scenario.SavedInDamagedEnvelope) {
            platform::VirtualClock clock(platform::EncodeDateTime(2009, 3, 15, 12, 0, 0));
            platform::ScopedClock scoped(clock);
            scannersim::ScannerDevice copy = device;
            scannersim::Fault unanswered;
            unanswered.Kind = scannersim::FaultKind::Silence;
            unanswered.Command = 0x02;
            unanswered.Times = 5;
            copy.AddFault(unanswered);
            scannersim::MemoryLine line(copy);
            ::setenv("TERVIO_COM_DIR", slot->Ports.path().c_str(), 1);
            testsupport::RecordingUi ui;
            client::TClient reader(once.folder());
            testsupport::StartClient(reader, ui);
            reader.Scanner.ComPort->SetOpener(line.Opener());
            reader.Search.caFindScannerExecute();
            slot->Panel.SetEnvelopeReply("{Bitte spaeter}");
            reader.Execute(client::Control::caSendBarcodes);
            reader.Internet.CloseSession();
            slot->Panel.SetEnvelopeReply(std::nullopt);
            slot->Panel.ClearRequests();
            ::unsetenv("TERVIO_COM_DIR");
            once.write("qelXMLFile.xml", once.read("qelXMLFile.xml").substr(0, 60));
        }
        for (const char* name : {"Tervio-Client.ini", "qelXMLFile.xml", "qelXMLFile.xml.uncleared"})
            if (std::filesystem::exists(once.file(name))) made[&scenario][name] = once.read(name);
    }
    for (const auto& [name, bytes] : made[&scenario]) slot->Program.write(name, bytes);
    if (made[&scenario].count("qelXMLFile.xml"))
        for (const std::string& b : EnvelopeRecords(made[&scenario]["qelXMLFile.xml"])) slot->Expected.insert(b);
    return slot;
}

void Spawn(Slot& slot) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("TERVIO_COM_DIR=", 0) != 0) env.emplace_back(*e);
    env.push_back("TERVIO_COM_DIR=" + slot.Ports.path().string());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {SEND_RUN_DRIVER, slot.Program.folder(), std::to_string(slot.KillAt), slot.Trace()};
    if (slot.Case->Found) args.push_back("found");
    if (slot.FailAt > 0) args.push_back("fail=" + std::to_string(slot.FailAt));
    if (slot.FailAt > 0) args.push_back("failruns=" + std::to_string(slot.FailRuns));
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    if (::posix_spawn(&slot.Pid, SEND_RUN_DRIVER, nullptr, nullptr, argv.data(), envp.data()) != 0) slot.Pid = 0;
}

// Whether the slot's driver has ended. One that has not after two minutes (its runs take seconds) is killed:
// the test then fails with its name instead of running into the time-out with the driver left behind.
bool Ended(Slot& slot) {
    if (slot.Pid <= 0 || ::waitpid(slot.Pid, &slot.Status, WNOHANG) != 0) return true;
    if (std::chrono::steady_clock::now() < slot.Started + std::chrono::minutes(2)) return false;
    ADD_FAILURE() << slot.Case->Name << ", step " << slot.KillAt << "/" << slot.FailAt
                  << ": the driver did not end and was killed";
    ::kill(slot.Pid, SIGKILL);
    ::waitpid(slot.Pid, &slot.Status, 0);
    return true;
}

// Runs the drivers of count slots, made by prepare when their turn comes, Slots of them at a time: each
// starts as soon as another has ended, and done gets each that has ended.
void RunAll(std::size_t count, const std::function<std::unique_ptr<Slot>(std::size_t)>& prepare,
            const std::function<void(Slot&)>& done) {
    std::vector<std::unique_ptr<Slot>> running;
    for (std::size_t next = 0; next < count || !running.empty();) {
        for (; next < count && running.size() < Slots; ++next) {
            std::unique_ptr<Slot> slot = prepare(next);
            if (!slot) {
                ADD_FAILURE() << "no panel server for slot " << next;
                continue;
            }
            slot->Started = std::chrono::steady_clock::now();
            Spawn(*slot);
            running.push_back(std::move(slot));
        }
        const std::size_t before = running.size();
        for (auto it = running.begin(); it != running.end();) {
            if (!Ended(**it)) {
                ++it;
                continue;
            }
            done(**it);
            it = running.erase(it);
        }
        if (running.size() == before) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The restarted client's first run, in this process on the virtual clock, against the scanner as the
// kill left it.
void Restart(Slot& slot) {
    platform::VirtualClock clock(platform::EncodeDateTime(2009, 3, 15, 13, 0, 0));
    platform::ScopedClock scoped(clock);
    scannersim::ScannerDevice device = slot.Sim->WithDevice([](scannersim::ScannerDevice& d) { return d; });
    scannersim::MemoryLine line(device);
    ::setenv("TERVIO_COM_DIR", slot.Ports.path().c_str(), 1);
    client::TClient client(slot.Program.folder());
    testsupport::RecordingUi ui;
    testsupport::StartClient(client, ui);
    client.Scanner.ComPort->SetOpener(line.Opener());
    client.Search.caFindScannerExecute();
    EXPECT_TRUE(client.FScannerFound);
    EXPECT_TRUE(client.Execute(client::Control::caSendBarcodes));
    client.Internet.CloseSession();
    ::unsetenv("TERVIO_COM_DIR");
    EXPECT_TRUE(device.Records.empty()) << "the scanner still holds " << device.Records.size();
    slot.Sim->WithDevice([&](scannersim::ScannerDevice& d) { d.Records = device.Records; });
}

// Checks one killed run against the steps it took; true when a record reached the server twice.
bool Check(Slot& slot, const std::vector<TraceStep>& taken) {
    const bool killed = WIFSIGNALED(slot.Status) && WTERMSIG(slot.Status) == SIGKILL;
    EXPECT_TRUE(killed || (WIFEXITED(slot.Status) && WEXITSTATUS(slot.Status) == 0)) << "status " << slot.Status;

    // Right after the kill: every record is somewhere.
    std::multiset<std::string> somewhere = slot.OnServer();
    if (slot.FlagOnDisk() == "0" && std::filesystem::exists(slot.Program.file("qelXMLFile.xml")))
        for (const std::string& b : EnvelopeRecords(slot.Program.read("qelXMLFile.xml"))) somewhere.insert(b);
    slot.Sim->WithDevice([&](scannersim::ScannerDevice& d) {
        for (const auto& r : d.Records) somewhere.insert(r.Barcode);
    });
    for (const std::string& b : slot.Expected) EXPECT_GT(somewhere.count(b), 0u) << "lost after the kill: " << b;

    // The restarted client sends the rest.
    Restart(slot);
    bool mixed = false;
    const std::multiset<std::string> sent = slot.OnServer(&mixed);
    // Counted: once each, or twice where the window allows one post more.
    bool twice = false;
    for (const std::string& b : slot.Expected) {
        EXPECT_GT(sent.count(b), 0u) << "not sent after the restart: " << b;
        EXPECT_LE(sent.count(b), 2u) << b;
        twice = twice || sent.count(b) > 1;
    }
    EXPECT_EQ(std::set<std::string>(sent.begin(), sent.end()),
              std::set<std::string>(slot.Expected.begin(), slot.Expected.end()));
    EXPECT_FALSE(mixed) << "another household's record went out under this scanner's id";
    EXPECT_EQ(slot.FlagOnDisk(), "1");
    const std::string last = taken.empty() ? std::string() : taken.back().Kind + " " + taken.back().Detail;
    EXPECT_EQ(twice, InDuplicateWindow(taken, killed)) << "ended at step " << taken.size() << " (" << last << ")";
    return twice;
}

TEST(SendRunCrash, EveryRecordSurvivesAKillAtAnyStepAndTheNextRunSendsIt) {
    // A kill is no power failure: what the files hold does not depend on their flushes, which cost real
    // time on a disk. The folders go to memory where the system offers it.
    if (std::filesystem::is_directory("/dev/shm")) ::setenv("TMPDIR", "/dev/shm", 1);
    // A run without a kill gives each scenario's steps.
    std::map<const Scenario*, std::vector<TraceStep>> traces;
    RunAll(
        std::size(Scenarios), [](std::size_t i) { return Prepare(Scenarios[i], 0); },
        [&](Slot& slot) {
            EXPECT_TRUE(WIFEXITED(slot.Status) && WEXITSTATUS(slot.Status) == 0) << slot.Case->Name;
            traces[slot.Case] = ReadTrace(slot.Trace());
            EXPECT_EQ(slot.OnServer().size(), slot.Expected.size()) << slot.Case->Name;
        });
    ASSERT_EQ(traces.size(), std::size(Scenarios));
    ASSERT_FALSE(::testing::Test::HasFailure());

    // A kill at every step; then each change of a file through the file layer failing once, and each write
    // failing in two runs in a row.
    struct Row {
        const Scenario* Case;
        int KillAt, FailAt, FailRuns;
    };
    std::vector<Row> kills;
    std::size_t failures = 0;
    for (const Scenario& scenario : Scenarios) {
        const std::vector<TraceStep>& trace = traces[&scenario];
        const int steps = static_cast<int>(trace.size());
        const int last = scenario.KillsUpTo > 0 ? std::min(scenario.KillsUpTo, steps) : steps;
        for (int k = 1; k <= last; ++k) kills.push_back({&scenario, k, 0, 1});
        for (int f = 1; f <= steps; ++f) {
            const std::string& kind = trace[static_cast<std::size_t>(f - 1)].Kind;
            if (kind != "write" && kind != "delete") continue;
            kills.push_back({&scenario, 0, f, 1}), ++failures;
            if (kind == "write") kills.push_back({&scenario, 0, f, 2}), ++failures;
        }
    }
    ASSERT_GE(kills.size() - failures, 50u);

    std::map<const Scenario*, std::vector<int>> windows;
    std::set<std::string> kinds, failed;
    const auto prepare = [&](std::size_t i) {
        return Prepare(*kills[i].Case, kills[i].KillAt, kills[i].FailAt, kills[i].FailRuns);
    };
    RunAll(kills.size(), prepare, [&](Slot& slot) {
        const std::vector<TraceStep>& trace = traces[slot.Case];
        const std::vector<TraceStep> taken = ReadTrace(slot.Trace());
        if (slot.FailAt > 0) {
            const TraceStep& step = trace[static_cast<std::size_t>(slot.FailAt - 1)];
            SCOPED_TRACE(::testing::Message() << slot.Case->Name << ", step " << slot.FailAt << " (" << step.Kind
                                              << " " << step.Detail << ") failed in " << slot.FailRuns
                                              << " run(s), then killed");
            // The step that failed is the one the reference run took there.
            ASSERT_GE(static_cast<int>(taken.size()), slot.FailAt);
            EXPECT_EQ(taken[static_cast<std::size_t>(slot.FailAt - 1)].Kind + " " +
                          taken[static_cast<std::size_t>(slot.FailAt - 1)].Detail,
                      step.Kind + " " + step.Detail);
            failed.insert(step.Kind + " " + step.Detail);
            Check(slot, taken);
            return;
        }
        SCOPED_TRACE(::testing::Message() << slot.Case->Name << ", killed at step " << slot.KillAt);
        // The killed run took the same steps as the reference run up to its kill.
        ASSERT_EQ(static_cast<int>(taken.size()), slot.KillAt);
        EXPECT_EQ(taken.back().Kind + " " + taken.back().Detail,
                  trace[static_cast<std::size_t>(slot.KillAt - 1)].Kind + " " +
                      trace[static_cast<std::size_t>(slot.KillAt - 1)].Detail);
        kinds.insert(taken.back().Kind + " " + taken.back().Detail);
        if (Check(slot, taken)) windows[slot.Case].push_back(slot.KillAt);
    });
    for (auto& [scenario, at] : windows) std::sort(at.begin(), at.end());

    // Kills fell on every scanner command of the run and every step of the envelope's replacement.
    for (const char* kind : {"W 01", "W 0A", "W 07", "W 09", "W 02", "W 05", "W 0B", "W 0C", "W 08",
                             "write qelXMLFile.xml", "rename(2) qelXMLFile.xml", "fsync folder",
                             "write Tervio-Client.ini", "fsync Tervio-Client.ini.tmp", "rename(2) Tervio-Client.ini",
                             "fsync qelXMLFile.xml.uncleared.tmp", "write qelResponse.txt", "read qelXMLFile.xml"})
        EXPECT_EQ(kinds.count(kind), 1u) << kind;
    // And every file of a run failed to be written once: envelope, journal, sent flag, reply, statistics.
    for (const char* kind : {"write qelXMLFile.xml", "write qelXMLFile.xml.uncleared", "write Tervio-Client.ini",
                             "write qelResponse.txt", "write qelStats.txt"})
        EXPECT_EQ(failed.count(kind), 1u) << kind;

    std::cout << kills.size() - failures << " kills, " << failures << " failed writes.\n";
    for (const Scenario& scenario : Scenarios) {
        const std::vector<TraceStep>& trace = traces[&scenario];
        std::cout << scenario.Name << ": " << trace.size() << " steps; a record reached the server twice after "
                  << "a kill at:";
        for (int k : windows[&scenario])
            std::cout << " " << k << " (" << trace[static_cast<std::size_t>(k - 1)].Kind << " "
                      << trace[static_cast<std::size_t>(k - 1)].Detail << ")";
        std::cout << "\n";
    }
}

}  // namespace
