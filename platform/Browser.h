#pragma once
// Finding and starting a web browser with the desktop's own facilities: the system's URL handler
// (xdg-open) and the default browser's desktop entry.

#include <string>
#include <vector>

namespace platform::browser {

// Whether url may be handed to a browser: an absolute http or https URL with a host, without blanks,
// quotes or control characters.
bool IsSafeUrl(const std::string& url);

// Has the system's handler (xdg-open, found in PATH) open url. True once the handler was executed.
bool OpenWithSystemHandler(const std::string& url);

// The program of the default web browser: its desktop entry is named by `xdg-settings get
// default-web-browser`, else by `xdg-mime query default x-scheme-handler/http`, and looked up in the
// applications folders of XDG_DATA_HOME and XDG_DATA_DIRS; the program is the first word of its Exec line
// (after "env NAME=value ..." when the line begins so), found in PATH when it is a bare name (a relative
// path is refused). Empty when any of this fails.
std::string DefaultBrowserProgram();

// Splits a desktop entry's Exec value into words by the desktop entry quoting rules. Field codes (%u, %U,
// %f, ...) are dropped, "%%" becomes "%". Empty when the quoting is broken.
std::vector<std::string> SplitExecLine(const std::string& exec);

// The usual install paths of browsers on Linux, in the order they are tried (after the program-files
// folder's two candidates).
std::vector<std::string> KnownBrowserPaths();

}  // namespace platform::browser
