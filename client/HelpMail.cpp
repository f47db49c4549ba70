#include "client/HelpMail.h"

#include <fmt/printf.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "client/Client.h"
#include "common/RelativeName.h"
#include "platform/FileSystem.h"
#include "platform/Translation.h"

namespace client {

namespace {

bool HasControlCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

// The hotline address comes from the shipped settings file, which an update can replace: it must be one plain
// address, so that it can neither pass for an option of the mail program nor bring a mail link of its own
// (with files to attach or further recipients).
bool IsPlainMailAddress(const std::string& address) {
    if (address.empty() || address.front() == '-' || HasControlCharacter(address)) return false;
    if (address.find_first_of(" \"'<>()[],;:?&%\\/") != std::string::npos) return false;
    const std::size_t at = address.find('@');
    return at != 0 && at != std::string::npos && at + 1 < address.size() && address.find('@', at + 1) == std::string::npos;
}

}  // namespace

std::string ScannerIDForMail(const std::string& StoredID) {
    const std::size_t first = StoredID.find_first_not_of('0');
    return first == std::string::npos ? std::string() : StoredID.substr(first);
}

std::string THelpMail::GetScannerIDForMail() const { return ScannerIDForMail(client_.GetStoredScannerID()); }

void THelpMail::HelpMailError(int ErrorCode) { client_.Log("Help Mail Error", platform::mail::ErrorText(ErrorCode)); }

std::vector<std::string> THelpMail::SupportFileNames() const {
    std::vector<std::string> names;
    const std::string& list = client_.Settings.FilesInSupportMail;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        if (end > start) names.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

std::string THelpMail::AttachablePath(const std::string& name) {
    namespace sfs = std::filesystem;
    // The loader keeps the names of the settings inside the program folder; the list is checked again here
    // since each name becomes a file handed out of the client.
    std::string relative;
    bool inside = MakeRelativeName(name, TNameKind::File, relative);
    const std::string path = client_.GetAppPath() + relative;
    if (inside) {
        if (!platform::fs::FileExists(path)) return {};
        // A link may still lead out of the folder.
        std::error_code ec, folderEc;
        const sfs::path real = sfs::canonical(path, ec);
        const sfs::path folder = sfs::canonical(client_.GetAppPath(), folderEc);
        const auto [folderEnd, realAt] = std::mismatch(folder.begin(), folder.end(), real.begin(), real.end());
        inside = !ec && !folderEc && folderEnd == folder.end() && realAt != real.end();
    }
    if (!inside) {
        client_.Log("Help Mail", "Support file outside the program folder left out: " + name);
        return {};
    }
    return path;
}

std::string THelpMail::WriteSystemInformation() {
    const std::string path = client_.GetAppFilePath(SystemInformationFileName);
    std::string error;
    if (!platform::fs::WriteFileAtomic(path, client_.SysInfo.GetSystemReport() + "\r\n", false, &error))
        throw EHelpMailError("The system report could not be written: " + error);
    client_.AddToDeinstallList(path);
    return path;
}

platform::mail::Mail THelpMail::BuildMail() {
    const TSettings& settings = client_.Settings;
    platform::mail::Mail mail;
    if (!IsPlainMailAddress(settings.HotlineAddress))
        throw EHelpMailError("No usable hotline address: '" + settings.HotlineAddress + "'");
    mail.Recipient = settings.HotlineAddress;
    mail.Subject = fmt::sprintf(platform::Translate("Hilfeanforderung (%s)"), GetScannerIDForMail());

    std::vector<std::string> lines;
    if (settings.WriteMailBody) lines.push_back(platform::Translate("Beschreibung des Problems:"));
    if (settings.WriteSysInfosInMailBody) {
        lines.push_back(platform::Translate("System-Informationen"));
        lines.push_back(client_.SysInfo.GetSystemReport());
    }
    for (std::size_t i = 0; i < lines.size(); ++i) mail.Body += (i ? "\r\n" : "") + lines[i];

    for (const std::string& name : SupportFileNames()) {
        const std::string path = AttachablePath(name);
        if (!path.empty()) mail.Attachments.push_back(path);
    }
    if (settings.WriteSysInfosInMailAttachment) mail.Attachments.push_back(WriteSystemInformation());
    return mail;
}

void THelpMail::caSendHelpMailExecute() {
    std::optional<BusyCursor> busy;
    if (client_.HasUi()) busy.emplace(client_.Ui());
    client_.SaveUserSettings();
    const platform::mail::Mail mail = BuildMail();

    // The client's windows wait while the mail program has the mail.
    struct WindowsDisabled {
        TClient& client;
        explicit WindowsDisabled(TClient& c) : client(c) {
            if (client.HasUi()) client.Ui().SetMainWindowEnabled(false);
        }
        ~WindowsDisabled() {
            if (client.HasUi()) client.Ui().SetMainWindowEnabled(true);
        }
    } disabled(client_);
    const int code = platform::mail::SendMail(mail);
    if (code != 0) HelpMailError(code);
}

}  // namespace client
