/*
 * Tests TCOMPortInfo, which turns known serial ports into lines "+ COMn description" for present
 * ports and "- COMn description" for absent ones, each ended by CRLF and sorted by port number.
 * The ports come either from a lister function given to the constructor or, with the default
 * constructor, from the folders and the registry file that the TERVIO_* environment variables
 * name. Those variables are process-wide, so each test sets them and clears them again itself.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/FakeSysfs.h"
#include "support/TempDir.h"
#include "sysinfo/COMPortInfo.h"

namespace {

using platform::KnownPort;

// The name always follows the number, so only the description, presence and bus vary between
// cases.
KnownPort Port(int number, const std::string& description, bool present, const std::string& bus = "usb") {
    KnownPort port;
    port.Number = number;
    port.Name = "COM" + std::to_string(number);
    port.Description = description;
    port.Bus = bus;
    port.Present = present;
    return port;
}

// The vector is captured by value, so the lister returns the same ports on every call.
TCOMPortInfo Lister(std::vector<KnownPort> ports) {
    return TCOMPortInfo([ports] { return ports; });
}

TEST(COMPortInfo, SystemWithAdaptersModemLegacyAndUnpluggedPorts) {
    testsupport::TempDir dir;
    testsupport::FakeSysfs sysfs(dir.path());
    sysfs.AddUsbSerialAdapter("1-1", "FT232R USB UART", "ftdi_sio", "ttyUSB0", "usb-FTDI_FT232R_A1-if00-port0");
    sysfs.AddUsbModem("1-2", "Klicker Cradle", "ttyACM0", "usb-Tervio_Klicker_42-if00");
    sysfs.AddLegacyPort("00:01", "ttyS1", 0);  // a reserved slot without UART
    sysfs.AddLegacyPort("00:02", "ttyS0", 4);  // a real 16550A on the board
    sysfs.AddTty("tty1", "");
    // The registry has seen the FTDI adapter as COM2 and another adapter, unplugged now, as COM10.
    const auto registry = dir.file("ports.ini");
    // COM2's identity points into the fake dev root, so it matches the adapter's by-id link, while
    // COM10's identity matches no present device.
    std::ofstream(registry) << "[COM2]\nIdentity=" << sysfs.DevRoot()
                            << "/serial/by-id/usb-FTDI_FT232R_A1-if00-port0\nDevice=/dev/ttyUSB3\n"
                               "Description=FT232R USB UART\nBus=usb\n"
                               "[COM10]\nIdentity=/dev/serial/by-id/usb-Prolific_PL2303-if00-port0\n"
                               "Device=/dev/ttyUSB1\nDescription=USB-Serial Controller\nBus=usb\n";
    ::setenv("TERVIO_SYSFS_ROOT", sysfs.SysRoot().c_str(), 1);
    ::setenv("TERVIO_DEV_ROOT", sysfs.DevRoot().c_str(), 1);
    ::setenv("TERVIO_PORT_REGISTRY", registry.c_str(), 1);
    ::unsetenv("TERVIO_COM_DIR");

    TCOMPortInfo lister;
    // The modem gets COM1, and the FTDI adapter keeps COM2 from the registry, although the
    // registry recorded ttyUSB3. The legacy port with a UART gets COM3 as "serial", while the
    // UART-less ttyS1 and the plain tty1 give no line. COM10 stays listed as absent.
    EXPECT_EQ(lister.GetPortList(),
              "+ COM1 Klicker Cradle\r\n"
              "+ COM2 FT232R USB UART\r\n"
              "+ COM3 serial\r\n"
              "- COM10 USB-Serial Controller\r\n");
    // With true, the marks are dropped and, here, the absent COM10 is left out.
    EXPECT_EQ(lister.GetPorts(true), "COM1 Klicker Cradle\r\nCOM2 FT232R USB UART\r\nCOM3 serial\r\n");

    // Unplugging the cradle keeps its line, marked absent.
    sysfs.RemoveTty("ttyACM0");
    // The same lister object is asked again, so the second call reflects the removed tty.
    EXPECT_EQ(lister.GetPortList(),
              "- COM1 Klicker Cradle\r\n"
              "+ COM2 FT232R USB UART\r\n"
              "+ COM3 serial\r\n"
              "- COM10 USB-Serial Controller\r\n");

    ::unsetenv("TERVIO_SYSFS_ROOT");
    ::unsetenv("TERVIO_DEV_ROOT");
    ::unsetenv("TERVIO_PORT_REGISTRY");
}

TEST(COMPortInfo, NoDeviceGivesTheEmptyText) {
    testsupport::TempDir dir;
    testsupport::FakeSysfs sysfs(dir.path());
    sysfs.AddTty("tty0", "");
    ::setenv("TERVIO_SYSFS_ROOT", sysfs.SysRoot().c_str(), 1);
    ::setenv("TERVIO_DEV_ROOT", sysfs.DevRoot().c_str(), 1);
    ::setenv("TERVIO_PORT_REGISTRY", dir.file("ports.ini").c_str(), 1);
    TCOMPortInfo lister;
    EXPECT_EQ(lister.GetPorts(false), "");
    EXPECT_EQ(lister.GetPortList(), "");
    // An empty lister, like a null lister function, gives empty text with no trailing line end.
    EXPECT_EQ(Lister({}).GetPortList(), "");
    EXPECT_EQ(TCOMPortInfo(nullptr).GetPortList(), "");
    ::unsetenv("TERVIO_SYSFS_ROOT");
    ::unsetenv("TERVIO_DEV_ROOT");
    ::unsetenv("TERVIO_PORT_REGISTRY");
}

TEST(COMPortInfo, ComDirPortsAreListedPresent) {
    testsupport::TempDir dir;
    // A COM-named link in TERVIO_COM_DIR counts as a present port; its description comes from the
    // .description file, without the newline.
    std::filesystem::create_symlink("/dev/null", dir.path() / "COM4");
    std::ofstream(dir.path() / "COM4.description") << "Tervio Klicker USB\n";
    ::setenv("TERVIO_COM_DIR", dir.path().c_str(), 1);
    EXPECT_EQ(TCOMPortInfo().GetPortList(), "+ COM4 Tervio Klicker USB\r\n");
    ::unsetenv("TERVIO_COM_DIR");
}

TEST(COMPortInfo, OrderIsByPortNumber) {
    auto lister = Lister({Port(100, "C", true), Port(2, "B", false), Port(99, "D", true), Port(10, "E", true),
                          Port(1, "A", true)});
    // The order is numeric, not textual: COM10 follows COM2, and COM100 comes last.
    EXPECT_EQ(lister.GetPortList(), "+ COM1 A\r\n- COM2 B\r\n+ COM10 E\r\n+ COM99 D\r\n+ COM100 C\r\n");
}

TEST(COMPortInfo, LinesNeedNameDescriptionAndBus) {
    // An empty description or an empty bus drops the port's line.
    auto lister = Lister({Port(1, "", true), Port(2, "No bus", true, ""), Port(3, "Fine", true)});
    EXPECT_EQ(lister.GetPorts(false), "COM3 Fine\r\n");
}

TEST(COMPortInfo, PortNumbersOfLines) {
    struct Case { const char* line; int number; };
    // At most three characters after "COM" are read (COM1234 gives 123), and a minus sign is read
    // as negative. Anything without a digit or minus straight after "COM" gives 0.
    const Case cases[] = {{"COM1 A", 1},     {"COM12 Modem", 12}, {"COM99 x", 99},      {"COM100 x", 100},
                          {"COM1234 x", 123}, {"COMx A", 0},       {"COM", 0},           {"COM 5", 0},
                          {"COM7", 7},        {"COM42", 42},       {"COM-1 x", -1},      {"", 0}};
    for (const auto& c : cases) EXPECT_EQ(TCOMPortInfo::PortNumberOfLine(c.line), c.number) << c.line;

    const MyMethods::TStrings list = {"COM10 A", "COM2 B", "COM2 C", "COMx"};
    // The two lines are compared by index through their port numbers, giving -1, 0 or 1: COM10
    // against COM2 gives 1.
    EXPECT_EQ(TCOMPortInfo::ComparePortNumbers(list, 0, 1), 1);
    EXPECT_EQ(TCOMPortInfo::ComparePortNumbers(list, 1, 0), -1);
    EXPECT_EQ(TCOMPortInfo::ComparePortNumbers(list, 1, 2), 0);
    EXPECT_EQ(TCOMPortInfo::ComparePortNumbers(list, 3, 1), -1);  // no number sorts as port 0
}

}  // namespace
