#pragma once

// A layout that places its items left to right at their preferred sizes and
// starts a new line when the next one does not fit (chips, tags).

#include <QLayout>
#include <QList>

namespace ui {

/// Lays its items left to right and wraps, `spacing` apart both ways.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent, int spacing = 8);
    ~FlowLayout() override;
    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), true); }
    void setGeometry(const QRect& rect) override;
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override;

private:
    int arrange(const QRect& rect, bool measureOnly) const;
    QList<QLayoutItem*> m_items;
    int m_gap;
};

} // namespace ui
