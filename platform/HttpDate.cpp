#include "platform/HttpDate.h"

#include <array>
#include <cstddef>

namespace platform {

namespace {

constexpr std::array<std::string_view, 7> ShortDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> LongDays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                      "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 12> Months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads the text front to back; every step either takes what it expects or fails without moving on.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}

    bool AtEnd() const { return pos_ == text_.size(); }

    bool Take(std::string_view literal) {
        if (text_.substr(pos_, literal.size()) != literal) return false;
        pos_ += literal.size();
        return true;
    }

    // Exactly count decimal digits.
    bool Digits(std::size_t count, int& value) {
        if (text_.size() - pos_ < count) return false;
        int v = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const char c = text_[pos_ + i];
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        value = v;
        pos_ += count;
        return true;
    }

    // One of the names; its index in *index (0-based).
    template <std::size_t N>
    bool OneOf(const std::array<std::string_view, N>& names, int* index = nullptr) {
        for (std::size_t i = 0; i < N; ++i) {
            if (Take(names[i])) {
                if (index) *index = static_cast<int>(i);
                return true;
            }
        }
        return false;
    }

    // hh:mm:ss
    bool TimeOfDay(DateTimeFields& f) {
        return Digits(2, f.Hour) && Take(":") && Digits(2, f.Minute) && Take(":") && Digits(2, f.Second);
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
bool PreferredForm(std::string_view text, DateTimeFields& f) {
    Cursor c(text);
    int month = 0;
    if (!(c.OneOf(ShortDays) && c.Take(", ") && c.Digits(2, f.Day) && c.Take(" ") && c.OneOf(Months, &month) &&
          c.Take(" ") && c.Digits(4, f.Year) && c.Take(" ") && c.TimeOfDay(f) && c.Take(" GMT") && c.AtEnd()))
        return false;
    f.Month = month + 1;
    return true;
}

// "Sunday, 06-Nov-94 08:49:37 GMT"
bool ObsoleteForm(std::string_view text, int current_year, DateTimeFields& f) {
    Cursor c(text);
    int month = 0, year = 0;
    if (!(c.OneOf(LongDays) && c.Take(", ") && c.Digits(2, f.Day) && c.Take("-") && c.OneOf(Months, &month) &&
          c.Take("-") && c.Digits(2, year) && c.Take(" ") && c.TimeOfDay(f) && c.Take(" GMT") && c.AtEnd()))
        return false;
    f.Month = month + 1;
    // The most recent year with these two last digits that lies no more than 50 years ahead.
    f.Year = current_year - current_year % 100 + year;
    if (f.Year > current_year + 50) f.Year -= 100;
    return true;
}

// "Sun Nov  6 08:49:37 1994" (a one-digit day is padded with a blank)
bool CLibraryForm(std::string_view text, DateTimeFields& f) {
    Cursor c(text);
    int month = 0;
    if (!(c.OneOf(ShortDays) && c.Take(" ") && c.OneOf(Months, &month) && c.Take(" "))) return false;
    if (!(c.Take(" ") ? c.Digits(1, f.Day) : c.Digits(2, f.Day))) return false;
    if (!(c.Take(" ") && c.TimeOfDay(f) && c.Take(" ") && c.Digits(4, f.Year) && c.AtEnd())) return false;
    f.Month = month + 1;
    return true;
}

}  // namespace

bool TryParseHttpDate(std::string_view text, int current_year, DateTimeFields& utc) {
    text = TrimBlanks(text);
    DateTimeFields f;
    bool read = PreferredForm(text, f);
    if (!read) read = (f = {}, ObsoleteForm(text, current_year, f));
    if (!read) read = (f = {}, CLibraryForm(text, f));
    if (!read) return false;
    // The day of the week is not checked against the date: it adds nothing that the date does not say.
    f.MilliSecond = 0;
    if (!IsValidDate(f.Year, f.Month, f.Day) || !IsValidTime(f.Hour, f.Minute, f.Second, 0)) return false;
    utc = f;
    return true;
}

}  // namespace platform
