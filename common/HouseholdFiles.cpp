/*
 * Works out which files in the program folder belong to the client and moves envelopes.
 * ReadHouseholdFiles takes the five household file names from the shipped settings and falls back
 * to defaults. IsHouseholdFile and IsRunTimeFile tell whether a folder entry is one of these
 * files, a set-aside envelope, a lock, probe or signature file, or a temporary or scratch file. A
 * set-aside envelope's name is the envelope's stem, a mark, a stamp and the envelope's extension.
 * MoveEnvelope renames an envelope together with its uncleared note and refuses to overwrite.
 */
#include "common/HouseholdFiles.h"

#include <utility>

#include "common/RelativeName.h"
#include "platform/AppInstances.h"
#include "platform/CabFile.h"
#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/Text.h"

namespace MyMethods {

namespace {

// A text shorter than the prefix never matches.
bool StartsWithIgnoringCase(const std::string& text, const std::string& start) {
    return text.size() >= start.size() && platform::SameTextIgnoringCase(text.substr(0, start.size()), start);
}

bool EndsWithIgnoringCase(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && platform::SameTextIgnoringCase(text.substr(text.size() - end.size()), end);
}

constexpr const char* SetAsideMark = "-set-aside-";

// An envelope's name before and from its extension.
std::pair<std::string, std::string> StemAndExtension(const std::string& envelope) {
    const std::string extension(platform::FileExtension(envelope));
    return {envelope.substr(0, envelope.size() - extension.size()), extension};
}

// An envelope set aside keeps the envelope's extension behind the mark and its stamp.
bool IsSetAsideEnvelope(const std::string& envelope, const std::string& name) {
    // The stamp between the mark and the extension is not checked, so any text there counts.
    const auto [stem, extension] = StemAndExtension(envelope);
    return StartsWithIgnoringCase(name, stem + SetAsideMark) && EndsWithIgnoringCase(name, extension);
}

}  // namespace

THouseholdFiles ReadHouseholdFiles(const platform::IniSnapshot& shipped) {
    // A value that MakeRelativeName rejects falls back to the default, not to an empty name.
    const auto name = [&shipped](const char* key, const std::string& def) {
        std::string relative;
        return MakeRelativeName(shipped.ReadString("PROGRAM INIT", key, def), TNameKind::File, relative) ? relative
                                                                                                          : def;
    };
    return {name("Name of XML file", "qelXMLFile.xml"), name("Name of Ini File", "Tervio-Client.ini"),
            name("Name of Log file", "qelLog.txt"), name("Name of Stats file", "qelStats.txt"),
            name("Name of deinstall file", "qelUninstall.txt")};
}

std::string SetAsideEnvelopeName(const std::string& envelope, const std::string& stamp) {
    const auto [stem, extension] = StemAndExtension(envelope);
    // For example, stem "a", extension ".xml" and stamp "1" give "a-set-aside-1.xml".
    return stem + SetAsideMark + stamp + extension;
}

std::optional<bool> StatedSentFlag(const platform::IniSnapshot& user) {
    int stated = 0;
    // A read error in the user file, or a value that is not an integer, gives nullopt. Any nonzero
    // integer counts as true.
    if (!user.ReadError().empty() ||
        !platform::IniFile::TryParseInteger(user.ReadString(SentFlagSection, SentFlagKey, ""), stated))
        return std::nullopt;
    return stated != 0;
}

TEnvelopeMove MoveEnvelope(const std::string& from, const std::string& to) {
    using platform::fs::FileState;
    TEnvelopeMove move;
    const FileState envelope = platform::fs::ExamineFile(from, &move.Error);
    // A missing envelope is not an error: Moved stays false and Error stays empty. An unknown
    // state keeps the error from the examination.
    if (envelope == FileState::Absent) move.Error.clear();
    if (envelope != FileState::Exists) return move;
    // A rename would replace what lies under the new name.
    for (const std::string& target : {to, to + UnclearedNoteEnding}) {
        const FileState there = platform::fs::ExamineFile(target, &move.Error);
        if (there == FileState::Exists) move.Error = target + " is there already";
        if (there != FileState::Absent) return move;
    }
    // This drops any text left over from examining the targets before the rename.
    move.Error.clear();
    if (!platform::fs::RenameFile(from, to, &move.Error)) return move;
    move.Moved = true;
    const std::string note = from + UnclearedNoteEnding;
    const FileState noted = platform::fs::ExamineFile(note, &move.Error);
    if (noted == FileState::Absent) move.Error.clear();
    // The note follows the envelope. If the note's rename fails, Moved stays true and Error holds
    // the reason.
    if (noted == FileState::Exists) platform::fs::RenameFile(note, to + UnclearedNoteEnding, &move.Error);
    return move;
}

bool IsHouseholdFile(const THouseholdFiles& files, const std::string& name) {
    for (const std::string& own : {files.Envelope, files.Envelope + UnclearedNoteEnding, files.UserSettings, files.Log,
                                   files.Statistics, files.DeinstallList}) {
        // Empty names are skipped, so they never match.
        if (!own.empty() && platform::SameTextIgnoringCase(name, own)) return true;
    }
    return !files.Envelope.empty() && IsSetAsideEnvelope(files.Envelope, name);
}

bool IsRunTimeFile(const std::string& programFolder, const std::string& clientProgram, const std::string& name) {
    const auto lockOf = [&programFolder](const std::string& program) {
        const std::string lock = platform::AppInstances::LockFilePath(programFolder + program);
        // Keeps the part after the last '/'. With no '/', npos + 1 wraps to 0 and the whole path
        // is kept.
        return lock.substr(lock.find_last_of('/') + 1);
    };
    for (const std::string& own : {lockOf(clientProgram), lockOf("Tervio-Launcher"), std::string(FolderProbeFileName),
                                   std::string(SignedVersionsFileName)}) {
        if (platform::SameTextIgnoringCase(name, own)) return true;
    }
    // Names that are none of these four are checked for the temporary and scratch patterns
    // instead.
    return platform::fs::IsTemporaryFileName(name) || platform::cab::IsScratchName(name);
}

}  // namespace MyMethods
