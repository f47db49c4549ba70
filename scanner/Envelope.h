#pragma once
// The XML envelope file that carries a reading's barcodes to the panel server: written new, or extended
// while the server has not accepted it (TCustomScanner::WriteXMLFile, TScanner::XMLBarcodeCount).

#include <stdexcept>
#include <string>

#include "platform/DateTime.h"

// The envelope could not be read or written; the message names the file and the reason.
class EEnvelopeFile : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A time stamp as the server reads it: "hh:nn:ss AM mm/dd/yy" on the 12-hour clock, whatever the locale.
std::string EnvelopeTimeStamp(platform::TDateTime value);

// The name under which an envelope that cannot be extended is kept: beside it, with the date and time of
// setting aside before its extension ("qelXMLFile-set-aside-20090315-143045.xml"), and a counter when that
// name is taken or cannot be looked at (EEnvelopeFile when no name of a thousand is surely free).
std::string SetAsideEnvelopeName(const std::string& FileName, platform::TDateTime now);
