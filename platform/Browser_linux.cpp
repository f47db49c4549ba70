#include "platform/Browser.h"

#include <cstdlib>
#include <fstream>
#include <string_view>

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

// The string escapes of a desktop entry value; an escape the rules do not name stays as written, so that
// the quoting rules still see it.
std::string UnescapeValue(const std::string& value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (const char c = value[++i]) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                out += '\\';
                out += c;
        }
    }
    return out;
}

// The characters a backslash escapes inside double quotes.
bool IsQuotedEscape(char c) { return std::string_view("\"`$\\").find(c) != std::string_view::npos; }

bool IsDroppedFieldCode(char c) { return std::string_view("fFickdDnNvm").find(c) != std::string_view::npos; }

// A program named by an entry: an absolute path, or a bare name found in PATH. A relative path would mean
// whatever lies under the current folder, which is ours, not the entry's.
std::string EntryProgram(const std::string& name) {
    if (name.empty() || (name[0] != '/' && name.find('/') != std::string::npos)) return {};
    return FindProgram(name);
}

bool IsEnv(const std::string& program) { return program == "env" || program.ends_with("/env"); }

// The program that, started with the URL alone, does what argv does: argv is that program and the URL,
// or env with assignments only in front of them (snap packages' entries set variables so). Empty otherwise:
// a wrapper (a shell, env with options, a launcher with arguments) must not be remembered as the browser,
// or it would later be started with the URL as its only argument.
std::string ProgramForUrlAlone(const std::vector<std::string>& argv, const std::string& url) {
    if (argv.size() < 2 || argv.back() != url) return {};
    if (!IsEnv(argv[0])) return argv.size() == 2 ? argv[0] : std::string();
    if (argv.size() < 3) return {};
    for (std::size_t i = 1; i + 2 < argv.size(); ++i)
        if (argv[i].find('=') == std::string::npos || argv[i][0] == '-') return {};
    return EntryProgram(argv[argv.size() - 2]);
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
    return !handler.empty() && StartProgram(handler, {url}, BrowserWorkingFolder());
}

std::vector<std::string> ExpandExecLine(const std::string& exec, const std::string& url) {
    const std::string line = UnescapeValue(exec);
    std::vector<std::string> words;
    std::string word;
    bool in_word = false, has_url = false;
    char quote = 0;  // '"' or '\'' while inside quotes
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '%') {
            if (i + 1 == line.size()) return {};
            const char code = line[++i];
            if (code == '%') {
                word += '%';
                in_word = true;
            } else if (quote != 0) {
                return {};  // a field code inside quotes
            } else if (code == 'u' || code == 'U') {
                word += url;
                in_word = has_url = true;
            } else if (!IsDroppedFieldCode(code)) {
                return {};
            }
        } else if (quote == '"') {
            if (c == '"') {
                quote = 0;
            } else if (c == '\\' && i + 1 < line.size() && IsQuotedEscape(line[i + 1])) {
                word += line[++i];
            } else {
                word += c;
            }
        } else if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                word += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            in_word = true;
        } else if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
            in_word = true;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (quote != 0) return {};
    if (in_word) words.push_back(word);
    // A word that was only a dropped field code leaves nothing behind.
    if (words.empty()) return {};
    if (!has_url) words.push_back(url);
    return words;
}

BrowserCommand DefaultBrowserCommand(const std::string& url) {
    const std::string id = QueryDesktopId();
    if (id.empty()) return {};
    for (const auto& folder : ApplicationFolders()) {
        const std::string file = folder + id;
        if (!fs::FileExists(file)) continue;
        BrowserCommand command;
        command.Argv = ExpandExecLine(ReadExec(file), url);
        if (command.Argv.empty()) return {};
        command.Argv[0] = EntryProgram(command.Argv[0]);
        if (command.Argv[0].empty()) return {};
        command.Program = ProgramForUrlAlone(command.Argv, url);
        return command;
    }
    return {};
}

std::string BrowserWorkingFolder() {
    const char* home = std::getenv("HOME");
    if (home && *home == '/' && fs::DirectoryExists(home)) return home;
    return "/";
}

std::vector<std::string> KnownBrowserPaths() {
    return {"/usr/bin/firefox",         "/usr/bin/firefox-esr",    "/usr/bin/chromium",
            "/usr/bin/chromium-browser", "/usr/bin/google-chrome", "/usr/bin/google-chrome-stable",
            "/usr/bin/microsoft-edge",   "/usr/bin/epiphany",      "/usr/bin/konqueror",
            "/snap/bin/firefox",         "/snap/bin/chromium",     "/usr/local/bin/firefox"};
}

}  // namespace platform::browser
