/*
 * Each test points the port map at a fake sysfs tree, a fake device folder and a registry file,
 * all inside a temporary folder, through environment variables, and then checks how serial devices
 * are found, how COM numbers are handed out and kept in the registry, and how a folder of links
 * takes the registry's place. SetUp sets those variables before each test and TearDown clears
 * them, so every test starts with no registry file and no COM folder. Describe turns a port list
 * into one text line per port, so a whole list can be compared with one string.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/FileSystem.h"
#include "platform/PortMap.h"
#include "platform/SerialDevices.h"
#include "support/FakeSysfs.h"
#include "support/TempDir.h"

namespace {

using platform::KnownPort;

class PortMapTest : public ::testing::Test {
protected:
    // TERVIO_COM_DIR is cleared as well, because a value left in the environment would replace the
    // registry these tests check; only ComDirReplacesTheRegistry sets it.
    void SetUp() override {
        ::setenv("TERVIO_SYSFS_ROOT", sysfs.SysRoot().c_str(), 1);
        ::setenv("TERVIO_DEV_ROOT", sysfs.DevRoot().c_str(), 1);
        ::setenv("TERVIO_PORT_REGISTRY", registry.c_str(), 1);
        ::unsetenv("TERVIO_COM_DIR");
    }
    // Clears all four variables, so nothing that runs after this test still reads paths inside its
    // temporary folder once that folder is gone.
    void TearDown() override {
        ::unsetenv("TERVIO_SYSFS_ROOT");
        ::unsetenv("TERVIO_DEV_ROOT");
        ::unsetenv("TERVIO_PORT_REGISTRY");
        ::unsetenv("TERVIO_COM_DIR");
    }

    // For a present Klicker Cradle on COM1 it gives "COM1 + Klicker Cradle [usb]"; an absent port
    // shows " - " instead of " + ".
    static std::string Describe(const std::vector<KnownPort>& ports) {
        std::string text;
        for (const auto& p : ports)
            text += p.Name + (p.Present ? " + " : " - ") + p.Description + " [" + p.Bus + "]\n";
        return text;
    }

    // The order of declaration matters: dir is built first, so that sysfs can be made from its
    // path and registry can name a file inside it.
    testsupport::TempDir dir;
    testsupport::FakeSysfs sysfs{dir.path()};
    // The config/tervio folder does not exist yet, so tests that write the registry themselves
    // create its parent folders first.
    std::string registry = dir.file("config/tervio/ports.ini");
};

TEST_F(PortMapTest, PortNames) {
    struct Case { const char* name; int number; };
    // Only "COM" (in any case) followed by 1 to 256 with no leading zero and nothing around it is
    // a port. Zero means "no port", so "COM257", "COM03", the padded names and the one holding a
    // path all give 0.
    const Case cases[] = {{"COM1", 1},      {"COM3", 3},   {"com12", 12},   {"COM256", 256}, {"COM257", 0},
                          {"COM0", 0},      {"COM03", 0},  {"COMx", 0},     {"COM", 0},      {"LPT1", 0},
                          {"COM3/../x", 0}, {" COM3", 0},  {"COM3 ", 0},    {"", 0},         {"COM-1", 0}};
    for (const auto& c : cases) EXPECT_EQ(platform::PortNumberOf(c.name), c.number) << c.name;
    EXPECT_EQ(platform::PortNameOf(7), "COM7");
}

TEST_F(PortMapTest, ScanFindsRealDevicesOnly) {
    sysfs.AddUsbSerialAdapter("1-1", "FT232R USB UART", "ftdi_sio", "ttyUSB0", "usb-FTDI_FT232R_A1-if00-port0");
    sysfs.AddUsbModem("1-2", "Klicker Cradle", "ttyACM0");
    sysfs.AddLegacyPort("00:00", "ttyS0", 4);
    sysfs.AddLegacyPort("00:01", "ttyS1", 0);  // no UART: not a device
    sysfs.AddTty("tty0", "");                   // virtual console

    const auto seen = platform::ScanSerialDevices();
    // The expected order, ttyACM0, ttyS0, ttyUSB0, follows the node names, not the order in which
    // the devices were added.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].DevicePath, sysfs.DevRoot() + "/ttyACM0");
    EXPECT_EQ(seen[0].Identity, seen[0].DevicePath);  // no by-id link
    EXPECT_EQ(seen[0].Description, "Klicker Cradle");
    EXPECT_EQ(seen[0].Bus, "usb");
    EXPECT_EQ(seen[1].Description, "serial");  // driver name when there is no product string
    EXPECT_EQ(seen[1].Bus, "pnp");
    EXPECT_EQ(seen[2].Identity, sysfs.DevRoot() + "/serial/by-id/usb-FTDI_FT232R_A1-if00-port0");
    EXPECT_EQ(seen[2].Description, "FT232R USB UART");
    EXPECT_EQ(seen[2].Bus, "usb");
}

TEST_F(PortMapTest, ProductStringsBecomeWindows1252) {
    sysfs.AddUsbModem("1-2", "Z\xC3\xA4hler-Dock \xC2\xAE", "ttyACM0");  // UTF-8, as the kernel gives it
    const auto seen = platform::ScanSerialDevices();
    ASSERT_EQ(seen.size(), 1u);
    // Each two-byte UTF-8 sequence becomes a single byte, so the description is one byte shorter
    // per non-ASCII character.
    EXPECT_EQ(seen[0].Description, "Z\xE4hler-Dock \xAE");
}

TEST_F(PortMapTest, NumbersStayWithTheDeviceAcrossRunsAndUnplugging) {
    sysfs.AddUsbSerialAdapter("1-1", "FT232R USB UART", "ftdi_sio", "ttyUSB0", "usb-FTDI_A1-if00-port0");
    sysfs.AddUsbModem("1-2", "Klicker Cradle", "ttyACM0");
    // The modem gets COM1 although the adapter was added first: numbers follow the scan order, in
    // which ttyACM0 comes before ttyUSB0.
    EXPECT_EQ(Describe(platform::KnownPorts()),
              "COM1 + Klicker Cradle [usb]\n"
              "COM2 + FT232R USB UART [usb]\n");
    EXPECT_EQ(platform::DevicePathOf("COM2"), sysfs.DevRoot() + "/ttyUSB0");

    // Unplug the adapter; a second adapter takes ttyUSB0 next: it is another device and gets a new number.
    sysfs.RemoveTty("ttyUSB0");
    // An unplugged device keeps its number and description and is listed as absent; DevicePathOf
    // gives "" for it.
    EXPECT_EQ(Describe(platform::KnownPorts()),
              "COM1 + Klicker Cradle [usb]\n"
              "COM2 - FT232R USB UART [usb]\n");
    EXPECT_EQ(platform::DevicePathOf("COM2"), "");
    // Identity comes from the by-id link, so the same node ttyUSB0 under another link counts as a
    // new device.
    sysfs.AddUsbSerialAdapter("1-3", "CP2102 USB to UART", "cp210x", "ttyUSB0", "usb-Silabs_B7-if00-port0");
    EXPECT_EQ(Describe(platform::KnownPorts()),
              "COM1 + Klicker Cradle [usb]\n"
              "COM2 - FT232R USB UART [usb]\n"
              "COM3 + CP2102 USB to UART [usb]\n");
    EXPECT_EQ(platform::DevicePathOf("COM3"), sysfs.DevRoot() + "/ttyUSB0");

    // The first adapter comes back on another node and keeps its number.
    sysfs.AddUsbSerialAdapter("1-1", "FT232R USB UART", "ftdi_sio", "ttyUSB1", "usb-FTDI_A1-if00-port0");
    EXPECT_EQ(platform::DevicePathOf("COM2"), sysfs.DevRoot() + "/ttyUSB1");
    // COM4 was never given out and COM0 is no port name, so both give no path.
    EXPECT_EQ(platform::DevicePathOf("COM4"), "");
    EXPECT_EQ(platform::DevicePathOf("COM0"), "");
}

TEST_F(PortMapTest, WhenTheNumbersRunOutTheLongestAbsentDeviceGivesUpItsNumber) {
    const auto device = [](int n) {
        return platform::SeenDevice{"/dev/ttyACM0", "/dev/serial/by-id/usb-Klicker_" + std::to_string(n), "Klicker",
                                    "usb"};
    };
    const auto number_of = [](const std::vector<KnownPort>& ports, const platform::SeenDevice& device) {
        for (const auto& p : ports)
            if (p.Identity == device.Identity) return p.Present ? p.Number : -p.Number;
        return 0;
    };
    // Two devices seen together; the second is unplugged before the first.
    platform::RegisterPorts({device(1), device(2)});
    // Device 2 is gone from this call on and device 1 only from the next one, so device 2 has been
    // absent longer.
    platform::RegisterPorts({device(1)});
    platform::RegisterPorts({});
    // Then a device that comes back under a new serial number each time takes number after number.
    for (int n = 3; n <= platform::MaxPortNumber; ++n) {
        const auto ports = platform::RegisterPorts({device(n)});
        ASSERT_EQ(number_of(ports, device(n)), n);
    }
    // Every number is taken: the next new device gets COM2, whose device has been gone longest.
    auto ports = platform::RegisterPorts({device(1000)});
    EXPECT_EQ(ports.size(), 256u);
    EXPECT_EQ(number_of(ports, device(1000)), 2);
    EXPECT_EQ(number_of(ports, device(2)), 0);  // forgotten
    ports = platform::RegisterPorts({device(1001)});
    // Device 1 is now the one absent longest, so it gives up COM1.
    EXPECT_EQ(number_of(ports, device(1001)), 1);
    // A device present now keeps its number however long ago it was last seen before: COM3 comes back,
    // and the new device beside it takes COM4.
    ports = platform::RegisterPorts({device(3), device(1002)});
    EXPECT_EQ(number_of(ports, device(3)), 3);
    // Device 4 was last seen right after device 3, so with device 3 present again, device 4 is the
    // longest absent and loses COM4.
    EXPECT_EQ(number_of(ports, device(1002)), 4);
    // With every port present, a further device gets none.
    std::vector<platform::SeenDevice> all;
    // Rebuilds every listed port as a present device, so that no number is free for the extra
    // device.
    for (const auto& p : ports) all.push_back(platform::SeenDevice{p.DevicePath, p.Identity, p.Description, p.Bus});
    all.push_back(device(2000));
    ports = platform::RegisterPorts(all);
    EXPECT_EQ(ports.size(), 256u);
    EXPECT_EQ(number_of(ports, device(2000)), 0);
}

TEST_F(PortMapTest, ARegistryIsRewrittenOnlyWhenTheDevicesPresentChange) {
    const platform::SeenDevice a{"/dev/ttyUSB0", "/dev/serial/by-id/a", "A", "usb"};
    const platform::SeenDevice b{"/dev/ttyUSB1", "/dev/serial/by-id/b", "B", "usb"};
    const auto text = [this] {
        std::string bytes;
        platform::fs::ReadFile(registry, bytes);
        return bytes;
    };
    platform::RegisterPorts({a, b});
    const std::string both = text();
    // The same devices in another order count as no change, so the file's bytes stay the same.
    platform::RegisterPorts({b, a});
    EXPECT_EQ(text(), both);
    platform::RegisterPorts({a});  // b unplugged
    const std::string one = text();
    EXPECT_NE(one, both);
    platform::RegisterPorts({a});
    EXPECT_EQ(text(), one);
}

TEST_F(PortMapTest, AnUnreadableRegistryIsNotOverwritten) {
    std::filesystem::create_directories(std::filesystem::path(registry).parent_path());
    const std::string kept = "[COM3]\nIdentity=/dev/serial/by-id/klicker\nDevice=/dev/ttyACM4\n"
                             "Description=Klicker Cradle\nBus=usb\n";
    std::ofstream(registry) << kept;
    sysfs.AddUsbSerialAdapter("1-1", "FT232R USB UART", "ftdi_sio", "ttyUSB0");
    platform::fs::SetFaultInjector([this](platform::fs::FileOp op, const std::string& path) {
        return op == platform::fs::FileOp::Read && path == registry;
    });
    std::string error;
    // Only reads of the registry fail. Ports are then numbered as if no registry existed (the
    // adapter gets COM1), the error is reported, and the file is left as it was.
    const auto ports = platform::KnownPorts(&error);
    platform::fs::SetFaultInjector({});
    EXPECT_EQ(Describe(ports), "COM1 + FT232R USB UART [usb]\n");
    EXPECT_NE(error.find("cannot be read"), std::string::npos);
    std::string bytes;
    ASSERT_TRUE(platform::fs::ReadFile(registry, bytes));
    EXPECT_EQ(bytes, kept);
    // Readable again, the registry's numbers hold.
    EXPECT_EQ(Describe(platform::KnownPorts()),
              "COM1 + FT232R USB UART [usb]\n"
              "COM3 - Klicker Cradle [usb]\n");
}

TEST_F(PortMapTest, DamagedRegistryKeepsItsGoodEntries) {
    std::filesystem::create_directories(std::filesystem::path(registry).parent_path());
    // The line before any section, the [LPT1] section, [COM6] without an Identity and [COM7],
    // which repeats COM5's identity, are all dropped. COM5 is kept, with the CR at the end of its
    // description removed.
    std::ofstream(registry) << "garbage\n[COM5]\nIdentity=/dev/serial/by-id/old\nDescription=Old adapter\r\n"
                               "Bus=usb\n[LPT1]\nIdentity=x\n[COM6]\nDescription=no identity\n"
                               "[COM7]\nIdentity=/dev/serial/by-id/old\n";
    sysfs.AddUsbModem("1-2", "Klicker Cradle", "ttyACM0");
    EXPECT_EQ(Describe(platform::KnownPorts()),
              "COM1 + Klicker Cradle [usb]\n"
              "COM5 - Old adapter [usb]\n");
    // The repaired file reads back the same.
    EXPECT_EQ(Describe(platform::KnownPorts()),
              "COM1 + Klicker Cradle [usb]\n"
              "COM5 - Old adapter [usb]\n");
}

TEST_F(PortMapTest, IdentitiesThatDifferOnlyInControlBytesStayApart) {
    // A hand-edited registry: the two identities must not collapse into one when it is saved, or the second
    // would lose its number at the next reading.
    std::filesystem::create_directories(std::filesystem::path(registry).parent_path());
    std::ofstream(registry) << "[COM4]\nIdentity=/dev/serial/by-id/usb-X\x01\nDescription=First\nBus=usb\n"
                               "[COM5]\nIdentity=/dev/serial/by-id/usb-X\x02\nDescription=Second\nBus=usb\n";
    // New devices, so that the registry is saved; one whose identity holds the escape character itself.
    sysfs.AddUsbModem("1-2", "Klicker Cradle", "ttyACM0");
    sysfs.AddUsbSerialAdapter("1-1", "Odd", "ftdi_sio", "ttyUSB0", "usb-X%01");
    const std::string expected = "COM1 + Klicker Cradle [usb]\n"
                                 "COM2 + Odd [usb]\n"
                                 "COM4 - First [usb]\n"
                                 "COM5 - Second [usb]\n";
    EXPECT_EQ(Describe(platform::KnownPorts()), expected);
    // This second call reads the file the first call saved, so equal results show that the saved
    // registry reads back the same.
    EXPECT_EQ(Describe(platform::KnownPorts()), expected);
    const auto ports = platform::KnownPorts();
    ASSERT_EQ(ports.size(), 4u);
    // The literal "%01" in the link name reads back unchanged and stays apart from the two
    // identities holding control bytes.
    EXPECT_EQ(ports[1].Identity, sysfs.DevRoot() + "/serial/by-id/usb-X%01");
    EXPECT_EQ(ports[2].Identity, "/dev/serial/by-id/usb-X\x01");
    EXPECT_EQ(ports[3].Identity, "/dev/serial/by-id/usb-X\x02");
    // Every value is one line of printable text.
    std::string bytes;
    ASSERT_TRUE(platform::fs::ReadFile(registry, bytes));
    for (char c : bytes) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
}

TEST_F(PortMapTest, ComDirReplacesTheRegistry) {
    sysfs.AddUsbModem("1-2", "Klicker Cradle", "ttyACM0");
    const auto com = dir.path() / "com";
    std::filesystem::create_directories(com / "COM9");  // a folder is no port
    std::filesystem::create_symlink("/dev/null", com / "COM3");
    std::filesystem::create_symlink(dir.file("gone"), com / "COM12");
    std::ofstream(com / "COM3.description") << "Tervio Klicker USB\r\n";
    std::filesystem::create_symlink("/dev/null", com / "LPT1");
    ::setenv("TERVIO_COM_DIR", com.c_str(), 1);

    // COM3 takes its description from COM3.description with the CR LF removed. COM12 is listed
    // even though its target is gone, and it is described by the target's name. The fake modem
    // does not appear at all, and neither do the COM9 folder or LPT1.
    EXPECT_EQ(Describe(platform::KnownPorts()),
              "COM3 + Tervio Klicker USB [link]\n"
              "COM12 + gone [link]\n");
    // The path given is the link inside the folder, not the link's target.
    EXPECT_EQ(platform::DevicePathOf("COM3"), (com / "COM3").string());
    EXPECT_EQ(platform::DevicePathOf("COM12"), (com / "COM12").string());
    EXPECT_EQ(platform::DevicePathOf("COM1"), "");
    EXPECT_EQ(platform::DevicePathOf("COM9"), "");
    EXPECT_EQ(platform::DevicePathOf("LPT1"), "");
    EXPECT_EQ(platform::DevicePathOf("COM3/../x"), "");
    // While the folder is in use, no registry file is written.
    EXPECT_FALSE(std::filesystem::exists(registry));
}

}  // namespace
