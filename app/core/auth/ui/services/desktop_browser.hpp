#pragma once

// The desktop around the app: opening an address in the user's browser or
// a file in the program the desktop gives its kind, and raising the app's
// own window when the browser hands control back.

#include <QString>

#include <QCoro/QCoroTask>

namespace DesktopBrowser {

/// Whether `address` is an absolute http or https address; no other kind is
/// ever handed to the system's opener.
bool isWebAddress(const QString& address);

/// Opens an http or https address in the default browser through `xdg-open`
/// (the address is one argument, never shell text) and waits until the
/// opener has finished. False when the address was refused or the opener
/// could not be started or failed; never throws.
QCoro::Task<bool> open(QString address);

/// Opens a local file, given by its absolute path, with the desktop's opener
/// (the path is one argument) and waits until the opener has finished, as
/// `open` does. False when the path is not an absolute path of an existing
/// file, or the opener could not be started or failed; never throws.
QCoro::Task<bool> openFile(QString path);

/// Starts the same opener for an http or https address and returns as soon
/// as it has started; its end is not awaited and its exit code not read.
/// False when the address was refused or the opener could not be started.
bool launch(const QString& address);

/// Raises the app's visible windows; does nothing without widgets. Never fails.
QCoro::Task<void> bringAppToForeground();

} // namespace DesktopBrowser
