#pragma once

// A private home for one test binary: HOME, the XDG folders, LOCALAPPDATA and
// the working directory all point into one temporary folder, so the session
// file, the device-id file and the port files of a test never touch the
// user's own. The session bus is hidden unless asked for, so no test writes
// to a real keyring by accident.

#include <QString>
#include <QTemporaryDir>

class TestHome {
public:
    explicit TestHome(bool keepSessionBus = false);

    QString path() const { return m_dir.path(); }
    /// LOCALAPPDATA.
    QString appData() const;
    /// LOCALAPPDATA/Veltmark (created).
    QString veltmarkDir() const;
    /// The working directory.
    QString workDir() const;
    /// Writes `active_port` in LOCALAPPDATA/Veltmark.
    void writeActivePort(int port) const;
    void removePortFiles() const;

private:
    QTemporaryDir m_dir;
};
