#include "client/SendRun.h"

#include <fmt/printf.h>

#include <cctype>
#include <filesystem>
#include <stdexcept>

#include "client/Client.h"
#include "client/ScannerSearch.h"
#include "common/HouseholdFiles.h"
#include "platform/Clock.h"
#include "platform/ComPort.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/Translation.h"
#include "platform/XmlDocument.h"
#include "scanner/Envelope.h"

namespace client {

using platform::Ansi;
using platform::Translate;

namespace {

// The codes element of an envelope's bytes; false with the reason when they are no envelope.
bool ParseEnvelopeCodes(std::string bytes, platform::XmlDocument& doc, pugi::xml_node& codes, std::string& why) {
    if (!doc.LoadFromBytes(std::move(bytes), &why)) return false;
    const pugi::xml_node body = platform::XmlDocument::Child(doc.Root(), "body");
    if (!body) return why = platform::_("the envelope has no body element"), false;
    codes = platform::XmlDocument::Child(body, "codes");
    if (!codes) return why = platform::_("the envelope has no codes element"), false;
    return true;
}

// The codes element, or EEnvelopeFile naming the file and what is wrong with it.
pugi::xml_node EnvelopeCodes(const std::string& fileName, platform::XmlDocument& doc) {
    pugi::xml_node codes;
    std::string bytes, why;
    if (!platform::fs::ReadFile(fileName, bytes, &why) || !ParseEnvelopeCodes(std::move(bytes), doc, codes, why))
        throw EEnvelopeFile(fileName + ": " + why);
    return codes;
}

// The loader control's library in the program folder, its name in any letter case.
std::string LoadDllFileIn(const std::string& folder) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (platform::AnsiLowerCase(entry.path().filename().string()) == "loaddll.so") return entry.path().string();
    }
    return folder + "Loaddll.so";
}

// Whether the envelope file is there. A look that fails for another reason than its absence tells nothing,
// and an envelope that may wait must never be taken for none: EEnvelopeFile, which ends the run as an
// envelope that cannot be read does, with the envelope, its flag and the scanner's records as they are.
bool EnvelopeExists(const std::string& file) {
    std::string why;
    const platform::fs::FileState state = platform::fs::ExamineFile(file, &why);
    if (state == platform::fs::FileState::Unknown) throw EEnvelopeFile(why);
    return state == platform::fs::FileState::Exists;
}

// Whether files can be made in the folder: a small one is written and removed again.
bool FolderTakesFiles(const std::string& folder, std::string& error) {
    const std::string probe = folder + MyMethods::FolderProbeFileName;
    if (!platform::fs::WriteFileAtomic(probe, "", false, &error)) return false;
    platform::fs::DeleteFile(probe);
    return true;
}

}  // namespace

namespace {

// Ends a reading whose scanner is not the one whose unsent envelope waits: another scanner came onto the port
// since the last search, and extending the envelope would put the first one's purchases under its id.
struct ForeignEnvelope {};

// Ends a reading that dropped records as saved in the unsent envelope when that envelope had to be set
// aside: they would leave the scanner while only the kept file holds them. The next reading finds them on
// the scanner again.
struct ReadAgain {};

}  // namespace

struct TSendRun::Run {
    int Count = 0;
    platform::TDateTime Time = 0;
    std::string ResultWord;
    // Whether this run read the scanner or searched it in vain, and how that went: taken right after the
    // reading, so that an update that searches the scanner again cannot change the run's result.
    bool Judged = false;
    bool ReadSucceeded = false;
    bool ScannerFound = false;
    // The scanner's port could not be opened: the scanner was found before the run, and is gone.
    bool PortFailed = false;
};

TSendRun::TSendRun(TClient& client)
    : Journal([&client] { return client.Internet.XMLFileName() + MyMethods::UnclearedNoteEnding; },
              [&client](const std::string& path) { client.AddToDeinstallList(path); }),
      client_(client) {
    TScanner::TReadingHooks& hooks = client_.Scanner.ReadingHooks;
    hooks.Uploaded = [this](TBarcodes& barcodes) {
        if (PendingEnvelopeOfAnotherScanner(client_.Scanner.DeviceID())) throw ForeignEnvelope();
        TakeOverInterrogatedScanner();
        dropped_saved_ = Journal.Uploaded(client_.Scanner.DeviceID(), barcodes);
        // Records go into the unsent envelope only while the disk is known to say that it waits. Before that
        // the scanner must keep them (a restart could take the envelope for sent), and a reading that put them
        // into the envelope all the same would put them in again the next time. Records dropped as saved are
        // in the envelope or sent already: every later reading drops them too, whatever the scanner holds.
        if (barcodes.Count() > 0 && !client_.Scanner.GetXMLFileSent() && !client_.XMLFileSentOnDisk())
            throw std::runtime_error("The sent flag is not known to be saved; the scanner keeps its records");
    };
    hooks.BeforeEnvelopeWrite = [this](const TBarcodes& barcodes) {
        Journal.BeforeEnvelopeWrite(client_.Scanner.DeviceID(), barcodes);
    };
    // The envelope now holds records that the scanner is about to forget: the next reading must extend it,
    // not start a new file over it, even after a crash before the post.
    hooks.EnvelopeWritten = [this] {
        // Without the flag on the disk the scanner must keep its records: a restart would take the envelope
        // for sent and start a new one over them. A write that fails where the disk holds a 0 already loses
        // nothing.
        if (!client_.SetXMLFileSent(false) && !UnsentFlagOnDisk())
            throw std::runtime_error("The sent flag could not be saved; the scanner keeps its records");
        Journal.EnvelopeWritten(client_.Scanner.DeviceID());
    };
    hooks.Cleared = [this] {
        // A note that cannot be removed now only costs a comparison at the next reading: the run goes on.
        try {
            Journal.Cleared(client_.Scanner.DeviceID());
        } catch (const std::exception& error) {
            client_.AppException(error, "TSendRun");
        }
    };
    // Records noted as saved may be in the envelope that goes: they stop counting as saved before it leaves its
    // name, so that no crash leaves them in the kept file alone while the scanner forgets them.
    client_.Scanner.BeforeEnvelopeSetAside = [this](const std::string&) { Journal.EnvelopeGone(); };
    client_.Scanner.OnEnvelopeSetAside = [this](const std::string& name) {
        client_.AddToDeinstallList(name);
        if (dropped_saved_ > 0) throw ReadAgain();
    };
}

bool TSendRun::UnsentFlagOnDisk() const {
    return !client_.Scanner.GetXMLFileSent() && client_.XMLFileSentOnDisk();
}

// --- The run ---------------------------------------------------------------------------------------------

void TSendRun::caSendBarcodesExecute() {
    BusyCursor busy(client_.Ui());
    client_.Ui().SetStatus(client_.Texts.ReadingBarcodes, true);
    platform::GetClock().ProcessMessages();
    Run run;
    dropped_saved_ = 0;
    const std::string file = client_.Internet.XMLFileName();
    TScanner& scanner = client_.Scanner;
    if (!scanner.GetXMLFileSent() && !EnvelopeExists(file)) {
        // A flag that says unsent with no envelope on the disk guards nothing: nothing waits, and no record
        // is saved in it any more.
        Journal.EnvelopeGone();
        client_.SetXMLFileSent(true);
    } else if (!client_.XMLFileSentOnDisk()) {
        // What a restart would find must be what is known now: an envelope that waits, or one that the
        // server has accepted and that must not go out again.
        client_.SetXMLFileSent(scanner.GetXMLFileSent());
    }
    Journal.Settle(file, scanner.GetXMLFileSent(), UnsentFlagOnDisk());
    RunSteps(run);
    ClosingSteps(run);
}

void TSendRun::RunSteps(Run& run) {
    ClientUi& ui = client_.Ui();
    server::TInternet& net = client_.Internet;
    TScanner& scanner = client_.Scanner;

    // After a maintenance notice the session stays open; the next opening closes it.
    if (OpenServerSession() != ServerState::Ready) return;

    platform::Clock& clock = platform::GetClock();
    run.Time = net.GetServerTime();
    time_taken_at_ = clock.MonotonicMs();
    if (run.Time == 0) {
        client_.Log("failed to read server time, " + net.LastError(), "");
        try {
            run.Time = scanner.ReadScannerTime();
        } catch (const platform::EComPort& error) {
            // The reading finds the port gone as well, and says so.
            client_.AppException(error, "TSendRun");
        }
        time_taken_at_ = clock.MonotonicMs();
        clock.Sleep(1000);
        if (run.Time == 0) {
            run.Time = clock.Now();
            time_taken_at_ = clock.MonotonicMs();
        }
    }

    // An envelope that could not be read now waits for the next run, as it is.
    if (SetUnreadableEnvelopeAside()) SendPendingXMLFile(run.Count, run.Time);
    if (!client_.FScannerFound) client_.Search.SearchScanner();
    if (client_.FScannerFound) {
        // Extending another scanner's unsent envelope would put its purchases under this scanner's id.
        // This scanner keeps its records until that envelope is accepted.
        if (!PendingEnvelopeOfAnotherScanner(client_.Internet.ScannerID()) && ProgramFolderWritable()) {
            const bool read = ReadAndSendBarcodes(run.Count, run.Time);
            if (!read_held_back_) {
                client_.Search.SetScannerFound(read);
                run.Judged = true;
                run.ReadSucceeded = read && ScannerStepSucceeded(scanner);
                run.PortFailed = port_failed_;
            }
        }
    } else {
        ShowScannerCheck();
        run.Judged = true;
    }
    run.ScannerFound = client_.FScannerFound;

    if (!scanner.GetXMLFileSent()) {
        ShowSendFailedMessage();
        run.Count = 0;
    }
    if (client_.Settings.SearchUpdatesWhileSending) {
        if (CheckForUpdates)
            CheckForUpdates();
        else
            client_.UpdateCheck.CheckForUpdates(true, true);
    }

    if (run.Judged) {
        if (!run.ReadSucceeded) {
            if (run.ScannerFound) {
                ui.SetStatus(client_.Texts.NoBarcodesRead, true);
                run.ResultWord = Translate("Scanner fehler");
            } else {
                ShowScannerCheck();
                if (run.PortFailed) run.ResultWord = Translate("Scanner fehler");
            }
        } else {
            if (run.Count > 0) {
                ui.SetStatus(fmt::sprintf(Translate("Es wurden %d Barcodes gesendet"), run.Count), true);
                ShowBarcodeCount(run.Count);
            } else {
                ui.SetStatus(Translate("Es sind keine Barcodes auf dem Scanner gespeichert"), true);
            }
            run.ResultWord = Translate("Erfolgreich");
        }
    }
    if (!net.CloseSession()) client_.Log("close session failed", net.LastError());
}

void TSendRun::ClosingSteps(Run& run) {
    ClientUi& ui = client_.Ui();
    if (!client_.Scanner.GetXMLFileSent()) {
        run.ResultWord = Translate("Internet fehler");
        ui.SetStatus(client_.Texts.ServerNotReached, true);
    }
    if (run.ResultWord != Translate("Erfolgreich") || run.Count > 0) {
        client_.Statistics.AddStatisticsLine(run.Count, client_.GetStoredScannerID(), run.Time,
                                             client_.Scanner.GetPort(), run.ResultWord);
    }
    ui.SetEnabled(Control::miShowStats, platform::fs::FileExists(client_.GetStatsFilePath()));
    // The application ends once this handler has returned; the diary still opens before that.
    if (client_.UpdateRun.FRestart) client_.HandOverToLauncher();
    if (client_.Settings.OpenDiaryAfterSending) {
        std::string notice;
        if (!client_.Internet.CheckMaintenance(notice) && !client_.Internet.OpenDiary())
            client_.Log("Open Diary failed", client_.Internet.LastError());
    }
}

void TSendRun::SendPendingXMLFile(int& Count, platform::TDateTime& Time) {
    server::TInternet& net = client_.Internet;
    const std::string file = net.XMLFileName();
    if (client_.Scanner.GetXMLFileSent() || !EnvelopeExists(file) || XMLFileBelongsTo(file, net.ScannerID())) return;
    const std::string remembered = net.ScannerID();
    net.SetScannerID(GetXMLFileDeviceID(file));
    // The current scanner's id comes back also when the post ends in an error.
    struct RestoreId {
        TClient& client;
        const std::string& remembered;
        ~RestoreId() {
            const std::string current = client.Scanner.DeviceID();
            client.Internet.SetScannerID(current.empty() ? remembered : current);
        }
    } restore{client_, remembered};
    PostAndEvaluate(Time);
    Count = client_.Scanner.XMLBarcodeCount(file);
}

bool TSendRun::ReadAndSendBarcodes(int& Count, platform::TDateTime& Time) {
    server::TInternet& net = client_.Internet;
    TScanner& scanner = client_.Scanner;
    for (const std::string& path : {net.XMLFileName(), net.ResponseFileName(), net.UpdateFileName()}) {
        if (!platform::fs::FileExists(path)) client_.AddToDeinstallList(path);
    }
    scanner.SetLoadDllFileName(LoadDllFileIn(client_.GetAppPath()));

    const std::string file = net.XMLFileName();
    read_held_back_ = false;
    port_failed_ = false;
    int read = 0;
    dropped_saved_ = 0;
    try {
        read = scanner.ReadBarcodes(file, Time, time_taken_at_);
    } catch (const platform::EComPort& error) {
        // The scanner was unplugged since the search: a failed session. An envelope that waits does not
        // need the scanner and still goes out.
        client_.AppException(error, "TSendRun");
        port_failed_ = true;
        read = -1;
    } catch (const ForeignEnvelope&) {
        // The scanner on the port is no longer the one of the last search, whose envelope still waits: that
        // envelope goes out under its own id first, and this scanner keeps its records until it is accepted.
        net.SetScannerID(scanner.DeviceID());
        SendPendingXMLFile(Count, Time);
        if (PendingEnvelopeOfAnotherScanner(net.ScannerID())) {
            read_held_back_ = true;
            return true;
        }
        return ReadAndSendBarcodes(Count, Time);
    } catch (const ReadAgain&) {
        return ReadAndSendBarcodes(Count, Time);
    }
    if (read < 0 && !port_failed_) return false;
    const bool session = read >= 0;
    if (session) {
        TakeOverInterrogatedScanner();
        Count += read;
    }
    if (read <= 0 && (scanner.GetXMLFileSent() || !EnvelopeExists(file))) return session;

    client_.Ui().SetStatus(client_.Texts.SendingBarcodes, true);
    Count = CountXMLBarcodes(file);
    PostAndEvaluate(Time);
    return session;
}

void TSendRun::TakeOverInterrogatedScanner() {
    const std::string id = client_.Scanner.DeviceID();
    server::TInternet& net = client_.Internet;
    // An envelope of the scanner of ScannerID that still waits goes out under its own id first.
    if (id.empty() || id == net.ScannerID() || PendingEnvelopeOfAnotherScanner(id)) return;
    client_.FUpdateScanner = true;
    net.SetScannerID(id);
}

bool TSendRun::ProgramFolderWritable() {
    std::string error;
    if (FolderTakesFiles(client_.GetAppPath(), error)) return true;
    client_.Log("Program folder not writable", error);
    const std::string text =
        fmt::sprintf(Translate(Ansi("In den Programmordner %s kann nicht geschrieben werden. Die Barcodes bleiben "
                                    "auf dem Scanner.")),
                     client_.GetAppPath());
    client_.Ui().ShowBox({BoxKind::Error, text, client_.Texts.ProductName, BoxButtons::Ok, true});
    return false;
}

void TSendRun::PostAndEvaluate(platform::TDateTime& Time) {
    server::TInternet& net = client_.Internet;
    std::string reply;
    if (!net.SendBarcodes(reply)) {
        client_.Log("Send Barcodes failed", net.LastError());
        client_.SetXMLFileSent(false);
        return;
    }
    if (ParseServerTime(reply, Time)) {
        time_taken_at_ = platform::GetClock().MonotonicMs();
        client_.SetXMLFileSent(true);
        return;
    }
    client_.SetXMLFileSent(false);
    std::string message;
    if (ExtractServerMessage(reply, message)) {
        client_.Ui().ShowBox({BoxKind::Information, message, {}, BoxButtons::Ok, false});
    } else {
        client_.Log("server response was bad", "could not make a datetime or find a message");
    }
}

bool TSendRun::SetUnreadableEnvelopeAside() {
    const std::string file = client_.Internet.XMLFileName();
    if (client_.Scanner.GetXMLFileSent() || !EnvelopeExists(file)) return true;
    platform::XmlDocument doc;
    pugi::xml_node codes;
    std::string bytes, why;
    // A file that could not be read may be whole: only one read whole and found no envelope is set aside.
    if (!platform::fs::ReadFile(file, bytes, &why)) {
        client_.Log("XML file not read", why);
        return false;
    }
    if (ParseEnvelopeCodes(std::move(bytes), doc, codes, why)) return true;
    client_.Scanner.SetEnvelopeAside(file, why);
    // Nothing waits any more: the kept file is not sent again.
    client_.SetXMLFileSent(true);
    return true;
}

bool TSendRun::PendingEnvelopeOfAnotherScanner(const std::string& ScannerID) {
    const std::string file = client_.Internet.XMLFileName();
    return !client_.Scanner.GetXMLFileSent() && EnvelopeExists(file) && !XMLFileBelongsTo(file, ScannerID);
}

// --- Reply and envelope -------------------------------------------------------------------------------------

bool TSendRun::ParseServerTime(const std::string& Reply, platform::TDateTime& Time) {
    if (Reply.size() < 12) return false;
    int parts[6];
    for (int i = 0; i < 6; ++i) {
        const char hi = Reply[static_cast<std::size_t>(2 * i)], lo = Reply[static_cast<std::size_t>(2 * i + 1)];
        if (!std::isdigit(static_cast<unsigned char>(hi)) || !std::isdigit(static_cast<unsigned char>(lo)))
            return false;
        parts[i] = (hi - '0') * 10 + (lo - '0');
    }
    platform::TDateTime stamp = 0;
    if (!platform::TryEncodeDateTime({2000 + parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], 0}, stamp))
        return false;
    Time = stamp;
    return true;
}

bool TSendRun::ExtractServerMessage(const std::string& Reply, std::string& Message) {
    Message.clear();
    const std::size_t open = Reply.find('{');
    const std::size_t close = Reply.find('}');
    if (open == std::string::npos || close == std::string::npos || close <= open + 1) return false;
    Message = Reply.substr(open + 1, close - open - 1);
    return true;
}

bool TSendRun::XMLFileBelongsTo(const std::string& FileName, const std::string& ID) {
    if (!EnvelopeExists(FileName)) return true;
    return GetXMLFileDeviceID(FileName) == ID;
}

std::string TSendRun::GetXMLFileDeviceID(const std::string& FileName) {
    if (!EnvelopeExists(FileName)) return std::string();
    platform::XmlDocument doc;
    return doc.Value(EnvelopeCodes(FileName, doc).attribute("deviceid"));
}

int TSendRun::CountXMLBarcodes(const std::string& FileName) {
    if (!EnvelopeExists(FileName)) return 0;
    platform::XmlDocument doc;
    return platform::XmlDocument::ChildElementCount(EnvelopeCodes(FileName, doc));
}

// --- Pages ---------------------------------------------------------------------------------------------------

void TSendRun::OpenPage(bool (*open)(TClient&), const char* failureTitle) {
    BusyCursor busy(client_.Ui());
    server::TInternet& net = client_.Internet;
    const ServerState state = OpenServerSession();
    if (state == ServerState::Unreachable) return;
    if (state == ServerState::Ready) {
        if (!client_.FScannerFound) client_.Search.SearchScanner();
        if (client_.FScannerFound) {
            if (!open(client_)) client_.Log(failureTitle, net.LastError());
        } else {
            ShowScannerCheck();
        }
    }
    if (!net.CloseSession()) client_.Log("close session failed", net.LastError());
}

TSendRun::ServerState TSendRun::OpenServerSession() {
    server::TInternet& net = client_.Internet;
    if (!net.IsOnline()) {
        ShowNoConnection();
        return ServerState::Unreachable;
    }
    if (!net.OpenSession()) {
        client_.Log("open session failed", net.LastError());
        return ServerState::Unreachable;
    }
    std::string notice;
    if (net.CheckMaintenance(notice)) {
        ShowMaintenanceMessage(notice);
        return ServerState::Maintenance;
    }
    return ServerState::Ready;
}

void TSendRun::caOpenDiaryExecute() {
    OpenPage([](TClient& c) { return c.Internet.OpenDiary(); }, "Open Diary failed");
}

void TSendRun::caVareloPanelExecute() {
    OpenPage([](TClient& c) { return c.Internet.OpenVareloDiary(); }, "Open Varelodiary failed");
}

void TSendRun::caOpenFAQExecute() {
    BusyCursor busy(client_.Ui());
    if (!client_.Internet.OpenFAQ()) client_.Log("Open FAQ failed", client_.Internet.LastError());
}

// --- Boxes ---------------------------------------------------------------------------------------------------

void TSendRun::ShowNoConnection() {
    const std::string& text = client_.Texts.NoConnection;
    if (client_.Settings.ConnectionMessageActive) {
        client_.Ui().ShowBox({BoxKind::Error, text, {}, BoxButtons::Ok, true});
    } else {
        client_.Ui().SetStatus(text, true);
    }
}

void TSendRun::ShowMaintenanceMessage(const std::string& Text) {
    client_.Ui().ShowBox({BoxKind::Warning, Text, {}, BoxButtons::Ok, true});
}

void TSendRun::ShowSendFailedMessage() {
    const std::string text = Translate("Die Barcodes konnten nicht an den Dalvek Server geschickt werden.") + "\r\n" +
                             Translate(Ansi("Bitte versuchen Sie es später noch einmal."));
    client_.Ui().ShowBox({BoxKind::Error, text, client_.Texts.ProductName, BoxButtons::Ok, true});
}

void TSendRun::ShowBarcodeCount(int Count) {
    if (!client_.Settings.ShowBarcodesSentNumber) return;
    client_.Ui().SetPanelText(2, Count != 0 ? fmt::sprintf(Translate("%d barcodes"), Count) : std::string());
}

void TSendRun::ShowScannerCheck() {
    const std::string text = Translate(Ansi("Bitte überprüfen Sie, ob der Scanner am PC angeschlossen ist."));
    if (client_.Settings.NoScannerDialog) {
        client_.ShowWarning(text);
    } else {
        client_.Ui().SetStatus(text, true);
    }
}

}  // namespace client
