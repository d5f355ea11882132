#pragma once

// The small pieces the stock pages share: the compact amount text, the
// stored-picture rule, movement texts, labels, sections, dividers, the
// summary box, the load error view, the standalone top bar, the two-option
// switch, the serial entry with its chips, buttons that show progress, and
// the request id kept for a write retried after no answer.

#include "app/shared/theme/app_theme.hpp"

#include <QByteArray>
#include <QDateTime>
#include <QFrame>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "app/shared/utils/write_identity.hpp"
#include "app/shared/widgets/flow_layout.hpp"
#include "app/shared/widgets/page_parts.hpp"

#include <exception>
#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;
class QPainter;
class Spinner;

namespace stock_ui {

/// The compact amount text: 1.5K, 2.5M, 750, 12.25, "-" before a negative.
QString _fmt(double value);
/// The stored-picture rule: trimmed text, an optional "data:image...," header
/// dropped, standard Base64; nothing when empty or undecodable.
std::optional<QByteArray> _decodeImageData(const QString& text);
/// "05/03/2025 09:07" in local time; "Unknown date" without a time.
QString _formatDate(const std::optional<QDateTime>& time);
/// "Initial Intake", "Restock", "Stock Movement", else the type capitalised.
QString _movementLabel(const QString& type);
/// The quantity prefill: no grouping, at most three decimals.
QString quantityText(double value);

/// A label in the app's font, in the colour role `tone` (trade_styles.hpp).
QLabel* label(const QString& text, double pixelSize, QFont::Weight weight, const QString& tone,
              QWidget* parent = nullptr);
/// A label in the app's font, in a colour role of the theme's text
/// (textPrimary or textMuted).
QLabel* label(const QString& text, double pixelSize, QFont::Weight weight, QColor AppThemeColors::*role,
              QWidget* parent = nullptr);
/// A small upper-cased caption with letter spacing.
QLabel* caption(const QString& text, double pixelSize = 10, QWidget* parent = nullptr);
/// A 1-pixel line in the border colour at `opacity` (0.4 or 0.45).
QFrame* divider(double opacity = 0.45, QWidget* parent = nullptr);
/// A card: the card colour, a border at `borderOpacity` (0.4 or 0.5), radius
/// `radius`.
QFrame* card(double borderOpacity = 0.5, int radius = 6, QWidget* parent = nullptr);

/// A titled form section with the detail sections' padding.
ui::FormSection* formSection(const QString& title);

/// A rounded box of label/value rows with one emphasised total.
class SummaryBox : public QFrame {
    Q_OBJECT
public:
    explicit SummaryBox(QWidget* parent = nullptr);
    /// Adds a row; the value is set by `setValue`.
    void addRow(const QString& key, const QString& text, bool emphasised = false);
    void addDivider();
    void setValue(const QString& key, const QString& value, ColorRole role = ColorRole::none);
    QString value(const QString& key) const;

private:
    QVBoxLayout* m_rows;
    QHash<QString, ui::SummaryRow*> m_values;
};

/// Alert icon, message and "Retry".
class LoadErrorState : public QWidget {
    Q_OBJECT
public:
    LoadErrorState(const QString& message, bool retry = true, QWidget* parent = nullptr);
signals:
    void retryRequested();
};

/// The serial entry: optional heading with the count pill, the entry with
/// its add button, and the chips. The page owns the list.
class SerialInput : public QWidget {
    Q_OBJECT
public:
    enum class Heading { medium, regular, none };
    explicit SerialInput(Heading heading, QWidget* parent = nullptr);
    QLineEdit* entry() const { return m_entry; }
    QPushButton* addButton() const { return m_add; }
    void setSerials(const QStringList& serials);
    /// The chips' remove buttons, in list order.
    QList<QPushButton*> removeButtons() const { return m_removes; }
signals:
    void addRequested();
    void removeRequested(const QString& serial);

private:
    QLabel* m_count = nullptr;
    QLineEdit* m_entry;
    QPushButton* m_add;
    QWidget* m_chips;
    ui::FlowLayout* m_flow;
    QList<QPushButton*> m_removes;
};

/// The serial rules of the forms: the trimmed entry is appended when it is
/// not empty and not already listed (exact comparison), and the entry is
/// then cleared; otherwise nothing changes. Gives whether it was added.
bool addSerial(QStringList& serials, QLineEdit* entry);

/// A 40-pixel one-line field with the forms' look and a hint.
QLineEdit* inputField(const QString& hint, QWidget* parent = nullptr);
/// Keeps only the leading run of digits, one point and further digits.
void keepLeadingNumber(QLineEdit* field);
/// The leading number of a text: "12a3" gives 12, "1.2.3" gives 1.2.
QString leadingNumber(const QString& text);

} // namespace stock_ui

namespace stock_ui {

/// What a page shows by its load state: a centred progress indicator while
/// loading, the error view with "Retry" after a failure, else `build()`.
QWidget* stateView(bool loading, const std::optional<QString>& error, const std::function<void()>& retry,
                   const std::function<QWidget*()>& build);
/// A centred progress indicator.
QWidget* loadingView();
/// A page shown on its own: its background and the top bar with `title`,
/// whose back button runs `back`.
void addStandaloneBar(QWidget* page, QVBoxLayout* layout, const QString& title, std::function<void()> back);
/// A summary box with the restock and valuation rows "cost", "retail",
/// "margin", a divider and the emphasised "profit", under these labels.
SummaryBox* valueSummary(const QString& costLabel, const QString& retailLabel);
/// Paints a picture covering `box` with rounded corners (or the placeholder
/// icon), on the picture background, with a border at `borderOpacity`.
void paintPicture(QPainter& painter, const QRectF& box, const QImage& image, double radius, double borderOpacity,
                  double iconSize);

/// Sends one write of a form with `attempt`'s request id for `body`: gives
/// true when it was stored; a failure shows its text as an error toast and
/// gives false (the request id is kept only when no answer came). Gives
/// false without a word when the page is gone.
QCoro::Task<bool> sendWrite(QWidget* page, ui::WriteIdentity* attempt, QByteArray body,
                            std::function<QCoro::Task<void>(QString requestId)> send);

/// Takes a widget out of its page at once (tests and lookups no longer
/// find it) and deletes it later, as it may be running a handler.
void discard(QWidget* widget);

/// Shows `page` as a route of its own over the window's page stack (a
/// window of its own when there is none).
void openRoute(QWidget* from, QWidget* page);

} // namespace stock_ui
