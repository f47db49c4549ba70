#pragma once
// The file operations the programs use, in one place so that files holding data not yet sent are always
// replaced whole, and so that tests can make any operation fail on purpose.

#include <functional>
#include <string>
#include <string_view>

namespace platform::fs {

enum class FileOp { Read, Write, Copy, Delete, Rename, Examine };

// A regular file (or a link to one). Any look that fails reads as "no file": only for files whose absence
// costs nothing; ExamineFile tells a missing file from one that cannot be looked at.
bool FileExists(const std::string& path);
// What a look at path finds: a regular file (or a link to one); nothing at all (no such file, or a part of
// the path is no folder); or Unknown, with the reason in *error, when the look fails otherwise or finds
// something that is no regular file. Only Absent means that no file is there.
enum class FileState { Exists, Absent, Unknown };
FileState ExamineFile(const std::string& path, std::string* error = nullptr);
bool DirectoryExists(const std::string& path);
// A regular file (or a link to one) that has an execute bit for anybody: a program, by its mode.
bool IsExecutableFile(const std::string& path);

// Reads a whole file. False (and a reason in *error) when it cannot be opened or read.
bool ReadFile(const std::string& path, std::string& bytes, std::string* error = nullptr);

// Reads at most the last maxBytes bytes of a file; whole tells whether they reach back to its start.
bool ReadFileTail(const std::string& path, std::size_t maxBytes, std::string& bytes, bool& whole,
                  std::string* error = nullptr);

// The first line of a small text file (a sysfs attribute, a description), without trailing blanks; the
// empty text when the file cannot be read.
std::string ReadFirstLine(const std::string& path);

// Replaces the file at path with bytes: a temporary file in the same folder is written and renamed over
// the old one, so that a crash leaves the old file or the new one, never a part. With durable set, the
// data is flushed to the disk before the rename and the folder after it. False (with *error) on failure;
// the old file is then untouched and no temporary file is left. A new file gets the usual permissions
// under the umask; a file that is replaced keeps at most its own read and write bits, never execute or
// set-id bits.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, bool durable = false,
                     std::string* error = nullptr);

// The same for a file that holds the household's own data (its purchases, its device id, its settings):
// on a computer with other users, a new one is readable by its owner alone (0600).
bool WritePrivateFileAtomic(const std::string& path, std::string_view bytes, bool durable = false,
                            std::string* error = nullptr);

// How a copy's permission bits are made: the source's, or the source's with an execute bit beside each of its
// read bits (a program that has been checked and may now run).
enum class CopyMode { SourceMode, Runnable };

// Whether name is that of a temporary file of the replacements above (a file's name, ".tmp-" and six letters
// or digits) or of a PieceWriter (".tmp-", six letters or digits and the file's extension). Left behind only
// by a process that died in the middle.
bool IsTemporaryFileName(std::string_view name);

// Copies source over dest (replacing it) through a temporary file and rename. The copy gets the source's
// permission bits under the umask (with mode Runnable, its execute bits too), whatever dest had before; they
// are set on the temporary file, so that dest never appears with another mode.
bool CopyFile(const std::string& source, const std::string& dest, std::string* error = nullptr,
              CopyMode mode = CopyMode::SourceMode);
bool DeleteFile(const std::string& path, std::string* error = nullptr);

// A file written piece by piece that appears under its name only when whole: the pieces go into a temporary
// file beside it, which Commit renames over the name. A writer that ends uncommitted (a failure, an
// exception, an abandoned transfer) removes its temporary file. The temporary file ends like the name (its
// extension), so that a leftover of a killed process is judged by its ending as the file itself would be.
// Pieces are gathered in memory and reach the disk in larger writes. Each step fails with a reason in *error;
// the first failure ends the writer.
class PieceWriter {
public:
    PieceWriter() = default;
    ~PieceWriter();
    PieceWriter(const PieceWriter&) = delete;
    PieceWriter& operator=(const PieceWriter&) = delete;

    bool Open(const std::string& path, std::string* error = nullptr);
    bool Write(std::string_view bytes, std::string* error = nullptr);
    bool Commit(std::string* error = nullptr);

private:
    bool Flush(std::string* error);
    bool WriteToDisk(std::string_view bytes, std::string* error);
    void Discard();
    bool DiscardAndFail(std::string* error);

    std::string path_, temp_;
    int fd_ = -1;
    std::string buffer_;
};
bool RenameFile(const std::string& from, const std::string& to, std::string* error = nullptr);

// Test seam: when set and it returns true for an operation on a path, that operation fails as with an
// input-output error. Pass an empty function to remove it. The last step of a replacement is a Rename of its
// temporary file, which is complete then, mode included.
void SetFaultInjector(std::function<bool(FileOp, const std::string&)> injector);
// For the file operations made outside this unit (the lock files): true, with errno and *error set as an
// operation here fails, when the injector fails op on path.
bool FaultInjected(FileOp op, const std::string& path, std::string* error = nullptr);

}  // namespace platform::fs
