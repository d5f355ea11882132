/*
 * Builds the update card from the result of a check and moves it between idle, updating and
 * failed. The constructor settles once which parts the card has; after that refresh() turns
 * m_updating, m_progress and m_error into what is seen, so code that changes one of them calls it
 * next. startSilentUpdate() drives these states around the service's download and hand-over. The
 * dialog can be closed or deleted while that call is awaited, so code that runs after the wait, or
 * from the progress callback, checks a QPointer first.
 */
#include "app/core/update/update_dialog.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include "app/core/auth/ui/widgets/auth_widgets.hpp"
#include "app/core/backend/api_errors.hpp"
#include "app/shared/widgets/button_text.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kUpdateCardWidth = 420;
constexpr double kUpdateShade = 0.65;

QLabel* boxLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Members are initialised in the order the class declares them, so m_progressBox and m_buttons
// must stay declared before the widgets that take them as parent. The body reads m_info, because
// the info argument has been moved from by then.
UpdateDialog::UpdateDialog(QWidget* page, AppUpdateInfo info, UpdateService service)
    : OverlayDialog(page, kUpdateCardWidth, kUpdateShade)
    , m_info(std::move(info))
    , m_service(std::move(service))
    , m_title(new QLabel(card()))
    , m_version(new QLabel(card()))
    , m_badge(new QLabel(card()))
    , m_errorLabel(new QLabel(card()))
    , m_progressBox(new QWidget(card()))
    , m_progressText(new QLabel(m_progressBox))
    , m_progressPercent(new QLabel(m_progressBox))
    , m_bar(new QProgressBar(m_progressBox))
    , m_buttons(new QWidget(card()))
    , m_closeButton(new QPushButton(m_buttons)) {
    setWindowTitle(QStringLiteral("Software Update"));
    setDismissible(!m_info.mandatory);
    const bool available = m_info.updateAvailable;

    QFont titleFont = m_title->font();
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_title->setText(available ? QStringLiteral("Software Update") : QStringLiteral("System Up to Date"));
    m_version->setText(QStringLiteral("Veltmark v") + (available ? m_info.latestVersion : m_info.currentVersion));
    setTextRole(m_version, ColorRole::muted);
    m_badge->setStyleSheet(QStringLiteral("padding: 2px 8px; border-radius: 10px;"));
    if (available) {
        m_badge->setText(QStringLiteral("v") + m_info.latestVersion);
        setFillRole(m_badge, ColorRole::surface);
        setTextRole(m_badge, ColorRole::text);
    } else {
        m_badge->setText(QStringLiteral("Latest"));
        setFillRole(m_badge, ColorRole::updateGreenWash12);
        setTextRole(m_badge, ColorRole::updateGreen);
    }
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    titles->addWidget(m_title);
    titles->addWidget(m_version);
    auto* header = new QHBoxLayout();
    header->addLayout(titles, 1);
    header->addWidget(m_badge, 0, Qt::AlignTop);

    auto* layout = new QVBoxLayout(card());
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    layout->addLayout(header);

    // Three outcomes: an update with notes gets the highlights box, no update gets the up-to-date
    // box, and an update whose notes hold no text gets neither. The members of a box that is not
    // built stay null and m_rows stays empty.
    const QStringList lines = parseChangelog(m_info.releaseNotes);
    if (available && !lines.isEmpty()) {
        m_highlights = new QWidget(card());
        m_highlights->setObjectName(QStringLiteral("releaseHighlights"));
        setFillRole(m_highlights, ColorRole::surface);
        // The rule is tied to the object name because a bare one would apply to the labels inside
        // the box as well.
        m_highlights->setStyleSheet(QStringLiteral("#releaseHighlights { border-radius: 6px; }"));
        auto* box = new QVBoxLayout(m_highlights);
        box->setContentsMargins(14, 12, 14, 12);
        auto* heading = boxLabel(QStringLiteral("Release Highlights"), m_highlights);
        QFont headingFont = heading->font();
        headingFont.setWeight(QFont::DemiBold);
        heading->setFont(headingFont);
        box->addWidget(heading);
        for (const QString& line : lines) {
            auto* row = new QHBoxLayout();
            auto* bullet = new QLabel(QStringLiteral("•"), m_highlights);
            auto* text = boxLabel(line, m_highlights);
            row->addWidget(bullet, 0, Qt::AlignTop);
            row->addWidget(text, 1);
            // Only the text label is kept, so highlightRows() returns the lines without their
            // bullets.
            m_rows.append(text);
            box->addLayout(row);
        }
        layout->addWidget(m_highlights);
    } else if (!available) {
        m_upToDate = boxLabel(
            QStringLiteral("You are running the latest version with all security and performance patches installed."),
            card());
        setFillRole(m_upToDate, ColorRole::surface);
        m_upToDate->setStyleSheet(QStringLiteral("padding: 12px 14px; border-radius: 6px;"));
        layout->addWidget(m_upToDate);
    }

    m_errorLabel->setWordWrap(true);
    setTextRole(m_errorLabel, ColorRole::danger);
    layout->addWidget(m_errorLabel);

    auto* progressRow = new QHBoxLayout();
    progressRow->addWidget(m_progressText, 1);
    progressRow->addWidget(m_progressPercent);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(3);
    // A thousand steps show tenths of a percent: a fraction of 0.1234 sets the bar to 123.
    m_bar->setRange(0, 1000);
    auto* progressLayout = new QVBoxLayout(m_progressBox);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(8);
    progressLayout->addLayout(progressRow);
    progressLayout->addWidget(m_bar);
    layout->addWidget(m_progressBox);

    auto* buttons = new QHBoxLayout(m_buttons);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    m_closeButton->setText(available ? QStringLiteral("Later") : QStringLiteral("Close"));
    applyAuthTextButtonStyle(m_closeButton);
    buttons->addWidget(m_closeButton);
    connect(m_closeButton, &QPushButton::clicked, this, [this] { done(kClosed); });
    if (available) {
        // Qt takes a single & in a button text as the mark of a shortcut key, so this text goes
        // through literalText().
        m_updateButton = new QPushButton(literalText(QStringLiteral("Update & Restart")), m_buttons);
        m_updateButton->setMinimumHeight(36);
        setFillRole(m_updateButton, ColorRole::accent);
        setTextRole(m_updateButton, ColorRole::onAccent);
        m_updateButton->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 6px; padding: 0 16px; }"));
        buttons->addWidget(m_updateButton);
        // The returned task is dropped. A QCoro task starts at once and runs on without its
        // handle, and startSilentUpdate() turns its failures into m_error, so none depends on a
        // caller waiting for it.
        connect(m_updateButton, &QPushButton::clicked, this, [this] { startSilentUpdate(); });
    }
    layout->addWidget(m_buttons);
    // The first call puts the card in its idle state, with the error line and the progress row
    // hidden.
    refresh();
}

QCoro::Task<void> UpdateDialog::show(QWidget* page, AppUpdateInfo info, UpdateService service) {
    // The dialog may be deleted while it is open, which the pointer shows by turning null.
    // deleteLater() leaves the deletion to the event loop, after code of the dialog still on the
    // stack has returned.
    QPointer<UpdateDialog> dialog = new UpdateDialog(page, std::move(info), std::move(service));
    co_await dialog->openAndWait();
    if (dialog) {
        dialog->deleteLater();
    }
}

QString UpdateDialog::errorText() const {
    return m_error;
}

QStringList UpdateDialog::highlightRows() const {
    QStringList rows;
    for (const QLabel* row : m_rows) {
        rows.append(row->text());
    }
    return rows;
}

QString UpdateDialog::upToDateText() const {
    return m_upToDate != nullptr ? m_upToDate->text() : QString();
}

QCoro::Task<void> UpdateDialog::startSilentUpdate() {
    // A retry starts clean: the last error and the old fraction are dropped before the card is
    // drawn again.
    m_updating = true;
    m_progress = 0.0;
    m_error.clear();
    refresh();
    QPointer<UpdateDialog> self(this);
    QString failure;
    try {
        // Named, not built inside the co_await: g++ 12 destroys such
        // temporaries twice.
        const std::function<void(double)> progress = [self](double fraction) {
            // A dialog that was closed but not yet deleted is left alone too; the download itself
            // goes on.
            if (self && self->isVisible()) {
                self->m_progress = fraction;
                self->refresh();
            }
        };
        // The dialog may be dismissed during the download: the call runs on a
        // service of its own.
        const UpdateService service = m_service;
        co_await service.downloadAndApplyUpdate(m_info.downloadUrl, progress);
        // Still here: no updater beside the app, and the download page was
        // opened instead. The buttons come back so even a mandatory update's
        // dialog can be closed.
        if (self && isVisible()) {
            m_updating = false;
            refresh();
        }
        co_return;
    } catch (const std::exception& error) {
        // The leading :: is needed because the member errorText() hides the free function of that
        // name.
        failure = ::errorText(error);
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    // The pointer is tested first: isVisible() is a call on this object, which may no longer
    // exist. After a dismissal the failure is dropped, as there is no card left to show it.
    if (!self || !isVisible()) {
        co_return;
    }
    m_updating = false;
    m_error = QStringLiteral("Update failed: ") + failure;
    refresh();
}

// Derives the whole changeable part of the card from the three state members, so it can be called
// at any time and as often as needed.
void UpdateDialog::refresh() {
    m_errorLabel->setText(m_error);
    m_errorLabel->setVisible(!m_error.isEmpty());
    m_progressBox->setVisible(m_updating);
    // While updating the dialog holds no button; a mandatory update stays
    // open, any other can still be dismissed by a click outside.
    m_buttons->setVisible(!m_updating);
    if (m_updating) {
        // Rounded down, so 0.999 still reads 99% and 100% appears only with the full fraction,
        // when the text changes to applying.
        const int percent = static_cast<int>(std::floor(m_progress * 100.0));
        if (m_progress >= 1.0) {
            m_progressText->setText(QStringLiteral("Applying update & restarting..."));
        } else {
            m_progressText->setText(QStringLiteral("Downloading update (%1%)...").arg(percent));
        }
        m_progressPercent->setText(QStringLiteral("%1%").arg(percent));
        if (m_progress > 0.0) {
            // The range is set again each time because the branch below may have left it at 0 to
            // 0, Qt's busy state, in which a value has no meaning.
            m_bar->setRange(0, 1000);
            m_bar->setValue(static_cast<int>(m_progress * 1000.0));
        } else {
            m_bar->setRange(0, 0); // running animation
        }
    }
    // Comes last, once texts and visibility are settled, since both can change the size the card
    // needs.
    placeCard();
}
