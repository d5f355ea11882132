#pragma once

// Small pieces the sales record pages draw with: colour text for style
// sheets, pills and badges, buttons with a busy state, and the receipt
// elements of the sale detail page.

#include <QColor>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

class Spinner;

namespace sales {

/// A colour as a style-sheet value.
QString css(const QColor& color);

/// Text in a rounded pill: `ink` on `fill`, with an optional border.
QLabel* pill(const QString& text, const QColor& ink, const QColor& fill, int radius, double fontSize,
             QFont::Weight weight = QFont::Medium, const QColor& border = QColor());
/// Gives a label the look of `pill`, as when the theme changes.
void paintPill(QLabel* label, const QColor& ink, const QColor& fill, int radius, const QColor& border = QColor());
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

/// Status colours of the detail page's outlined badge.
QColor detailStatusColor(const QString& status);
/// The history's badge colours: text and fill.
std::pair<QColor, QColor> historyStatusColors(const QString& status);
/// The queue's badge colours by the status trimmed and lower-cased.
std::pair<QColor, QColor> orderStatusColors(const QString& status);

/// The "● Storefront" tag.
QLabel* storefrontTag(double fontSize = 10);

/// The 200 by 60 decorative bars over the receipt number.
class DecorativeBarcode : public QWidget {
public:
    explicit DecorativeBarcode(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// A thin horizontal line in the border colour.
QWidget* divider(double opacity = 1.0);

} // namespace sales
