#pragma once

// The row of key-figure cards above a list page. Four cards stand in one row,
// or in two rows of two when less than 600 px are available; any other count
// flows in 200 px cards (two to a row below 600 px). An empty list takes no
// space.

#include "app/shared/theme/theme_roles.hpp"

#include <QList>
#include <QString>
#include <QWidget>

struct SummaryCardData {
    QString label;     ///< shown as given (callers pass capitals)
    QString value;     ///< already formatted by the caller
    QString trendText; ///< beside the trend arrow; may be empty
    bool trendUp = true;
    char16_t icon = 0; ///< an `AppIcons` glyph
    ColorRole role = ColorRole::none; ///< accent of the icon and its tinted box
    QString caption;   ///< muted text after the trend
};

/// One card; public for tests.
class SummaryCard : public QWidget {
    Q_OBJECT
public:
    explicit SummaryCard(SummaryCardData data, QWidget* parent = nullptr);

    const SummaryCardData& data() const { return m_data; }
    /// The value's size follows the window's width, not the card's.
    double valuePixelSize() const;
    static int cardHeight();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SummaryCardData m_data;
};

class SummaryCards : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 12;
    static constexpr int kNarrow = 600;
    static constexpr int kFlowWidth = 200;

    explicit SummaryCards(QList<SummaryCardData> cards = {}, QWidget* parent = nullptr);

    void setCards(QList<SummaryCardData> cards);
    QList<SummaryCard*> cardWidgets() const { return m_cards; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    /// The cards' boxes for an available width.
    QList<QRect> layoutFor(int width) const;

    QList<SummaryCard*> m_cards;
};
