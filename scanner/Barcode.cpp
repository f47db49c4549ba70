/*
 * Turns scanner record fields into a TBarcode: pairs of hex digits become the barcode's bytes, and
 * a hex symbology code is matched by its number against the table to pick a name. TBarcodes owns
 * the records in order and checks every index through Items. BinStrToInt builds the six time masks
 * while the program's statics are initialised.
 */
#include "scanner/Barcode.h"

#include <stdexcept>

namespace {

// Takes both letter cases because the table's codes mix them. Any other character gives -1, and
// each caller handles that in its own way.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// A hex text as a number; -1 when it holds anything but hex digits or is empty.
long long HexValue(const std::string& text) {
    // Eight digits at most keeps the value within 0xFFFFFFFF, so the long long cannot overflow.
    if (text.empty() || text.size() > 8) return -1;
    long long v = 0;
    for (char c : text) {
        const int d = HexDigit(c);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

}  // namespace

// The names travel in the envelope file and must stay exactly as they are.
const std::array<TSymbology, 46> Symbologies = {{
    {"16", "Bookland"},
    {"0E", "MSI"},
    {"02", "Codabar"},
    {"11", "PDF-417"},
    {"0c", "Code 11"},
    {"26", "Postbar (Canada)"},
    {"20", "Code 32"},
    {"1e", "Postnet (US)"},
    {"03", "Code 128"},
    {"23", "Postal (Australia)"},
    {"01", "Code 39"},
    {"22", "Postal (Japan)"},
    {"13", "Code 39 full ASCII"},
    {"27", "Postal (UK)"},
    {"07", "Code 93"},
    {"1c", "QR code"},
    {"1d", "Composite"},
    {"31", "RSS limited"},
    {"17", "Coupon"},
    {"30", "RSS-14"},
    {"04", "D25"},
    {"32", "RSS Expanded"},
    {"1b", "Data_Matrix"},
    {"24", "Signature"},
    {"0f", "EAN-128"},
    {"15", "Trioptic Code 39"},
    {"0b", "EAN-13"},
    {"08", "UPCA"},
    {"4b", "EAN-13+2"},
    {"48", "UPCA+2"},
    {"8b", "EAN-13+5"},
    {"88", "UPCA+5"},
    {"0a", "EAN-8"},
    {"09", "UPCE"},
    {"4a", "EAN-8+2"},
    {"49", "UPCE+2"},
    {"8a", "EAN-8+5"},
    {"89", "UPCE+5"},
    {"05", "IATA"},
    {"10", "UPCE1"},
    {"19", "ISBT-128"},
    {"50", "UPCE1+2"},
    {"21", "ISBT-128 concatenated"},
    {"90", "UPCE1+5"},
    {"06", "ITF"},
    {"28", "Macro PDF"},
}};

// The fields of the packed time run from the top bit down: 6 bits of seconds (bits 31 to 26), 6 of
// minutes, 5 of hours, 5 of days, 4 of months and 6 of years. That makes 32 bits with no overlap,
// so Second is 0xFC000000 and Year is 0x3F.
const std::uint32_t TPackedTimeMask::Second = BinStrToInt("11111100000000000000000000000000");
const std::uint32_t TPackedTimeMask::Minute = BinStrToInt("00000011111100000000000000000000");
const std::uint32_t TPackedTimeMask::Hour = BinStrToInt("00000000000011111000000000000000");
const std::uint32_t TPackedTimeMask::Day = BinStrToInt("00000000000000000111110000000000");
const std::uint32_t TPackedTimeMask::Month = BinStrToInt("00000000000000000000001111000000");
const std::uint32_t TPackedTimeMask::Year = BinStrToInt("00000000000000000000000000111111");

void TBarcode::SetBarcodeFromHex(const std::string& HexText) {
    std::string result;
    result.reserve(HexText.size() / 2);
    // Only whole pairs are read, so an odd last digit is dropped.
    for (std::size_t i = 0; i + 1 < HexText.size(); i += 2) {
        const int hi = HexDigit(HexText[i]);
        const int lo = HexDigit(HexText[i + 1]);
        // A character that is not a hex digit counts as 0 and does not stop the loop. For example,
        // "41G2F" gives 'A', then 0x02 from "G2", and the final F is dropped.
        result.push_back(static_cast<char>(((hi < 0 ? 0 : hi) << 4) | (lo < 0 ? 0 : lo)));
    }
    Barcode = std::move(result);
}

void TBarcode::SetSymbologyFromCode(const std::string& HexCode) {
    const long long code = HexValue(HexCode);
    for (const TSymbology& row : Symbologies) {
        // Comparing numbers lets "0C" match the row written "0c". An invalid HexCode gives -1, and
        // the code >= 0 test keeps that from matching any row. The first equal row wins.
        if (code >= 0 && HexValue(row.Code) == code) {
            Symbology = row.Name;
            return;
        }
    }
    // Empties the name so that a code outside the table does not keep a name set by an earlier
    // call.
    Symbology.clear();
}

TBarcode* TBarcodes::Add(std::unique_ptr<TBarcode> Barcode) {
    items_.push_back(std::move(Barcode));
    return items_.back().get();
}

TBarcode* TBarcodes::Items(int Index) const {
    if (Index < 0 || Index >= Count())
        throw std::out_of_range("List index out of bounds (" + std::to_string(Index) + ")");
    return items_[static_cast<std::size_t>(Index)].get();
}

void TBarcodes::Delete(int Index) {
    // Called only for its range check, so a bad index throws before erase is reached.
    Items(Index);
    items_.erase(items_.begin() + Index);
}

std::string BytesToHex(const std::uint8_t* Bytes, std::size_t Count) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(Count * 2);
    for (std::size_t i = 0; i < Count; ++i) {
        // The high nibble comes first, so the byte 0x4A becomes "4A".
        hex.push_back(digits[Bytes[i] >> 4]);
        hex.push_back(digits[Bytes[i] & 0x0F]);
    }
    return hex;
}

std::string BytesToHex(const std::string& Bytes) {
    return BytesToHex(reinterpret_cast<const std::uint8_t*>(Bytes.data()), Bytes.size());
}

std::uint32_t BinStrToInt(const std::string& Text) {
    // Any character other than '1' counts as a 0 bit.
    if (Text.size() > 32) return 0;
    std::uint32_t v = 0;
    for (char c : Text) v = (v << 1) | (c == '1' ? 1u : 0u);
    return v;
}
