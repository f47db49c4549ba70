#include "platform/Browser.h"

#include <cstdlib>
#include <fstream>

#include "platform/FileSystem.h"
#include "platform/Shell.h"

namespace platform::browser {

namespace {

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A desktop entry id is a file name ending in ".desktop"; anything else (a path, a "..") is not looked up.
bool IsDesktopId(const std::string& id) {
    return id.size() > 8 && id.ends_with(".desktop") && id.find('/') == std::string::npos && id[0] != '.';
}

// The data folders name absolute paths only; a relative one would be looked up under our current folder.
std::vector<std::string> ApplicationFolders() {
    std::vector<std::string> folders;
    const char* home = std::getenv("XDG_DATA_HOME");
    if (home && *home == '/') {
        folders.push_back(std::string(home) + "/applications/");
    } else if (const char* h = std::getenv("HOME"); h && *h) {
        folders.push_back(std::string(h) + "/.local/share/applications/");
    }
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        if (end > start && list[start] == '/') folders.push_back(list.substr(start, end - start) + "/applications/");
        start = end + 1;
    }
    return folders;
}

// The Exec value of the [Desktop Entry] group.
std::string ReadExec(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    bool in_main_group = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') {
            in_main_group = line == "[Desktop Entry]";
            continue;
        }
        if (in_main_group && line.starts_with("Exec")) {
            const auto eq = line.find('=');
            if (eq != std::string::npos && Trim(line.substr(4, eq - 4)).empty()) return Trim(line.substr(eq + 1));
        }
    }
    return {};
}

std::string QueryDesktopId() {
    std::string out;
    const std::string settings = FindProgram("xdg-settings");
    if (!settings.empty() && RunAndCapture(settings, {"get", "default-web-browser"}, out) && IsDesktopId(Trim(out)))
        return Trim(out);
    const std::string mime = FindProgram("xdg-mime");
    if (!mime.empty() && RunAndCapture(mime, {"query", "default", "x-scheme-handler/http"}, out) &&
        IsDesktopId(Trim(out)))
        return Trim(out);
    return {};
}

// The program an Exec line runs. Entries (snap packages' among them) often set variables through "env
// NAME=value ... program"; env itself would take our URL for a program to run, so the program after the
// assignments is the browser. Empty when there is none or env is given options we do not follow.
std::string ExecProgram(const std::vector<std::string>& words) {
    if (words.empty()) return {};
    const std::string& first = words[0];
    if (first != "env" && !first.ends_with("/env")) return first;
    std::size_t i = 1;
    while (i < words.size() && words[i].find('=') != std::string::npos && words[i][0] != '-') ++i;
    if (i == words.size() || words[i][0] == '-') return {};
    return words[i];
}

}  // namespace

bool IsSafeUrl(const std::string& url) {
    std::size_t host_start = 0;
    if (StartsWithNoCase(url, "http://"))
        host_start = 7;
    else if (StartsWithNoCase(url, "https://"))
        host_start = 8;
    else
        return false;
    if (url.size() == host_start || url[host_start] == '/') return false;
    for (const unsigned char c : url) {
        if (c <= 0x20 || c == 0x7F || c == '"' || c == '\'' || c == '`') return false;
    }
    return true;
}

bool OpenWithSystemHandler(const std::string& url) {
    if (!IsSafeUrl(url)) return false;
    const std::string handler = FindProgram("xdg-open");
    return !handler.empty() && StartProgram(handler, {url}, {});
}

std::vector<std::string> SplitExecLine(const std::string& exec) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false, quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < exec.size()) {
                word += exec[++i];
            } else {
                word += c;
            }
        } else if (c == '"') {
            quoted = in_word = true;
        } else if (c == ' ' || c == '\t') {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
        } else if (c == '%' && i + 1 < exec.size()) {
            // Field codes stand for the files or URLs to open: we pass our own argument instead.
            if (exec[i + 1] == '%') word += '%';
            in_word = true;
            ++i;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (quoted) return {};
    if (in_word) words.push_back(word);
    // A word that was only a field code leaves nothing behind.
    std::erase_if(words, [](const std::string& w) { return w.empty(); });
    return words;
}

std::string DefaultBrowserProgram() {
    const std::string id = QueryDesktopId();
    if (id.empty()) return {};
    for (const auto& folder : ApplicationFolders()) {
        const std::string file = folder + id;
        if (!fs::FileExists(file)) continue;
        const std::string program = ExecProgram(SplitExecLine(ReadExec(file)));
        // An entry names its program by absolute path or by a bare name found in PATH; a relative path
        // would mean whatever lies under the current folder, which is ours, not the entry's.
        if (program.empty() || (program[0] != '/' && program.find('/') != std::string::npos)) return {};
        return FindProgram(program);
    }
    return {};
}

std::vector<std::string> KnownBrowserPaths() {
    return {"/usr/bin/firefox",         "/usr/bin/firefox-esr",    "/usr/bin/chromium",
            "/usr/bin/chromium-browser", "/usr/bin/google-chrome", "/usr/bin/google-chrome-stable",
            "/usr/bin/microsoft-edge",   "/usr/bin/epiphany",      "/usr/bin/konqueror",
            "/snap/bin/firefox",         "/snap/bin/chromium",     "/usr/local/bin/firefox"};
}

}  // namespace platform::browser
