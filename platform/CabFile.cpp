#include "platform/CabFile.h"

#include <mspack.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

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

// A temporary folder, removed with whatever is still in it.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& parent) {
        std::string pattern = parent + "/.cab-XXXXXX";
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

bool IsPlainMemberName(std::string_view name) {
    if (name.empty()) return false;
    if (name.find_first_not_of('.') == std::string_view::npos) return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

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
    Decompressor d(mspack_create_cab_decompressor(nullptr));
    if (!d) return Fail(report, "the cabinet library cannot start");
    d->set_param(d.get(), MSCABD_PARAM_DECOMPBUF, InputBufferBytes);

    OpenCabinet cab(d.get(), cabinet);
    if (!cab.get()) return Fail(report, cabinet + ": " + MspackErrorText(d->last_error(d.get())));

    // Every name is judged before anything is written.
    std::vector<std::pair<mscabd_file*, std::string>> members;
    for (mscabd_file* f = cab.get()->files; f; f = f->next) {
        std::string name = f->filename ? f->filename : "";
        if (f->attribs & MSCAB_ATTRIB_UTF_NAME) name = Ansi(name);
        if (!IsPlainMemberName(name)) report.Refused.push_back(name);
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
        if (::rename(from.c_str(), to.c_str()) != 0) {
            const std::string why = to + ": " + std::strerror(errno);
            // What this cabinet already placed goes again, so that none of it stays half-installed.
            for (const std::string& placed : report.Files) ::unlink((target + "/" + placed).c_str());
            return Fail(report, why);
        }
        report.Files.push_back(members[i].second);
    }
    return true;
}

}  // namespace platform::cab
