#include "platform/CabFile.h"

#include <fcntl.h>
#include <mspack.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/FileName.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace platform::cab {

namespace {

// libmspack reads its compressed input through a buffer of this many bytes; the default of 4096 makes
// large cabinets markedly slower to unpack.
constexpr int InputBufferBytes = 65536;

std::string MspackErrorText(int code) {
    switch (code) {
        case MSPACK_ERR_OK: return "no error";
        case MSPACK_ERR_ARGS: return "bad arguments";
        case MSPACK_ERR_OPEN: return "cannot open file";
        case MSPACK_ERR_READ: return "read error";
        case MSPACK_ERR_WRITE: return "write error";
        case MSPACK_ERR_SEEK: return "seek error";
        case MSPACK_ERR_NOMEMORY: return "out of memory";
        case MSPACK_ERR_SIGNATURE: return "not a cabinet file";
        case MSPACK_ERR_DATAFORMAT: return "bad cabinet format";
        case MSPACK_ERR_CHECKSUM: return "checksum error";
        case MSPACK_ERR_DECRUNCH: return "decompression error";
        default: return "error " + std::to_string(code);
    }
}

// The file layer libmspack reads and writes through. Its own goes through stdio, whose buffer splits each
// 32 KiB frame the decompressor writes into two system calls and copies a part of it; plain descriptors
// take every frame in one call. Files are opened close-on-exec, and the members it writes never through
// a symbolic link.
namespace posix {

struct File {
    int fd;
};

File* Of(mspack_file* file) { return reinterpret_cast<File*>(file); }

mspack_file* Open(mspack_system*, const char* path, int mode) {
    int flags = O_CLOEXEC;
    switch (mode) {
        case MSPACK_SYS_OPEN_READ: flags |= O_RDONLY; break;
        case MSPACK_SYS_OPEN_WRITE: flags |= O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW; break;
        case MSPACK_SYS_OPEN_UPDATE: flags |= O_RDWR | O_NOFOLLOW; break;
        case MSPACK_SYS_OPEN_APPEND: flags |= O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW; break;
        default: return nullptr;
    }
    const int fd = ::open(path, flags, 0666);
    if (fd < 0) return nullptr;
    auto* file = static_cast<File*>(std::malloc(sizeof(File)));
    if (!file) {
        ::close(fd);
        return nullptr;
    }
    file->fd = fd;
    return reinterpret_cast<mspack_file*>(file);
}

void Close(mspack_file* file) {
    if (!file) return;
    ::close(Of(file)->fd);
    std::free(Of(file));
}

// Whole requests, as a stdio stream gives them: short only at the end of the file.
int Read(mspack_file* file, void* buffer, int bytes) {
    if (!file || bytes < 0) return -1;
    auto* at = static_cast<char*>(buffer);
    int done = 0;
    while (done < bytes) {
        const ssize_t got = ::read(Of(file)->fd, at + done, static_cast<std::size_t>(bytes - done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<int>(got);
    }
    return done;
}

int Write(mspack_file* file, void* buffer, int bytes) {
    if (!file || bytes < 0) return -1;
    const auto* at = static_cast<const char*>(buffer);
    int done = 0;
    while (done < bytes) {
        const ssize_t put = ::write(Of(file)->fd, at + done, static_cast<std::size_t>(bytes - done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return -1;
        done += static_cast<int>(put);
    }
    return done;
}

int Seek(mspack_file* file, off_t offset, int mode) {
    if (!file) return -1;
    int whence = SEEK_SET;
    switch (mode) {
        case MSPACK_SYS_SEEK_START: whence = SEEK_SET; break;
        case MSPACK_SYS_SEEK_CUR: whence = SEEK_CUR; break;
        case MSPACK_SYS_SEEK_END: whence = SEEK_END; break;
        default: return -1;
    }
    return ::lseek(Of(file)->fd, offset, whence) < 0 ? -1 : 0;
}

off_t Tell(mspack_file* file) { return file ? ::lseek(Of(file)->fd, 0, SEEK_CUR) : -1; }

// The library's warnings about odd but readable cabinets; the outcome of each step tells what counts.
void Message(mspack_file*, const char*, ...) {}

void* Alloc(mspack_system*, std::size_t bytes) { return std::malloc(bytes); }
void Free(void* memory) { std::free(memory); }
void Copy(void* source, void* destination, std::size_t bytes) { std::memcpy(destination, source, bytes); }

mspack_system System = {Open, Close, Read, Write, Seek, Tell, Message, Alloc, Free, Copy, nullptr};

}  // namespace posix

struct DecompressorDeleter {
    void operator()(mscab_decompressor* d) const { mspack_destroy_cab_decompressor(d); }
};
using Decompressor = std::unique_ptr<mscab_decompressor, DecompressorDeleter>;

// An open cabinet, closed with the decompressor that opened it.
class OpenCabinet {
public:
    OpenCabinet(mscab_decompressor* d, const std::string& path) : d_(d), cab_(d->open(d, path.c_str())) {}
    ~OpenCabinet() {
        if (cab_) d_->close(d_, cab_);
    }
    OpenCabinet(const OpenCabinet&) = delete;
    OpenCabinet& operator=(const OpenCabinet&) = delete;
    mscabd_cabinet* get() const { return cab_; }

private:
    mscab_decompressor* d_;
    mscabd_cabinet* cab_;
};

// The temporary folders of unpacks: this prefix and six characters of mkdtemp's.
constexpr std::string_view ScratchPrefix = ".cab-";
constexpr std::size_t ScratchNameLength = ScratchPrefix.size() + 6;

// A temporary folder, removed with whatever is still in it.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& parent) {
        std::string pattern = parent + "/" + std::string(ScratchPrefix) + "XXXXXX";
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    ~ScratchFolder() {
        if (path_.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

bool Fail(ExtractReport& report, std::string why) {
    report.Files.clear();
    report.Error = std::move(why);
    return false;
}

}  // namespace

bool ExtractCabinet(const std::string& cabinet, const std::string& folder, ExtractReport* out) {
    ExtractReport local;
    ExtractReport& report = out ? *out : local;
    report = {};
    std::string target = folder;
    while (target.size() > 1 && target.back() == '/') target.pop_back();
    if (target.empty()) target = ".";

    int selftest = MSPACK_ERR_OK;
    MSPACK_SYS_SELFTEST(selftest);
    if (selftest != MSPACK_ERR_OK) return Fail(report, "the cabinet library does not fit this program");
    Decompressor d(mspack_create_cab_decompressor(&posix::System));
    if (!d) return Fail(report, "the cabinet library cannot start");
    d->set_param(d.get(), MSCABD_PARAM_DECOMPBUF, InputBufferBytes);

    OpenCabinet cab(d.get(), cabinet);
    if (!cab.get()) return Fail(report, cabinet + ": " + MspackErrorText(d->last_error(d.get())));

    // Every name is judged before anything is written.
    std::vector<std::pair<mscabd_file*, std::string>> members;
    for (mscabd_file* f = cab.get()->files; f; f = f->next) {
        std::string name = f->filename ? f->filename : "";
        if (f->attribs & MSCAB_ATTRIB_UTF_NAME) name = Ansi(name);
        if (!IsPlainFileName(name)) report.Refused.push_back(name);
        members.emplace_back(f, std::move(name));
    }
    if (!report.Refused.empty()) return Fail(report, cabinet + ": a member name is no plain file name");
    for (const auto& [file, name] : members) {
        struct stat st {};
        if (::lstat((target + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return Fail(report, target + "/" + name + ": a folder of that name is in the way");
    }

    ScratchFolder scratch(target);
    if (scratch.path().empty()) return Fail(report, target + ": " + std::strerror(errno));
    // Scratch files are numbered: two members of one name must not meet before the move.
    for (std::size_t i = 0; i < members.size(); ++i) {
        const std::string path = scratch.path() + "/" + std::to_string(i);
        if (const int error = d->extract(d.get(), members[i].first, path.c_str()); error != MSPACK_ERR_OK)
            return Fail(report, cabinet + ": " + members[i].second + ": " + MspackErrorText(error));
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
        const std::string from = scratch.path() + "/" + std::to_string(i);
        const std::string to = target + "/" + members[i].second;
        if (std::string why; !fs::RenameFile(from, to, &why)) {
            // What this cabinet already placed goes again, so that none of it stays half-installed.
            for (const std::string& placed : report.Files) ::unlink((target + "/" + placed).c_str());
            return Fail(report, to + ": " + why);
        }
        report.Files.push_back(members[i].second);
    }
    return true;
}

bool IsScratchName(std::string_view name) {
    return name.size() == ScratchNameLength && name.starts_with(ScratchPrefix);
}

void RemoveLeftScratchFolders(const std::string& folder) {
    namespace stdfs = std::filesystem;
    std::error_code ec;
    for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!IsScratchName(name)) continue;
        std::error_code ignored;
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) stdfs::remove_all(it->path(), ignored);
    }
}

}  // namespace platform::cab
