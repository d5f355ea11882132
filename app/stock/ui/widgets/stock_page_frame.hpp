#pragma once

// The centred, width-limited, scrolling frame every stock page lays its
// content in: below 600 pixels no side padding and 8 above and below; up to
// 1100 pixels 8 at the sides, 16 above and below and at most 960 wide;
// wider 16 all round and the page's own maximum width.

#include <QScrollArea>

class StockPageFrame : public QScrollArea {
    Q_OBJECT
public:
    StockPageFrame(QWidget* content, double maxWidth, QWidget* parent = nullptr);
    QWidget* content() const { return m_content; }
    /// The content's width for an available width `w`.
    static int contentWidth(int w, double maxWidth);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    QWidget* m_content;
    QWidget* m_holder;
    double m_maxWidth;
};
