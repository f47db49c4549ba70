#pragma once
// Which of a scanner's records are saved already while the scanner may still hold them.
//
// A reading writes the envelope before it clears the scanner, so that no record is ever only in memory.
// Between the two, and when the scanner never confirms the clear, the records are both on the disk and on
// the scanner: the next reading would put them into the envelope a second time, and the server would count
// the purchases twice. The journal notes, for each scanner, the records from the start of its memory that
// are saved (in the unsent envelope, or sent with it), so that the next reading of that scanner drops them
// when it finds them again at the start of its memory, and forgets them once the scanner confirms a clear.
//
// Each step is on the disk before the reading goes on (written whole, flushed):
//   before the envelope is written, the records are noted as pending;
//   once the envelope holds them and the sent flag on the disk is 0, pending records become saved;
//   when the next run settles the journal, pending records found at the end of the envelope that is unsent
//   are in it: they become saved once a sent flag of 0 is known to be on the disk, and stay pending until
//   then; a pending note whose records are not there is dropped (the envelope was never written, or is
//   sent and will be replaced);
//   when the unsent envelope is set aside, or is gone, no record counts as saved in it any more: the
//   scanner's copies are read again, so that at worst a record is sent twice, never lost.
// A journal that cannot be looked at or read is an error, never an empty one: an empty journal would put
// saved records into the envelope a second time.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "scanner/Barcode.h"

namespace client {

class TReadingJournal {
public:
    // path: the journal file. onCreate is called with the path before the file is first created.
    TReadingJournal(std::function<std::string()> path, std::function<void(const std::string&)> onCreate)
        : path_(std::move(path)), on_create_(std::move(onCreate)) {}

    // Pending records become saved when the unsent envelope (envelopeSent false) ends with them and the
    // user settings file is known to hold a sent flag of 0 (unsentFlagOnDisk); without it they stay pending,
    // and so they do while the envelope cannot be read. Otherwise they are dropped, and the scanner's copies
    // are read again. Call before anything posts or replaces the envelope.
    void Settle(const std::string& envelopeFile, bool envelopeSent, bool unsentFlagOnDisk);

    // The reading's steps for the scanner with this device id.
    // Deletes the records at the start of Barcodes that are noted as saved and returns their number; when the
    // scanner's memory does not start with them, it was cleared meanwhile and the note is forgotten.
    int Uploaded(const std::string& deviceId, TBarcodes& Barcodes);
    void BeforeEnvelopeWrite(const std::string& deviceId, const TBarcodes& Barcodes);
    void EnvelopeWritten(const std::string& deviceId);
    void Cleared(const std::string& deviceId);
    // The unsent envelope is set aside or gone: no record counts as saved any more. The pending notes of a
    // reading under way stay; they are for the envelope that it writes next.
    void EnvelopeGone();

    // The number of records noted as saved for a scanner (tests).
    int SavedCount(const std::string& deviceId);

private:
    // An uploaded record as the scanner delivered it, and as the envelope holds it.
    struct Record {
        std::string Fingerprint;
        std::string Barcode, TimeStamp, Symbology;
    };
    struct Entry {
        std::vector<std::string> Saved;  // fingerprints, from the start of the scanner's memory
        std::vector<Record> Pending;
    };

    void Load();
    void Save();
    static std::string FingerprintOf(const TBarcode& barcode);

    std::function<std::string()> path_;
    std::function<void(const std::string&)> on_create_;
    std::map<std::string, Entry> entries_;
    // Fingerprints of the records this reading uploaded and kept, in order, until the envelope write.
    std::vector<std::string> uploaded_;
};

}  // namespace client
