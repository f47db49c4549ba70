#include "client/ReadingJournal.h"

#include <optional>
#include <sstream>
#include <stdexcept>

#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "platform/XmlDocument.h"
#include "scanner/Envelope.h"

namespace client {

namespace {

// Every field of a journal line is written in hex behind an "x", so that no byte of a barcode can break
// a line and no field is empty.
std::string Field(const std::string& bytes) { return "x" + BytesToHex(bytes); }

bool Unfield(const std::string& field, std::string& bytes) {
    if (field.empty() || field[0] != 'x' || field.size() % 2 == 0) return false;
    bytes.clear();
    for (std::size_t i = 1; i < field.size(); i += 2) {
        const auto nibble = [](char c) {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        const int hi = nibble(field[i]), lo = nibble(field[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes.push_back(static_cast<char>(hi * 16 + lo));
    }
    return true;
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

}  // namespace

std::string TReadingJournal::FingerprintOf(const TBarcode& barcode) {
    return Field(barcode.Symbology) + "." + Field(barcode.Barcode) + "." +
           std::to_string(platform::DateTimeToMs(barcode.TimeStamp));
}

void TReadingJournal::Load() {
    entries_.clear();
    const std::string path = path_();
    if (!platform::fs::FileExists(path)) return;
    std::string bytes, error;
    if (!platform::fs::ReadFile(path, bytes, &error)) throw std::runtime_error(error);
    for (const std::string& line : platform::SplitLines(bytes)) {
        const std::vector<std::string> w = Words(line);
        std::string device;
        // A line that cannot be read is left out: at worst a record is sent twice, never lost.
        if (w.size() < 3 || !Unfield(w[1], device)) continue;
        if (w[0] == "S" && w.size() == 3) {
            entries_[device].Saved.push_back(w[2]);
        } else if (w[0] == "P" && w.size() == 6) {
            Record r;
            r.Fingerprint = w[2];
            if (Unfield(w[3], r.Barcode) && Unfield(w[4], r.TimeStamp) && Unfield(w[5], r.Symbology))
                entries_[device].Pending.push_back(r);
        }
    }
}

void TReadingJournal::Save() {
    const std::string path = path_();
    std::string bytes;
    for (const auto& [device, entry] : entries_) {
        for (const std::string& f : entry.Saved) bytes += "S " + Field(device) + " " + f + "\r\n";
        for (const Record& r : entry.Pending)
            bytes += "P " + Field(device) + " " + r.Fingerprint + " " + Field(r.Barcode) + " " + Field(r.TimeStamp) +
                     " " + Field(r.Symbology) + "\r\n";
    }
    std::string error;
    if (bytes.empty()) {
        // Nothing to remember: a delete that a crash undoes leaves notes that no scanner matches any more.
        if (platform::fs::FileExists(path) && !platform::fs::DeleteFile(path, &error)) throw std::runtime_error(error);
        return;
    }
    if (!platform::fs::FileExists(path) && on_create_) on_create_(path);
    if (!platform::fs::WriteFileAtomic(path, bytes, true, &error)) throw std::runtime_error(error);
}

void TReadingJournal::Settle(const std::string& envelopeFile, bool envelopeSent,
                             const std::function<bool()>& saveUnsentFlag) {
    Load();
    bool changed = false;
    // Asked once, and only when records would become saved.
    std::optional<bool> flagSaved;
    for (auto& [device, entry] : entries_) {
        if (entry.Pending.empty()) continue;
        bool inEnvelope = false;
        std::string bytes;
        platform::XmlDocument doc;
        if (!envelopeSent && platform::fs::FileExists(envelopeFile) && platform::fs::ReadFile(envelopeFile, bytes) &&
            doc.LoadFromBytes(std::move(bytes))) {
            const pugi::xml_node codes =
                platform::XmlDocument::Child(platform::XmlDocument::Child(doc.Root(), "body"), "codes");
            std::vector<pugi::xml_node> items;
            for (pugi::xml_node n = codes.first_child(); n; n = n.next_sibling())
                if (n.type() == pugi::node_element) items.push_back(n);
            if (items.size() >= entry.Pending.size()) {
                inEnvelope = true;
                const std::size_t first = items.size() - entry.Pending.size();
                for (std::size_t i = 0; i < entry.Pending.size() && inEnvelope; ++i) {
                    const pugi::xml_node item = items[first + i];
                    const Record& r = entry.Pending[i];
                    inEnvelope = doc.Value(item.attribute("barcode")) == r.Barcode &&
                                 doc.Value(item.attribute("timestamp")) == r.TimeStamp &&
                                 doc.Value(item.attribute("symbology")) == r.Symbology;
                }
            }
        }
        if (inEnvelope && saveUnsentFlag && !flagSaved) flagSaved = saveUnsentFlag();
        if (inEnvelope && flagSaved.value_or(true))
            for (const Record& r : entry.Pending) entry.Saved.push_back(r.Fingerprint);
        entry.Pending.clear();
        changed = true;
    }
    std::erase_if(entries_, [](const auto& e) { return e.second.Saved.empty() && e.second.Pending.empty(); });
    if (changed) Save();
}

void TReadingJournal::Uploaded(const std::string& deviceId, TBarcodes& Barcodes) {
    Load();
    uploaded_.clear();
    const auto found = entries_.find(deviceId);
    if (found != entries_.end() && !found->second.Saved.empty()) {
        const std::vector<std::string>& saved = found->second.Saved;
        bool again = Barcodes.Count() >= static_cast<int>(saved.size());
        for (std::size_t i = 0; i < saved.size() && again; ++i)
            again = FingerprintOf(*Barcodes.Items(static_cast<int>(i))) == saved[i];
        if (again) {
            for (std::size_t i = 0; i < saved.size(); ++i) Barcodes.Delete(0);
        } else {
            // The scanner was cleared after all: what it holds now is new.
            entries_.erase(found);
            Save();
        }
    }
    for (int i = 0; i < Barcodes.Count(); ++i) uploaded_.push_back(FingerprintOf(*Barcodes.Items(i)));
}

void TReadingJournal::BeforeEnvelopeWrite(const std::string& deviceId, const TBarcodes& Barcodes) {
    Load();
    Entry& entry = entries_[deviceId];
    entry.Pending.clear();
    for (int i = 0; i < Barcodes.Count(); ++i) {
        const TBarcode& b = *Barcodes.Items(i);
        const std::size_t at = static_cast<std::size_t>(i);
        entry.Pending.push_back({at < uploaded_.size() ? uploaded_[at] : FingerprintOf(b), b.Barcode,
                                 EnvelopeTimeStamp(b.TimeStamp), b.Symbology});
    }
    Save();
}

void TReadingJournal::EnvelopeWritten(const std::string& deviceId) {
    Load();
    Entry& entry = entries_[deviceId];
    for (const Record& r : entry.Pending) entry.Saved.push_back(r.Fingerprint);
    entry.Pending.clear();
    uploaded_.clear();
    Save();
}

void TReadingJournal::Cleared(const std::string& deviceId) {
    Load();
    if (entries_.erase(deviceId) > 0) Save();
}

int TReadingJournal::SavedCount(const std::string& deviceId) {
    Load();
    const auto found = entries_.find(deviceId);
    return found == entries_.end() ? 0 : static_cast<int>(found->second.Saved.size());
}

}  // namespace client
