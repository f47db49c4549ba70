#pragma once
// Finding and starting a web browser with the desktop's own facilities: the system's URL handler
// (xdg-open) and the default browser's desktop entry.

#include <string>
#include <vector>

namespace platform::browser {

// Whether url may be handed to a browser: an absolute http or https URL with a host, without blanks,
// quotes or control characters.
bool IsSafeUrl(const std::string& url);

// Has the system's handler (xdg-open, found in PATH) open url, in the browsers' working folder. True once
// the handler was executed.
bool OpenWithSystemHandler(const std::string& url);

// The command that opens a URL in the default web browser, as its desktop entry says.
struct BrowserCommand {
    // The program (an absolute path) and its arguments; empty when there is no usable entry.
    std::vector<std::string> Argv;
    // The browser program to remember: set only when starting it with the URL as its only argument does
    // what the entry does (its Exec line is the program and the URL, perhaps after env's assignments).
    std::string Program;
};

// The default web browser's command for url: its desktop entry is named by `xdg-settings get
// default-web-browser`, else by `xdg-mime query default x-scheme-handler/http`, and looked up in the
// applications folders of XDG_DATA_HOME and XDG_DATA_DIRS; its whole Exec line is expanded with url
// (ExpandExecLine). The program is an absolute path or a bare name found in PATH; a relative path is
// refused. Empty when any of this fails.
BrowserCommand DefaultBrowserCommand(const std::string& url);

// A desktop entry's Exec value as an argument vector for url, by the desktop entry rules: the string
// escapes (\s, \n, \t, \r, \\) are undone first, then the quoting (double quotes, in which \", \`, \$
// and \\ stand for the character; single quotes and a backslash outside quotes are taken as a shell
// takes them, as desktops do); %u and %U become url, %% a per cent sign, the other field codes (%f %F %i
// %c %k and the deprecated %d %D %n %N %v %m) are dropped. A line without %u or %U gets url as its last
// argument. Empty when the line is broken: an open quote, an unknown field code, or a field code inside
// quotes, whose meaning is undefined.
std::vector<std::string> ExpandExecLine(const std::string& exec, const std::string& url);

// The folder browsers are started in: the user's home folder, never ours, so that nothing a browser or
// its wrapper takes as a relative path is looked up among our files.
std::string BrowserWorkingFolder();

// The usual install paths of browsers on Linux, in the order they are tried (after the program-files
// folder's two candidates).
std::vector<std::string> KnownBrowserPaths();

}  // namespace platform::browser
