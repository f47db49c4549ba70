#pragma once
// News files for tests: one message element with every required part, any of which a test can change or
// leave out, and a file around a list of them.

#include <string>

namespace testsupport {

struct NewsMessage {
    std::string Id = "m1";
    std::string Start;  // empty date texts mean today
    std::string End;
    std::string ServerDown = "False";
    std::string ShowOnce = "False";
    std::string Hyperlink = "False";
    std::string Body = "<Body><Line>Hallo</Line></Body>";
    // The name of one part to leave out ("id" for the attribute).
    std::string Omit;

    NewsMessage& WithId(std::string id) {
        Id = std::move(id);
        return *this;
    }
    NewsMessage& WithBody(std::string body) {
        Body = std::move(body);
        return *this;
    }

    std::string Xml() const {
        auto part = [&](const std::string& name, const std::string& text) {
            return Omit == name ? std::string() : "<" + name + ">" + text + "</" + name + ">";
        };
        return "<Message" + (Omit == "id" ? std::string() : " id=\"" + Id + "\"") + ">" + part("Start_Date", Start) +
               part("End_Date", End) + part("Server_Down", ServerDown) + part("Show_Once", ShowOnce) +
               (Omit == "Body" ? std::string() : Body) + part("Hyperlink_ScannerID", Hyperlink) + "</Message>\r\n";
    }
};

inline std::string NewsFile(const std::string& messages,
                            const std::string& declaration = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>") {
    return declaration + "\r\n<Dalvek>\r\n<!-- Dalvek Client Message File -->\r\n<Messages>\r\n" + messages +
           "</Messages>\r\n</Dalvek>\r\n";
}

inline std::string NewsFile(std::initializer_list<NewsMessage> messages) {
    std::string xml;
    for (const NewsMessage& m : messages) xml += m.Xml();
    return NewsFile(xml);
}

}  // namespace testsupport
