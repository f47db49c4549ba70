#pragma once
// The client's application object. An exception must not leave an event handler: the toolkit's event loop
// cannot carry it, and the client is to log it and go on. Every event passes through notify(), so an
// exception that a handler let escape is caught there and handed to the exception logger.

#include <QApplication>
#include <functional>
#include <string>

class TClientApplication : public QApplication {
    Q_OBJECT
public:
    // exceptionClass, message, the receiver's class name.
    using ExceptionHandler =
        std::function<void(const std::string& exceptionClass, const std::string& message, const std::string& sender)>;

    TClientApplication(int& argc, char** argv);
    void SetExceptionHandler(ExceptionHandler handler) { handler_ = std::move(handler); }
    bool notify(QObject* receiver, QEvent* event) override;

private:
    ExceptionHandler handler_;
};
