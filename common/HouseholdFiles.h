#pragma once
// The household's own files in the program folder: its unsent envelope with the note of a reading not yet
// cleared and the envelopes set aside, its user settings, the log, the statistics and the deinstall list.
// An update never replaces them; the client's update run and the launcher ask the same question.

#include <optional>
#include <string>

namespace platform {
class IniSnapshot;
}

namespace MyMethods {

// Names relative to the program folder, as the shipped settings give them.
struct THouseholdFiles {
    std::string Envelope;
    std::string UserSettings;
    std::string Log;
    std::string Statistics;
    std::string DeinstallList;
};

// The names the shipped settings file gives them; a name that would leave the program folder keeps its
// default, as the client keeps it.
THouseholdFiles ReadHouseholdFiles(const platform::IniSnapshot& shipped);

// The user settings file's sent flag: whether the envelope went to the server and was accepted.
inline constexpr const char* SentFlagSection = "PROGRAM INIT";
inline constexpr const char* SentFlagKey = "XML File was send";
// What the user settings file states of the envelope: sent (a number other than 0), unsent (0), or nothing
// (no such key, a value that is no number, a file that is not there or could not be read).
std::optional<bool> StatedSentFlag(const platform::IniSnapshot& user);

// The note beside the envelope of the records that are saved while the scanner may still hold them:
// envelope + this ending.
inline constexpr const char* UnclearedNoteEnding = ".uncleared";

// Shipped settings that name another envelope file while the household's envelope may wait unsent: the
// envelope goes under the new name, its note after it, so that the next reading extends and sends it rather
// than leave it, with records no longer on the scanner, where no run looks. from and to are paths.
struct TEnvelopeMove {
    // The envelope lies under the new name now.
    bool Moved = false;
    // Why the envelope, or its note, stayed where it was: a file under the new name already, a look or a
    // rename that failed. A note that stays only makes the scanner's copies of its records count as unsaved:
    // they are read again, at worst sent twice, never lost.
    std::string Error;
};
// Nothing moves where no envelope lies at from.
TEnvelopeMove MoveEnvelope(const std::string& from, const std::string& to);

// The name under which an unsent envelope that cannot be extended is kept, beside it: the mark and stamp
// (a time stamp, and a counter when that name is taken) go before its extension,
// "<envelope name>-set-aside-<stamp>.<extension>". A name that only begins with a dot, like a dot in a
// folder's name, starts no extension. The scanner names the file with it, and the rule below reads it back.
std::string SetAsideEnvelopeName(const std::string& envelope, const std::string& stamp);

// True when a file of the update folder called name would replace one of the household's files (letter case
// aside): one of them, the envelope's ".uncleared" note, or an envelope set aside
// ("<envelope name>-set-aside-<date>-<time>.<extension>").
bool IsHouseholdFile(const THouseholdFiles& files, const std::string& name);

// The files that the programs themselves make in the program folder while they run. An update never brings
// one either: a lock put in place by an update would let a second client run beside the first.
// The launcher's record of the newest version it has seen signed for each name.
inline constexpr const char* SignedVersionsFileName = ".Tervio-Launcher.versions";
// The file with which the send run learns whether the program folder takes files.
inline constexpr const char* FolderProbeFileName = "qelWriteTest.tmp";

// True when a file of the update folder called name would replace one of them in programFolder (letter case
// aside): the single-instance lock of the client, whose program file is called clientProgram, and of the
// launcher, the folder probe, the record of signed versions, a replacement's temporary file and an unpack's
// scratch folder.
bool IsRunTimeFile(const std::string& programFolder, const std::string& clientProgram, const std::string& name);

}  // namespace MyMethods
