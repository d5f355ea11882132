/*
 * Centres a page's content in a vertical scroll area and recomputes its margins and fixed width on
 * every resize. boxFor picks the padding and the width limit from the available width, and both
 * contentWidth and relayout go through it, so margins and width stay in step.
 */
#include "app/stock/ui/widgets/stock_page_frame.hpp"

#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

struct FrameBox {
    int side;
    int vertical;
    double limit;
};

FrameBox boxFor(int w, double maxWidth) {
    if (w < 600) return {0, 8, 1e9};
    if (w < 1100) return {8, 16, std::min(maxWidth, 960.0)};
    return {16, 16, maxWidth};
}

} // namespace

StockPageFrame::StockPageFrame(QWidget* content, double maxWidth, QWidget* parent)
    : QScrollArea(parent), m_content(content), m_holder(new QWidget), m_maxWidth(maxWidth) {
    setObjectName(QStringLiteral("stockPageFrame"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setStyleSheet(QStringLiteral("QScrollArea#stockPageFrame { background: transparent; }"));
    m_holder->setObjectName(QStringLiteral("stockFrameHolder"));
    m_holder->setStyleSheet(QStringLiteral("QWidget#stockFrameHolder { background: transparent; }"));
    viewport()->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(m_holder);
    layout->addWidget(content, 0, Qt::AlignHCenter | Qt::AlignTop);
    layout->addStretch();
    setWidget(m_holder);
    // Needs the layout installed on m_holder, so it comes last.
    relayout();
}

// At w 1000 and maxWidth 1200 the padding leaves 984, which the limit cuts to 960; at w 500 the
// limit of 1e9 has no effect and the result is 500.
int StockPageFrame::contentWidth(int w, double maxWidth) {
    const FrameBox box = boxFor(w, maxWidth);
    return static_cast<int>(std::min<double>(w - 2 * box.side, box.limit));
}

void StockPageFrame::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    relayout();
}

void StockPageFrame::relayout() {
    const int w = viewport()->width() > 0 ? viewport()->width() : width();
    const FrameBox box = boxFor(w, m_maxWidth);
    m_holder->layout()->setContentsMargins(box.side, box.vertical, box.side, box.vertical);
    m_content->setFixedWidth(std::max(0, contentWidth(w, m_maxWidth)));
}
