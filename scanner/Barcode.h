#pragma once
// The scanner's stored records as the upload delivers them: a symbology code, the barcode's bytes and a
// packed scan time. TBarcode is one decoded record, TBarcodes the owning list of one reading.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/DateTime.h"

using platform::TDateTime;

class TBarcode {
public:
    std::string Symbology;  // name from the symbology table; empty for a code outside it
    std::string Barcode;    // one character per barcode byte, as received
    TDateTime TimeStamp = 0;

    // One character per pair of hex digits.
    void SetBarcodeFromHex(const std::string& HexText);
    // The name of the first table row whose code equals HexCode as a number.
    void SetSymbologyFromCode(const std::string& HexCode);
};

// An ordered list that owns its records.
class TBarcodes {
public:
    TBarcodes() = default;
    TBarcodes(const TBarcodes&) = delete;
    TBarcodes& operator=(const TBarcodes&) = delete;

    // Appends at the end; the list takes ownership.
    TBarcode* Add(std::unique_ptr<TBarcode> Barcode);
    TBarcode* Add(TBarcode* Barcode) { return Add(std::unique_ptr<TBarcode>(Barcode)); }
    void Clear() { items_.clear(); }
    // Removes and frees the record at Index; an index outside the list throws std::out_of_range.
    void Delete(int Index);
    int Count() const { return static_cast<int>(items_.size()); }
    // 0-based; an index outside the list throws std::out_of_range.
    TBarcode* Items(int Index) const;

private:
    std::vector<std::unique_ptr<TBarcode>> items_;
};

struct TSymbology {
    const char* Code;  // two hex digits, letter case as the scanner vendor listed them
    const char* Name;
};
extern const std::array<TSymbology, 46> Symbologies;

// Two upper-case hex digits per byte, no separator.
std::string BytesToHex(const std::uint8_t* Bytes, std::size_t Count);
std::string BytesToHex(const std::string& Bytes);
// A binary text of at most 32 digits, most significant first; a longer or an empty text gives 0.
std::uint32_t BinStrToInt(const std::string& Text);

// The fields of a packed scan time (seconds in the top bits down to the year - 2000 in the bottom six).
struct TPackedTimeMask {
    static const std::uint32_t Second, Minute, Hour, Day, Month, Year;
};
