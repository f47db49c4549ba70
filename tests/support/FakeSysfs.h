#pragma once
// A small fake of the kernel's sysfs and /dev trees for the serial device scan: device folders with their
// "subsystem" and "driver" links, tty class entries with their "device" link, and /dev/serial/by-id links.

#include <filesystem>
#include <fstream>
#include <string>

namespace testsupport {

class FakeSysfs {
public:
    explicit FakeSysfs(const std::filesystem::path& root)
        : sys_(root / "sys"), dev_(root / "dev") {
        std::filesystem::create_directories(sys_ / "class" / "tty");
        std::filesystem::create_directories(dev_);
    }

    std::string SysRoot() const { return sys_.string(); }
    std::string DevRoot() const { return dev_.string(); }

    // A device folder under sys/devices (rel such as "pci0000:00/usb1/1-1") on a bus with a driver.
    void AddDevice(const std::string& rel, const std::string& subsystem, const std::string& driver = "") const {
        const auto dir = sys_ / "devices" / rel;
        std::filesystem::create_directories(dir);
        const auto bus = sys_ / "bus" / subsystem;
        std::filesystem::create_directories(bus / "drivers");
        Relink(bus, dir / "subsystem");
        if (!driver.empty()) {
            std::filesystem::create_directories(bus / "drivers" / driver);
            Relink(bus / "drivers" / driver, dir / "driver");
        }
    }

    void WriteFile(const std::string& rel, const std::string& text) const {
        std::ofstream(sys_ / "devices" / rel, std::ios::binary) << text;
    }

    // A tty class entry; device_rel empty gives a tty without hardware. type < 0 writes no "type" file.
    void AddTty(const std::string& name, const std::string& device_rel, int type = -1) const {
        const auto dir = sys_ / "class" / "tty" / name;
        std::filesystem::create_directories(dir);
        if (!device_rel.empty()) Relink(sys_ / "devices" / device_rel, dir / "device");
        if (type >= 0) std::ofstream(dir / "type") << type << "\n";
        std::ofstream(dev_ / name) << "";
    }

    void AddById(const std::string& link_name, const std::string& tty) const {
        std::filesystem::create_directories(dev_ / "serial" / "by-id");
        Relink("../../" + tty, dev_ / "serial" / "by-id" / link_name);
    }

    void RemoveTty(const std::string& name) const {
        std::filesystem::remove_all(sys_ / "class" / "tty" / name);
        std::filesystem::remove(dev_ / name);
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dev_ / "serial" / "by-id", ec))
            if (std::filesystem::read_symlink(entry.path()).filename() == name)
                std::filesystem::remove(entry.path());
    }

    // A USB serial adapter: USB device with a product string, its interface bound to driver, and the
    // usb-serial port the tty hangs on.
    void AddUsbSerialAdapter(const std::string& usb, const std::string& product, const std::string& driver,
                             const std::string& tty, const std::string& by_id = "") const {
        const std::string dev = "pci0000:00/0000:00:14.0/usb1/" + usb;
        AddDevice(dev, "usb", "usb");
        if (!product.empty()) WriteFile(dev + "/product", product + "\n");
        AddDevice(dev + "/" + usb + ":1.0", "usb", driver);
        AddDevice(dev + "/" + usb + ":1.0/" + tty, "usb-serial", driver);
        AddTty(tty, dev + "/" + usb + ":1.0/" + tty);
        if (!by_id.empty()) AddById(by_id, tty);
    }

    // A USB modem-class (CDC ACM) device: the tty hangs on the USB interface itself.
    void AddUsbModem(const std::string& usb, const std::string& product, const std::string& tty,
                     const std::string& by_id = "") const {
        const std::string dev = "pci0000:00/0000:00:14.0/usb1/" + usb;
        AddDevice(dev, "usb", "usb");
        if (!product.empty()) WriteFile(dev + "/product", product + "\n");
        AddDevice(dev + "/" + usb + ":1.0", "usb", "cdc_acm");
        AddTty(tty, dev + "/" + usb + ":1.0");
        if (!by_id.empty()) AddById(by_id, tty);
    }

    // A legacy 8250 port on the PnP bus, behind the serial-base layers of recent kernels.
    void AddLegacyPort(const std::string& pnp, const std::string& tty, int type) const {
        const std::string dev = "pnp0/" + pnp;
        AddDevice(dev, "pnp", "serial");
        AddDevice(dev + "/" + pnp + ":0", "serial-base", "ctrl");
        AddDevice(dev + "/" + pnp + ":0/" + pnp + ":0.0", "serial-base", "port");
        AddTty(tty, dev + "/" + pnp + ":0/" + pnp + ":0.0", type);
    }

private:
    static void Relink(const std::filesystem::path& target, const std::filesystem::path& link) {
        std::error_code ec;
        std::filesystem::remove(link, ec);
        std::filesystem::create_symlink(target, link);
    }

    std::filesystem::path sys_;
    std::filesystem::path dev_;
};

}  // namespace testsupport
