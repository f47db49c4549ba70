/*
 * Implements the file operations on Linux. The read, write, copy, delete, rename and examine steps
 * first ask one process-wide fault injector, and fail as an EIO error when it says so. Whole-file
 * writes and copies go through ReplaceFile, which writes a mkstemp temporary beside the target,
 * sets its mode, and renames it over the target. PieceWriter gathers pieces in a 64 KiB buffer,
 * writes them to its own temporary file, and renames that file on Commit. Fail turns the current
 * errno into a "path: reason" text, so every cleanup step saves errno and restores it before
 * reporting.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/FileName.h"
#include "platform/FileSystem.h"

namespace platform::fs {

namespace {

// A function-local static holds the single injector for the whole process; an empty function means
// no faults.
std::function<bool(FileOp, const std::string&)>& Injector() {
    static std::function<bool(FileOp, const std::string&)> injector;
    return injector;
}

// errno is set as well, so a caller that goes on to Fail reports EIO as if a real call had failed.
bool Injected(FileOp op, const std::string& path, std::string* error) {
    if (Injector() && Injector()(op, path)) {
        if (error) *error = path + ": " + std::strerror(EIO);
        errno = EIO;
        return true;
    }
    return false;
}

// Always returns false, so callers can write "return Fail(...)". errno must still hold the failing
// call's code when it is called.
bool Fail(const std::string& what, std::string* error) {
    if (error) *error = what + ": " + std::strerror(errno);
    return false;
}

// Fails with the reason of the call that failed, after closing the file.
bool CloseAndFail(int fd, const std::string& path, std::string* error) {
    // close may overwrite errno; restoring it keeps the reason of the read or fstat that failed.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return Fail(path, error);
}

// "a/b/c" gives "a/b", "/c" gives "/", and "c" gives ".".
std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A write may take only part of the bytes; the loop resumes after them and retries on EINTR. False
// leaves errno from the write that failed.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Flushes the folder's entries so that an earlier rename survives a crash. Failures are ignored,
// because the replacement has already happened.
void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

// stat follows links, so a link to a regular file counts as a file.
bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

FileState ExamineFile(const std::string& path, std::string* error) {
    if (Injected(FileOp::Examine, path, error)) return FileState::Unknown;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // ENOTDIR means a part of the path is no folder, so nothing can be there.
        if (errno == ENOENT || errno == ENOTDIR) return FileState::Absent;
        Fail(path, error);
        return FileState::Unknown;
    }
    if (S_ISREG(st.st_mode)) return FileState::Exists;
    // Only the text is set here; errno is not changed.
    if (error) *error = path + ": " + (S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file");
    return FileState::Unknown;
}

bool DirectoryExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ReadFile(const std::string& path, std::string& bytes, std::string* error) {
    if (Injected(FileOp::Read, path, error)) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail(path, error);
    std::string out;
    // The data gathers in out, and bytes is swapped in only on success, so a failed read leaves
    // the caller's bytes untouched.
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return CloseAndFail(fd, path, error);
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    bytes.swap(out);
    return true;
}

bool ReadFileTail(const std::string& path, std::size_t maxBytes, std::string& bytes, bool& whole,
                  std::string* error) {
    if (Injected(FileOp::Read, path, error)) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail(path, error);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return CloseAndFail(fd, path, error);
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // With size 1000 and maxBytes 300, offset is 700 and bytes 700..999 are read, with whole
    // false. With size 200, offset is 0 and whole is true.
    const std::uint64_t offset = size > maxBytes ? size - maxBytes : 0;
    std::string out(static_cast<std::size_t>(size - offset), '\0');
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return CloseAndFail(fd, path, error);
        }
        // The file shrank after fstat; resize then drops the unread zero bytes.
        if (n == 0) break;  // cut short meanwhile
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    out.resize(done);
    bytes.swap(out);
    whole = offset == 0;
    return true;
}

std::string ReadFirstLine(const std::string& path) {
    std::string text;
    if (!ReadFile(path, text)) return {};
    // Cuts at the first CR or LF; a file without one keeps all its text apart from the trailing
    // blanks.
    const auto end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.resize(end);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

namespace {

mode_t CurrentUmask() {
    // The umask can only be read by setting it, so the old value is put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// The mode of a file of ours that replaces the one at path: at most the read and write bits of the old
// file, so that our bytes never inherit another's execute or set-id bits; new_mode when there is none.
mode_t ReplacementMode(const std::string& path, mode_t new_mode) {
    struct stat st {};
    // lstat: a link in the way is replaced by the rename, not followed, so its target's mode is no guide.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 0666;
    return new_mode;
}

// The temporary file of a replacement: the file's name, this mark and mkstemp's six characters.
constexpr std::string_view TemporaryMark = ".tmp-";
constexpr std::size_t TemporaryUniqueLength = 6;

bool ReplaceFile(const std::string& path, std::string_view bytes, bool durable, std::string* error, mode_t mode) {
    // "data.bin" becomes "data.bin.tmp-XXXXXX"; mkstemp replaces the X characters in a writable,
    // NUL-ended copy.
    std::string temp = path + std::string(TemporaryMark) + std::string(TemporaryUniqueLength, 'X');
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return Fail(path, error);
    temp = name.data();
    ::fchmod(fd, mode);
    // saved keeps the errno of the first failure. A close error counts only when nothing failed
    // before it.
    bool ok = WriteAll(fd, bytes) && (!durable || ::fsync(fd) == 0);
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    // The injector sees the temporary name, at the point where that file is complete.
    if (ok && (Injected(FileOp::Rename, temp, nullptr) || ::rename(temp.c_str(), path.c_str()) != 0)) {
        ok = false;
        saved = errno;
    }
    // The temporary file is removed on any failure. errno is restored after unlink, so the
    // reported reason is the original one.
    if (!ok) {
        ::unlink(temp.c_str());
        errno = saved;
        return Fail(path, error);
    }
    // The folder is synced after the rename, so the new entry is on disk too.
    if (durable) SyncFolder(FolderOf(path));
    return true;
}

}  // namespace

bool WriteFileAtomic(const std::string& path, std::string_view bytes, bool durable, std::string* error) {
    if (Injected(FileOp::Write, path, error)) return false;
    // A new file gets 0666 under the umask; an existing regular file keeps its own read and write
    // bits.
    return ReplaceFile(path, bytes, durable, error, ReplacementMode(path, 0666 & ~CurrentUmask()));
}

bool WritePrivateFileAtomic(const std::string& path, std::string_view bytes, bool durable, std::string* error) {
    if (Injected(FileOp::Write, path, error)) return false;
    // 0600 is applied by fchmod, so the umask cannot widen or narrow it.
    return ReplaceFile(path, bytes, durable, error, ReplacementMode(path, 0600));
}

bool CopyFile(const std::string& source, const std::string& dest, std::string* error, CopyMode copyMode) {
    if (Injected(FileOp::Copy, source, error)) return false;
    std::string bytes;
    if (!ReadFile(source, bytes, error)) return false;
    // The destination is checked only after the source has been read, so a test can fail either
    // side.
    if (Injected(FileOp::Write, dest, error)) return false;
    // The copy is the source's file, with the source's permissions: what the destination was (a program,
    // say) says nothing about what the new bytes may do. Set-id and sticky bits never travel.
    struct stat st {};
    // If the source cannot be looked at, the copy gets 0666 before the umask.
    mode_t mode = ::stat(source.c_str(), &st) == 0 ? st.st_mode & 0777 : 0666;
    // 0644 gives 0444 shifted to 0111, so 0755; 0640 gives 0750.
    if (copyMode == CopyMode::Runnable) mode |= (mode & 0444) >> 2;
    return ReplaceFile(dest, bytes, false, error, mode & ~CurrentUmask());
}

bool IsTemporaryFileName(std::string_view name) {
    const auto unique = [](std::string_view letters) {
        return letters.size() == TemporaryUniqueLength && std::all_of(letters.begin(), letters.end(), [](char c) {
                   return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
               });
    };
    // A replacement's: the file's name, the mark and the six characters.
    const std::size_t length = TemporaryMark.size() + TemporaryUniqueLength;
    // "list.txt.tmp-a1B2c3" matches: the 11 characters before the end are the mark and six
    // alphanumerics. The size check demands at least one character of a name in front.
    if (name.size() > length && name.substr(name.size() - length, TemporaryMark.size()) == TemporaryMark &&
        unique(name.substr(name.size() - TemporaryUniqueLength)))
        return true;
    // A piece writer's: the mark, the six characters and the file's extension.
    if (name.substr(0, TemporaryMark.size()) != TemporaryMark || name.size() < length) return false;
    const std::string_view rest = name.substr(length);
    return unique(name.substr(TemporaryMark.size(), TemporaryUniqueLength)) &&
           (rest.empty() || (rest[0] == '.' && rest.find('.', 1) == std::string_view::npos));
}

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    // Any one of the owner, group or other execute bits is enough.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

bool DeleteFile(const std::string& path, std::string* error) {
    if (Injected(FileOp::Delete, path, error)) return false;
    if (::unlink(path.c_str()) != 0) return Fail(path, error);
    return true;
}

namespace {

// Pieces are gathered up to this size before they go to the disk.
constexpr std::size_t PieceBufferBytes = 64 * 1024;

}  // namespace

// An uncommitted temporary file is removed; after a Commit, temp_ is empty and nothing is removed.
PieceWriter::~PieceWriter() { Discard(); }

// Resets fd_ and temp_, so a second call does nothing.
void PieceWriter::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    buffer_.clear();
}

// close and unlink in Discard may change errno.
bool PieceWriter::DiscardAndFail(std::string* error) {
    const int saved = errno;
    Discard();
    errno = saved;
    return Fail(path_, error);
}

bool PieceWriter::Open(const std::string& path, std::string* error) {
    // An earlier uncommitted file is discarded first. path_ is set before the injector runs, so
    // every later failure names it.
    Discard();
    path_ = path;
    if (Injected(FileOp::Write, path, error)) return false;
    const std::string extension(FileExtension(path));
    // The temporary file goes in the same folder, so the rename stays on one file system.
    // "dl/pkg.cab" gives "dl/.tmp-XXXXXX.cab", and mkstemps leaves the extension's characters
    // after the X characters alone.
    std::string pattern =
        FolderOf(path) + "/" + std::string(TemporaryMark) + std::string(TemporaryUniqueLength, 'X') + extension;
    const int fd = ::mkstemps(pattern.data(), static_cast<int>(extension.size()));
    if (fd < 0) return Fail(path, error);
    fd_ = fd;
    temp_ = pattern;
    ::fchmod(fd_, ReplacementMode(path, 0666 & ~CurrentUmask()));
    buffer_.reserve(PieceBufferBytes);
    return true;
}

bool PieceWriter::Write(std::string_view bytes, std::string* error) {
    // After a failure or a Commit, fd_ is -1, so later writes fail with EBADF.
    if (fd_ < 0) {
        errno = EBADF;
        return Fail(path_, error);
    }
    // With 60 KiB buffered, an 8 KiB piece first flushes the 60 KiB and is then buffered. A piece
    // of 64 KiB or more goes straight to the disk without being copied.
    if (buffer_.size() + bytes.size() > PieceBufferBytes && !Flush(error)) return false;
    if (bytes.size() >= PieceBufferBytes) return WriteToDisk(bytes, error);
    buffer_.append(bytes);
    return true;
}

bool PieceWriter::Flush(std::string* error) {
    if (!WriteToDisk(buffer_, error)) return false;
    buffer_.clear();
    return true;
}

// The injector sees the writes that reach the disk, as a full disk would: not every piece handed in.
bool PieceWriter::WriteToDisk(std::string_view bytes, std::string* error) {
    if (Injected(FileOp::Write, path_, error)) {
        Discard();
        return false;
    }
    // DiscardAndFail ends the writer and returns false.
    return WriteAll(fd_, bytes) || DiscardAndFail(error);
}

bool PieceWriter::Commit(std::string* error) {
    if (fd_ < 0) {
        errno = EBADF;
        return Fail(path_, error);
    }
    if (!Flush(error)) return false;
    // fd_ is cleared before close, so Discard never closes the descriptor a second time after a
    // failed close.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return DiscardAndFail(error);
    // Unlike ReplaceFile, the injector here sees the target's name.
    if (Injected(FileOp::Rename, path_, error)) {
        Discard();
        return false;
    }
    if (::rename(temp_.c_str(), path_.c_str()) != 0) return DiscardAndFail(error);
    // Clearing temp_ leaves Discard nothing to unlink, so the committed file stays.
    temp_.clear();
    return true;
}

bool RenameFile(const std::string& from, const std::string& to, std::string* error) {
    if (Injected(FileOp::Rename, from, error)) return false;
    if (::rename(from.c_str(), to.c_str()) != 0) return Fail(from, error);
    return true;
}

// An empty function turns fault injection off.
void SetFaultInjector(std::function<bool(FileOp, const std::string&)> injector) { Injector() = std::move(injector); }

bool FaultInjected(FileOp op, const std::string& path, std::string* error) { return Injected(op, path, error); }

}  // namespace platform::fs
