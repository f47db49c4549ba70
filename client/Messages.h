#pragma once
// The news message list and its messages.
//
// News files reach the program folder with updates and carry no signature, so everything in them is
// input: a file is looked at only when it carries the marker, it is read whole only up to a size limit,
// a well-formedness pass with a depth limit comes before the tree is built, a document type (and with it
// every entity declaration) is refused, and message texts stay plain text.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "platform/DateTime.h"

namespace client {

// The marker that makes an XML file a news file.
inline constexpr const char* NewsFileMarker = "Dalvek Client Message File";
// The marker search reads at most this many bytes at a time.
inline constexpr std::size_t MarkerBlockSize = 10000;
// News files larger than this, or nested deeper, are passed over like malformed ones: the tree of a news
// file is small, and a file beyond these bounds was not written for the client.
inline constexpr std::int64_t MaxNewsFileSize = 4 * 1024 * 1024;
inline constexpr int MaxNewsFileDepth = 64;

class TSingleMessage {
public:
    TSingleMessage(std::string ID, platform::TDateTime StartDate, platform::TDateTime EndDate,
                   std::vector<std::string> Body, bool ServerDown, bool ShowOnce);

    const std::string ID;
    const platform::TDateTime StartDate;  // whole days
    const platform::TDateTime EndDate;
    const std::vector<std::string> Body;
    const bool ServerDown;
    const bool ShowOnce;

    // Shown on the given day: StartDate <= day <= EndDate, both ends included.
    bool IsCurrentOn(platform::TDateTime day) const;
};

class TMessages {
public:
    // Ids of messages the user deleted or that were shown once; compared without regard to letter case.
    // Kept in the order added; an id may stand in it more than once.
    std::vector<std::string> DeletedIDs;

    int Count() const { return static_cast<int>(items_.size()); }
    // 0 <= Index < Count(); the list keeps owning the message. std::out_of_range otherwise.
    TSingleMessage& GetItem(int Index) const;
    // The index of a message of the list, -1 for one that is not in it.
    int IndexOf(const TSingleMessage* Message) const;

    // Reads one news file through Reader and appends the messages that are current today and not
    // deleted. Returns how many it appended. A file that cannot be read, is too large or too deep, is
    // not well-formed, has a document type, or has no "Messages" gives 0; the reading of a file stops at
    // its first incomplete or invalid message, keeping those taken before it. A file that names no
    // encoding and is not UTF-8 is read as Windows-1252.
    int AddMessFile(const std::string& FileName, pugi::xml_document& Reader);

    void Add(std::unique_ptr<TSingleMessage> Message);
    // Removes and frees the message at Index; the ones after it move up. std::out_of_range for a bad index.
    void DeleteItem(int Index);
    // Moves Message to index 0; the ones before it move down by one; nothing for a message not in the list.
    void BringToFront(const TSingleMessage* Message);
    void Clear() { items_.clear(); }

    bool IsDeleted(const std::string& ID) const;

private:
    std::vector<std::unique_ptr<TSingleMessage>> items_;
};

// A date text invalid as a calendar date.
class EMessageDateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Date text "YYYYMMDD": the first four characters give the year, the fifth and sixth the month, the last two
// the day; a part that is no whole decimal number takes today's. EMessageDateError when the three do not make
// a valid calendar date.
platform::TDateTime StrToMessageDate(const std::string& Text);
bool TryStrToMessageDate(const std::string& Text, platform::TDateTime& Date);

// Boolean text: "True" or "False" in any letter case, or a number (zero is false). TryStrToMessageBool is false
// for any other text; StrToMessageBool reads such a text as false.
bool TryStrToMessageBool(const std::string& Text, bool& Value);
bool StrToMessageBool(const std::string& Text);

// The 0-based offset of the first occurrence of Text in the file, -1 when there is none, Text is empty, or the
// file is no regular file or cannot be read. Reads blocks of at most MarkerBlockSize bytes, lets pending window
// messages run before each, and stops at the block that completes the first occurrence.
std::int64_t FindTextInFile(const std::string& FileName, const std::string& Text);

}  // namespace client
