#pragma once

// Small pieces the sales record pages draw with: pills and badges, buttons with a busy state, and the receipt
// elements of the sale detail page.

#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

class Spinner;

namespace sales {

/// Text in a rounded pill in the colours of the role `tone` (its ink, fill
/// and, for some, border; see trade_styles.hpp).
QLabel* pill(const QString& text, const QString& tone, int radius, double fontSize, QFont::Weight weight = QFont::Medium);
/// Gives a label the look of `pill`.
void paintPill(QLabel* label, const QString& tone, int radius);
/// A label in the theme's muted or main colour.
QLabel* textLabel(const QString& text, double size, QFont::Weight weight = QFont::Normal, bool muted = false);

/// The outlined button of the pages' headers and dialogs.
QPushButton* outlinedButton(const QString& text, int height = 36);
/// The filled button: black on the light theme, white on the dark one.
QPushButton* filledButton(const QString& text, int height = 40);

/// A button that shows a spinner in place of its text while busy.
class BusyButton : public QPushButton {
    Q_OBJECT
public:
    BusyButton(const QString& text, bool filled, int height = 40, QWidget* parent = nullptr);
    void setBusy(bool busy);
    bool busy() const { return m_busy; }

private:
    QString m_text;
    Spinner* m_spinner = nullptr;
    bool m_busy = false;
};

/// The colour role of the detail page's outlined status badge.
QString detailStatusTone(const QString& status);
/// The colour role of the history's status badge.
QString historyStatusTone(const QString& status);
/// The colour role of the queue's status badge, by the status trimmed and
/// lower-cased.
QString orderStatusTone(const QString& status);

/// The "● Storefront" tag.
QLabel* storefrontTag(double fontSize = 10);

/// The 200 by 60 decorative bars over the receipt number.
class DecorativeBarcode : public QWidget {
public:
    explicit DecorativeBarcode(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// A thin horizontal line in the border colour (below an opacity of 1, the
/// softer line at 0.6).
QWidget* divider(double opacity = 1.0);

} // namespace sales
