#pragma once

// The narrow window's navigation: the bottom bar with the first five
// sections and the drawer that slides the full sidebar in from the left.

#include "app/shared/sidebar/sidebar.hpp"

#include <QAbstractButton>
#include <QList>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

/// One bottom bar button: the section's icon in a 36 px circle that fills
/// while its section is the current one.
class BottomNavItem : public QAbstractButton {
    Q_OBJECT
public:
    BottomNavItem(const SidebarItemData& item, int index, QWidget* parent = nullptr);

    int index() const { return m_index; }
    void setCurrent(bool current);
    bool current() const { return m_current; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SidebarItemData m_item;
    int m_index;
    bool m_current = false;
    double m_fill = 0;
    QVariantAnimation m_animation;
};

class BottomBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 64;

    explicit BottomBar(const QList<SidebarItemData>& entries, QWidget* parent = nullptr);

    void setSelectedIndex(int index);
    QList<BottomNavItem*> items() const { return m_items; }

    std::function<void(int index)> onSelect;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<BottomNavItem*> m_items;
};

/// The drawer of a narrow window: the expanded sidebar over a shade.
class ShellDrawer : public QWidget {
    Q_OBJECT
public:
    explicit ShellDrawer(QWidget* host);

    AppSidebar* sidebar() const { return m_sidebar; }
    void open();
    void close();
    bool isOpen() const { return m_open; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    AppSidebar* m_sidebar;
    bool m_open = false;
    double m_shown = 0;
    QVariantAnimation m_slide;
};
