#pragma once
// The port lister: which COM ports the computer knows, under which device description, and which of them
// are plugged in now, as plain text one port a line.

#include <functional>
#include <string>
#include <vector>

#include "common/MyMethods.h"
#include "platform/PortMap.h"

class TCOMPortInfo {
public:
    // Where the known ports come from; tests hand in their own list.
    using TPortSource = std::function<std::vector<platform::KnownPort>()>;

    // The ports of the system (platform::KnownPorts).
    TCOMPortInfo();
    explicit TCOMPortInfo(TPortSource source);

    // The device list: "COMn", a blank, the description and CR LF for every port that has a name, a
    // description and a bus; with PresentOnly of the ports present now only. Empty when there is none.
    std::string GetPorts(bool PresentOnly);
    // The marked list: "+ " (present) or "- " (known but absent) before each device line, in ascending
    // order of port number, each followed by CR LF. Empty when there is no port.
    std::string GetPortList();

    // The sort comparison of two lines of List: 1, 0 or -1 as the first line's port number is greater,
    // equal or smaller.
    static int ComparePortNumbers(const MyMethods::TStrings& List, int Index1, int Index2);
    // The port number of a device line: of the pieces of one, two and three characters that start at its
    // fourth character, the longest that reads wholly as an integer; 0 when none does.
    static int PortNumberOfLine(const std::string& Line);

private:
    TPortSource source_;
};
