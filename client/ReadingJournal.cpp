#include "client/ReadingJournal.h"

#include <array>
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
    std::string bytes, error;
    const platform::fs::FileState state = platform::fs::ExamineFile(path, &error);
    if (state == platform::fs::FileState::Absent) return;
    if (state == platform::fs::FileState::Unknown || !platform::fs::ReadFile(path, bytes, &error))
        throw std::runtime_error(error);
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
    const platform::fs::FileState state = platform::fs::ExamineFile(path, &error);
    if (bytes.empty()) {
        // Nothing to remember: a delete that a crash undoes leaves notes that no scanner matches any more.
        if (state != platform::fs::FileState::Absent && !platform::fs::DeleteFile(path, &error))
            throw std::runtime_error(error);
        return;
    }
    if (state == platform::fs::FileState::Unknown) throw std::runtime_error(error);
    if (state == platform::fs::FileState::Absent && on_create_) on_create_(path);
    if (!platform::fs::WriteFileAtomic(path, bytes, true, &error)) throw std::runtime_error(error);
}

namespace {

// The items of an unsent envelope as (barcode, timestamp, symbology), in order; false when the file cannot be
// looked at or read, which tells nothing about what it holds. A file that is no envelope holds no items.
bool EnvelopeItems(const std::string& file, std::vector<std::array<std::string, 3>>& items) {
    items.clear();
    std::string bytes;
    const platform::fs::FileState state = platform::fs::ExamineFile(file);
    if (state == platform::fs::FileState::Absent) return true;
    if (state == platform::fs::FileState::Unknown || !platform::fs::ReadFile(file, bytes)) return false;
    platform::XmlDocument doc;
    if (!doc.LoadFromBytes(std::move(bytes))) return true;
    const pugi::xml_node codes =
        platform::XmlDocument::Child(platform::XmlDocument::Child(doc.Root(), "body"), "codes");
    for (pugi::xml_node n = codes.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element)
            items.push_back({doc.Value(n.attribute("barcode")), doc.Value(n.attribute("timestamp")),
                             doc.Value(n.attribute("symbology"))});
    return true;
}

}  // namespace

void TReadingJournal::Settle(const std::string& envelopeFile, bool envelopeSent, bool unsentFlagOnDisk) {
    Load();
    bool changed = false;
    std::optional<std::vector<std::array<std::string, 3>>> items;  // read once, and only when needed
    bool readable = true;
    for (auto& [device, entry] : entries_) {
        if (entry.Pending.empty()) continue;
        if (!envelopeSent && !items) {
            items.emplace();
            readable = EnvelopeItems(envelopeFile, *items);
        }
        // An envelope that cannot be read may hold them: the note stays until it can be.
        if (!readable) continue;
        bool inEnvelope = !envelopeSent && items->size() >= entry.Pending.size();
        const std::size_t first = inEnvelope ? items->size() - entry.Pending.size() : 0;
        for (std::size_t i = 0; i < entry.Pending.size() && inEnvelope; ++i) {
            const Record& r = entry.Pending[i];
            inEnvelope = (*items)[first + i] == std::array<std::string, 3>{r.Barcode, r.TimeStamp, r.Symbology};
        }
        // In the envelope, they are saved once the disk says that it waits; a restart before that could take
        // it for sent and replace it, and the scanner must still hold them then.
        if (inEnvelope && !unsentFlagOnDisk) continue;
        if (inEnvelope)
            for (const Record& r : entry.Pending) entry.Saved.push_back(r.Fingerprint);
        entry.Pending.clear();
        changed = true;
    }
    std::erase_if(entries_, [](const auto& e) { return e.second.Saved.empty() && e.second.Pending.empty(); });
    if (changed) Save();
}

int TReadingJournal::Uploaded(const std::string& deviceId, TBarcodes& Barcodes) {
    Load();
    uploaded_.clear();
    int dropped = 0;
    const auto found = entries_.find(deviceId);
    if (found != entries_.end() && !found->second.Saved.empty()) {
        const std::vector<std::string>& saved = found->second.Saved;
        bool again = Barcodes.Count() >= static_cast<int>(saved.size());
        for (std::size_t i = 0; i < saved.size() && again; ++i)
            again = FingerprintOf(*Barcodes.Items(static_cast<int>(i))) == saved[i];
        if (again) {
            for (std::size_t i = 0; i < saved.size(); ++i) Barcodes.Delete(0);
            dropped = static_cast<int>(saved.size());
        } else {
            // The scanner was cleared after all: what it holds now is new.
            entries_.erase(found);
            Save();
        }
    }
    for (int i = 0; i < Barcodes.Count(); ++i) uploaded_.push_back(FingerprintOf(*Barcodes.Items(i)));
    return dropped;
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

void TReadingJournal::EnvelopeGone() {
    Load();
    bool changed = false;
    for (auto& [device, entry] : entries_) {
        changed = changed || !entry.Saved.empty();
        entry.Saved.clear();
    }
    std::erase_if(entries_, [](const auto& e) { return e.second.Pending.empty(); });
    if (changed) Save();
}

int TReadingJournal::SavedCount(const std::string& deviceId) {
    Load();
    const auto found = entries_.find(deviceId);
    return found == entries_.end() ? 0 : static_cast<int>(found->second.Saved.size());
}

}  // namespace client
