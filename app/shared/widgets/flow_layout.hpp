#pragma once

// A layout that places its items left to right in their size hints and
// starts a new line when the next item would pass the right edge, as chips
// and short label-value items wrap on narrow pages. It reports the height it
// needs for a width, so a parent layout gives it exactly that.
//
//     auto* flow = new FlowLayout(12, 8);   // 12 across, 8 between lines
//     flow->addWidget(chip);

#include <QLayout>
#include <QList>

namespace ui {

class FlowLayout : public QLayout {
public:
    explicit FlowLayout(int horizontalSpacing = 8, int verticalSpacing = 8, QWidget* parent = nullptr);
    ~FlowLayout() override;

    int horizontalSpacing() const { return m_hSpace; }
    int verticalSpacing() const { return m_vSpace; }

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    /// Lays the items out in `rect` (only measuring when `apply` is false)
    /// and gives the height used.
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
    int m_hSpace;
    int m_vSpace;
};

} // namespace ui
