#pragma once

// A real X server (Xvfb) of a test's own, so the app's windows are drawn as
// on a desktop, and the folder the pictures of screenshot tests go to.

#include <QProcess>
#include <QString>

#include <functional>
#include <memory>

class VirtualScreen {
public:
    /// Starts Xvfb (1400 by 900) and points QT_QPA_PLATFORM and DISPLAY at
    /// it; without Xvfb the platform is "offscreen". Call before the
    /// application object is made.
    VirtualScreen();
    ~VirtualScreen();

    bool running() const { return !m_display.isEmpty(); }

    /// VELTMARK_SCREENSHOT_DIR, else docs/screenshots under the source tree
    /// (VELTMARK_SOURCE_DIR), else empty.
    static QString screenshotDir();

private:
    std::unique_ptr<QProcess> m_process;
    QString m_display;
};

/// The main of a test drawn on a virtual screen: the screen, the application
/// in the Fusion style, then `body` (which loads the fonts and runs the test
/// object); gives its exit status.
int runOnVirtualScreen(int argc, char* argv[], const std::function<int()>& body);
