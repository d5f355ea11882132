#pragma once

// The banner of a PDF or spreadsheet export: "Exporting PDF..." with a
// spinner while the file is written, then either the saved file with "Open
// File" and "Show in Folder" (gone after 10 s) or the failure's message (gone
// after 3 s). Hovering keeps it; leaving starts a 4 s timer. A file made to
// be shared that the desktop's opener did not open gets the same banner: it
// says so, with the file's path, "Show in Folder" and "Copy Path" (10 s).

#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

class QHBoxLayout;
class QLabel;

class ExportToastBanner;

/// The handle the starter of an export gets. Calls after the banner has gone
/// do nothing.
class ExportToastController {
public:
    ExportToastController() = default;
    explicit ExportToastController(ExportToastBanner* banner) : m_banner(banner) {}

    /// The file was saved at `path`.
    void complete(const QString& path) const;
    /// The export failed with `message`.
    void error(const QString& message) const;
    ExportToastBanner* banner() const { return m_banner; }

private:
    QPointer<ExportToastBanner> m_banner;
};

/// Shows the banner in its exporting state over the window of `context`;
/// `kind` is the word shown as "Exporting " + kind + "...".
ExportToastController showExportToast(QWidget* context, const QString& kind);

/// After a file was handed to the desktop's opener to be shared: `readyText`
/// in a toast when the opener took it; otherwise the banner saying that it
/// did not, offering the file itself (its path, "Show in Folder", "Copy Path").
void showSharedFile(QWidget* context, const QString& path, bool opened, const QString& readyText);

/// Opens the file with the program the system associates with it; failures
/// are swallowed.
void openExportedFile(const QString& path);
/// Shows the file in the system's file manager; failures are swallowed.
void showExportedFileInFolder(const QString& path);

class ExportToastBanner : public QWidget {
    Q_OBJECT
public:
    /// `unopened`: the file is there, but the opener did not open it.
    enum class State { exporting, done, failed, unopened };
    static constexpr int kMargin = 20;
    /// The widest a banner grows for a long message.
    static constexpr int kMaxWidth = 480;
    static constexpr int kSlideMs = 250;
    static constexpr int kDoneMs = 10000;
    static constexpr int kFailedMs = 3000;
    static constexpr int kAfterHoverMs = 4000;

    ExportToastBanner(QWidget* host, QString kind);
    ~ExportToastBanner() override;

    State state() const { return m_state; }
    const QString& path() const { return m_path; }
    const QString& errorMessage() const { return m_error; }
    /// Still on screen and not on its way out.
    bool shown() const { return !m_dismissing; }

    void complete(const QString& path);
    void fail(const QString& message);
    /// The file at `path` was not opened: `message`, the path and the file's actions.
    void unopened(const QString& path, const QString& message);
    /// Slides out and removes the banner.
    void dismiss();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildContent();
    void startDismissTimer(int ms);
    void cancelDismissTimer();
    void place();

    QString m_kind;
    State m_state = State::exporting;
    QString m_path;
    QString m_error;
    bool m_hovering = false;
    bool m_dismissing = false;
    int m_timer = -1;
    int m_removal = -1;
    double m_offset = 1.0;
    QVariantAnimation m_slide;
    QHBoxLayout* m_row = nullptr;
};
