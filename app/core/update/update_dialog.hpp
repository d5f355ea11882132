#pragma once

// The software update dialog: the result of a check, the release highlights,
// and "Update & Restart", which downloads the installer, shows its progress
// and hands over to the updater.

#include "app/core/auth/ui/widgets/overlay_dialog.hpp"
#include "app/core/update/update_service.hpp"

#include <QCoro/QCoroTask>

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

class UpdateDialog : public OverlayDialog {
    Q_OBJECT
public:
    UpdateDialog(QWidget* page, AppUpdateInfo info, UpdateService service);

    /// Opens the dialog modally over the page and waits until it closes.
    /// Clicking outside closes it unless the update is mandatory.
    static QCoro::Task<void> show(QWidget* page, AppUpdateInfo info,
                                  UpdateService service = UpdateService::fromSettings());

    const AppUpdateInfo& info() const { return m_info; }
    bool isUpdating() const { return m_updating; }
    double progress() const { return m_progress; }
    QString errorText() const;

    QLabel* titleLabel() const { return m_title; }
    QLabel* versionLabel() const { return m_version; }
    QLabel* badge() const { return m_badge; }
    QLabel* progressLabel() const { return m_progressText; }
    QLabel* progressPercent() const { return m_progressPercent; }
    QProgressBar* progressBar() const { return m_bar; }
    QPushButton* closeButton() const { return m_closeButton; }
    /// None without an update.
    QPushButton* updateButton() const { return m_updateButton; }
    /// The highlights rows shown, in order.
    QStringList highlightRows() const;
    /// The "latest version" box text, empty when not shown.
    QString upToDateText() const;

    /// Starts the download and hand-over, as "Update & Restart" does.
    QCoro::Task<void> startSilentUpdate();

private:
    void refresh();

    AppUpdateInfo m_info;
    UpdateService m_service;
    bool m_updating = false;
    double m_progress = 0.0;
    QString m_error;

    QLabel* m_title;
    QLabel* m_version;
    QLabel* m_badge;
    QWidget* m_highlights = nullptr;
    QList<QLabel*> m_rows;
    QLabel* m_upToDate = nullptr;
    QLabel* m_errorLabel;
    QWidget* m_progressBox;
    QLabel* m_progressText;
    QLabel* m_progressPercent;
    QProgressBar* m_bar;
    QWidget* m_buttons;
    QPushButton* m_closeButton;
    QPushButton* m_updateButton = nullptr;
};
