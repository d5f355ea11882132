#pragma once

// The parts the sales history and the orders queue share: the footer with
// "Showing a to b of n" and its page buttons, the content shown while
// loading, after a failure or without rows, the inverted title pill, the
// count pill and the receipt cell with its storefront tag.

#include <QColor>
#include <QList>
#include <QMargins>
#include <QString>
#include <QWidget>

#include <functional>

class IconButton;
class QLabel;

namespace sales {

struct Paging;

class ListFooter : public QWidget {
    Q_OBJECT
public:
    explicit ListFooter(bool narrow, QWidget* parent = nullptr);

    void setState(const Paging& paging, int count);
    QString summaryText() const;
    /// "Page 1 of 2"; empty on a narrow window.
    QString pageText() const;
    IconButton* previousButton() const { return m_previous; }
    IconButton* nextButton() const { return m_next; }

signals:
    void pageRequested(int page);

private:
    QLabel* m_summary = nullptr;
    QLabel* m_page = nullptr;
    IconButton* m_previous = nullptr;
    IconButton* m_next = nullptr;
    int m_current = 1;
};

/// A small progress circle, centred.
QWidget* loadingContent();
/// The failure's text and an outlined "Retry" that runs `retry`.
QWidget* errorContent(const QString& text, const std::function<void()>& retry);
/// A muted centred line ("No sales found.").
QWidget* emptyContent(const QString& text);

/// A label in an inverted pill (black on the light theme), with an optional count.
QWidget* titlePill(const QString& text, int count = 0, bool countOnDarkTint = true);
/// The receipt number with the "● Storefront" tag under it when `storefront`.
QWidget* receiptCell(const QString& receipt, bool storefront);
/// A table above empty space, for a scroll area.
QWidget* topAligned(QWidget* table);

/// One card of a list's narrow layout: the title, muted lines under it, and
/// at the right the amount above the actions.
struct ListCard {
    QString title;
    QList<QWidget*> details;
    QString amount;
    QWidget* actions = nullptr;
};
/// The cards with the shared dividers between them.
QWidget* cardList(const QString& name, const QList<ListCard>& cards);
/// A status pill in the colour role `tone` left in a cell with `margins`.
QWidget* badgeCell(const QString& status, const QString& tone, const QMargins& margins, const QString& name);

/// A bordered card that fills its place.
QWidget* borderedCard(const QString& name);

} // namespace sales
