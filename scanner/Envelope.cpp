#include "scanner/Envelope.h"

#include <fmt/format.h>
#include <fmt/printf.h>

#include <pugixml.hpp>

#include "common/HouseholdFiles.h"
#include "common/MyMethods.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/SystemFacts.h"
#include "platform/Translation.h"
#include "platform/VersionInfo.h"
#include "platform/XmlDocument.h"
#include "scanner/Scanner.h"

namespace {

// Items are children of root, body and codes.
constexpr int ItemDepth = 3;
// Envelopes set aside within one second, before the folder counts as one whose names cannot be told.
constexpr int MaxSetAsideNamesTried = 1000;

platform::XmlElement ItemOf(const TBarcode& barcode) {
    platform::XmlElement item("item");
    item.AddAttribute("barcode", barcode.Barcode)
        .AddAttribute("timestamp", EnvelopeTimeStamp(barcode.TimeStamp))
        .AddAttribute("symbology", barcode.Symbology);
    return item;
}

std::string ItemLines(TBarcodes& barcodes) {
    std::string lines;
    for (int i = 0; i < barcodes.Count(); ++i) platform::AppendXmlElement(lines, ItemOf(*barcodes.Items(i)), ItemDepth);
    return lines;
}

bool OnlyBlanks(const std::string& s, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (s[i] != ' ' && s[i] != '\t') return false;
    }
    return true;
}

// Where codes and its device id lie in an envelope that can be extended.
struct ExtensionPoints {
    std::size_t DeviceIdBegin = 0, DeviceIdEnd = 0;  // the value between its quotes
    std::size_t CloseBegin = 0, CloseEnd = 0;        // the closing tag, or the "/>" of an empty codes
    bool SelfClosing = false;
    std::size_t LineStart = 0;                       // start of the closing tag's line
    bool ClosingLineBlank = false;                   // only blanks before the closing tag on its line
};

// Checks what an extension needs; the reason in *why when the envelope cannot take more items.
bool FindExtensionPoints(const platform::XmlDocument& doc, ExtensionPoints& at, std::string& why) {
    const pugi::xml_node body = platform::XmlDocument::Child(doc.Root(), "body");
    if (!body) return why = platform::_("the envelope has no body element"), false;
    const pugi::xml_node codes = platform::XmlDocument::Child(body, "codes");
    if (!codes) return why = platform::_("the envelope has no codes element"), false;
    const pugi::xml_attribute deviceid = codes.attribute("deviceid");
    if (!deviceid) return why = platform::_("the codes element has no deviceid attribute"), false;
    if (!doc.ValueSpan(deviceid, at.DeviceIdBegin, at.DeviceIdEnd) ||
        !doc.ClosingTag(codes, at.CloseBegin, at.CloseEnd, at.SelfClosing))
        return why = platform::_("the codes element cannot be located in the file"), false;
    const std::string& s = doc.Bytes();
    const std::size_t lf = at.CloseBegin == 0 ? std::string::npos : s.rfind('\n', at.CloseBegin - 1);
    at.LineStart = lf == std::string::npos ? 0 : lf + 1;
    at.ClosingLineBlank = OnlyBlanks(s, at.LineStart, at.CloseBegin);
    return true;
}

// The old bytes with the device id replaced in its place and the items before the closing line of codes.
std::string Spliced(const std::string& s, const ExtensionPoints& at, const std::string& deviceId,
                    const std::string& items) {
    std::string out;
    out.reserve(s.size() + items.size() + deviceId.size() + 16);
    out.append(s, 0, at.DeviceIdBegin);
    out += platform::XmlEscapeAttribute(deviceId);
    if (at.SelfClosing) {
        // "<codes .../>" becomes "<codes ...>", the items and "</codes>" at the indentation of codes.
        const std::size_t lf = s.rfind('\n', at.DeviceIdBegin);
        const std::size_t lineStart = lf == std::string::npos ? 0 : lf + 1;
        std::size_t indent = lineStart;
        while (indent < s.size() && (s[indent] == ' ' || s[indent] == '\t')) ++indent;
        out.append(s, at.DeviceIdEnd, at.CloseBegin - at.DeviceIdEnd);
        out += ">\r\n";
        out += items;
        out.append(s, lineStart, indent - lineStart);
        out += "</codes>";
        out.append(s, at.CloseEnd, std::string::npos);
    } else if (at.ClosingLineBlank) {
        out.append(s, at.DeviceIdEnd, at.LineStart - at.DeviceIdEnd);
        out += items;
        out.append(s, at.LineStart, std::string::npos);
    } else {
        // The closing tag shares its line with other markup: the items go on lines of their own before it.
        out.append(s, at.DeviceIdEnd, at.CloseBegin - at.DeviceIdEnd);
        out += "\r\n";
        out += items;
        out += "    ";
        out.append(s, at.CloseBegin, std::string::npos);
    }
    return out;
}

std::string FileNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ClientVersionText() {
    std::int32_t major = 0, minor = 0, release = 0, build = 0;
    if (MyMethods::GetFileVersionNumbers(platform::RunningProgramPath(), major, minor, release, build) != 0) return "0.1";
    return fmt::format("{}.{}.{}", major, minor, release);
}

// The blank stays when either part is empty.
std::string OSVersionText() { return platform::OSProductName() + " " + platform::OSServicePack(); }

std::string LoadDllVersionText(const std::string& fileName) {
    std::int32_t major = 0, minor = 0, release = 0, build = 0;
    if (MyMethods::GetFileVersionNumbers(fileName, major, minor, release, build) != 0) return std::string();
    return fmt::format("{}.{}.{}.{}", major, minor, release, build);
}

}  // namespace

std::string EnvelopeTimeStamp(platform::TDateTime value) {
    const platform::DateTimeFields f = platform::DecodeDateTime(value);
    const int hour12 = f.Hour % 12 == 0 ? 12 : f.Hour % 12;
    return fmt::format("{:02d}:{:02d}:{:02d} {} {:02d}/{:02d}/{:02d}", hour12, f.Minute, f.Second,
                       f.Hour < 12 ? "AM" : "PM", f.Month, f.Day, ((f.Year % 100) + 100) % 100);
}

std::string SetAsideEnvelopeName(const std::string& FileName, platform::TDateTime now) {
    const platform::DateTimeFields f = platform::DecodeDateTime(now);
    const std::string stamp =
        fmt::format("{:04d}{:02d}{:02d}-{:02d}{:02d}{:02d}", f.Year, f.Month, f.Day, f.Hour, f.Minute, f.Second);
    // The rename replaces what bears the name: only a name that is surely free may take the envelope, and an
    // earlier envelope set aside, or one that cannot be looked at, keeps its name.
    std::string name = MyMethods::SetAsideEnvelopeName(FileName, stamp);
    std::string error;
    for (int n = 2; platform::fs::ExamineFile(name, &error) != platform::fs::FileState::Absent; ++n) {
        if (n > MaxSetAsideNamesTried)
            throw EEnvelopeFile(FileName + ": no free name to keep it under (" + error + ")");
        name = MyMethods::SetAsideEnvelopeName(FileName, fmt::format("{}-{}", stamp, n));
    }
    return name;
}

std::string TCustomScanner::SetEnvelopeAside(const std::string& FileName, const std::string& Why) {
    const std::string aside = SetAsideEnvelopeName(FileName, platform::GetClock().Now());
    std::string error;
    // Told before the envelope leaves its name, so that no crash leaves records counted on it elsewhere.
    if (BeforeEnvelopeSetAside) BeforeEnvelopeSetAside(FileName);
    if (!platform::fs::RenameFile(FileName, aside, &error)) throw EEnvelopeFile(error);
    Log("WriteXMLFile",
        fmt::sprintf(platform::_("The unsent envelope \"%s\" cannot be extended (%s); it was kept as \"%s\""),
                     FileNameOf(FileName), Why, FileNameOf(aside)));
    if (OnEnvelopeSetAside) OnEnvelopeSetAside(aside);
    return aside;
}

void TCustomScanner::WriteXMLFile(const std::string& FileName) {
    platform::XmlDocument doc(*XMLDocument);
    std::string bytes;

    std::string error;
    const platform::fs::FileState state =
        FXMLFileSent ? platform::fs::FileState::Absent : platform::fs::ExamineFile(FileName, &error);
    // An unsent envelope that cannot even be looked at may hold records that are no longer on the scanner: no
    // new file goes over it. A sent one is replaced unseen.
    if (state == platform::fs::FileState::Unknown) throw EEnvelopeFile(error);
    if (state == platform::fs::FileState::Exists) {
        std::string old;
        // A file that cannot be read at all may still hold unsent records: stop here and keep it.
        if (!platform::fs::ReadFile(FileName, old, &error)) throw EEnvelopeFile(error);
        ExtensionPoints at;
        std::string why;
        if (doc.LoadFromBytes(std::move(old), &why) && FindExtensionPoints(doc, at, why)) {
            bytes = Spliced(doc.Bytes(), at, GetDeviceID(), ItemLines(*FBarcodes));
        } else {
            // Kept under a name of its own, so that this reading and later ones can go on.
            SetEnvelopeAside(FileName, why);
        }
        doc.Clear();
    }

    if (bytes.empty()) {
        platform::XmlElement root("dalvek_envelope");
        platform::XmlElement& header = root.AddChild("header");
        header.AddAttribute("sw", FSoftware)
            .AddAttribute("sw_ver", ClientVersionText())
            .AddAttribute("scanner_sw", FScannerSoftware)
            .AddAttribute("scanner_os", FScannerOS)
            .AddAttribute("os_version", OSVersionText())
            .AddAttribute("loaddll_version", LoadDllVersionText(FLoadDllFileName));
        header.AddChild("connection").AddAttribute("type", FConnectionType);
        platform::XmlElement& codes = root.AddChild("body").AddChild("codes");
        codes.AddAttribute("deviceid", GetDeviceID()).AddAttribute("device", FDevice);
        for (int i = 0; i < FBarcodes->Count(); ++i) codes.Children.push_back(ItemOf(*FBarcodes->Items(i)));
        bytes = platform::XmlDocumentBytes(root);
    }

    // The records are cleared from the scanner once this returns: they must be on the disk by then.
    if (!platform::fs::WritePrivateFileAtomic(FileName, bytes, true, &error)) throw EEnvelopeFile(error);
}

int TScanner::XMLBarcodeCount(const std::string& FileName) {
    platform::XmlDocument doc(*XMLDocument);
    std::string bytes, error;
    if (!platform::fs::ReadFile(FileName, bytes, &error)) {
        Log("XMLBarcodeCount", error);
        return 0;
    }
    if (!doc.LoadFromBytes(std::move(bytes), &error)) {
        Log("XMLBarcodeCount", FileName + ": " + error);
        return 0;
    }
    const pugi::xml_node body = platform::XmlDocument::Child(doc.Root(), "body");
    const pugi::xml_node codes = platform::XmlDocument::Child(body, "codes");
    if (!codes) {
        Log("XMLBarcodeCount", FileName + ": " +
                                   platform::_(body ? "the envelope has no codes element" : "the envelope has no body element"));
        return 0;
    }
    return platform::XmlDocument::ChildElementCount(codes);
}

std::string TScanner::GetClientVersion() { return ClientVersionText(); }
std::string TScanner::GetOSVersion() { return OSVersionText(); }
std::string TScanner::GetLoadDllVersion() { return LoadDllVersionText(FLoadDllFileName); }
