/*
 * Wraps the toolkit's event dispatch in notify(): an exception escaping a handler is reported to
 * the registered handler along with the receiver's class name.
 */
#include "client/ui/ClientApplication.h"

#include <exception>

#include "client/Client.h"

TClientApplication::TClientApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TClientApplication::notify(QObject* receiver, QEvent* event) {
    const auto report = [&](const std::string& exceptionClass, const std::string& message) {
        const std::string sender = receiver ? receiver->metaObject()->className() : "QObject";
        if (handler_) handler_(exceptionClass, message, sender);
    };
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        report(client::TClient::ExceptionClassName(error), error.what());
    } catch (...) {
        report("unknown exception", std::string());
    }
    // Reached only after a catch. With no handler set, the exception is dropped without a report.
    return false;
}
