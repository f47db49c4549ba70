// The floor with the client's libraries below the windows loaded too (HTTP, signatures, XML, cabinets,
// formatting): what of the client's start the dependency stack costs before any of its own work.

#include <QApplication>
#include <QMainWindow>
#include <curl/curl.h>
#include <expat.h>
#include <fmt/core.h>
#include <mspack.h>
#include <openssl/crypto.h>
#include <pugixml.hpp>
#include <zlib.h>

int main(int argc, char* argv[]) {
    // Never true: the calls only bind the libraries, as the client's code does.
    if (argc > 99) {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        OPENSSL_init_crypto(0, nullptr);
        XML_ParserCreate(nullptr);
        mspack_create_cab_decompressor(nullptr);
        pugi::xml_document document;
        fmt::print("{}", crc32(0, nullptr, 0));
    }
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Floor"));
    window.resize(496, 182);
    window.show();
    return QApplication::exec();
}
