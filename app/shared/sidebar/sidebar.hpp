#pragma once

// The navigation rail on the left of the signed-in window: the logo and
// title, one entry per business section, and under a divider the Settings
// entry. Expanded it shows icons and labels (220 px), compact only icons with
// tooltips (72 px); it animates between the two over 250 ms. The shell owns
// the selection and the compact flag and decides what a choice does.

#include <QList>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

struct SidebarItemData {
    QString label;
    char16_t icon = 0;
    /// When absent the entry's position in its list is used (bottom entries:
    /// 9 plus their position).
    std::optional<int> index;
};

class SidebarEntry;
class SidebarHeader;

class AppSidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kExpandedWidth = 220;
    static constexpr int kCompactWidth = 72;
    static constexpr int kAnimationMs = 250;

    explicit AppSidebar(QWidget* parent = nullptr);

    void setItems(const QList<SidebarItemData>& items, const QList<SidebarItemData>& bottomItems);
    void setSelectedIndex(int index);
    int selectedIndex() const { return m_selectedIndex; }
    /// Compact form; a change animates unless `animate` is false.
    void setCollapsed(bool collapsed, bool animate = true);
    bool collapsed() const { return m_collapsed; }

    /// Called with the index of the entry the user clicked.
    std::function<void(int index)> onSelect;
    /// The header's toggle between the forms; without it the header shows no
    /// toggle in the expanded form and a disabled one in the compact form.
    void setOnToggleCollapse(std::function<void()> onToggleCollapse);
    bool hasToggle() const { return static_cast<bool>(m_onToggleCollapse); }

    /// 0 compact, 1 expanded; moves during the animation.
    double expansion() const { return m_expansion; }
    QList<SidebarEntry*> entries() const { return m_entries; }
    SidebarHeader* header() const { return m_header; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend class SidebarHeader;
    friend class SidebarEntry;
    void applyExpansion(double value);
    void entryClicked(int index);
    void toggleClicked();

    QList<SidebarEntry*> m_entries;
    SidebarHeader* m_header = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QWidget* m_bottom = nullptr;
    QVBoxLayout* m_bottomLayout = nullptr;
    std::function<void()> m_onToggleCollapse;
    int m_selectedIndex = 0;
    bool m_collapsed = false;
    double m_expansion = 1.0;
    QVariantAnimation m_animation;
};

/// One entry: a rounded box with the icon (and the label when expanded).
class SidebarEntry : public QWidget {
    Q_OBJECT
public:
    SidebarEntry(AppSidebar* sidebar, SidebarItemData data, int index);

    int index() const { return m_index; }
    const QString& label() const { return m_data.label; }
    bool selected() const;
    QSize sizeHint() const override { return {100, 40}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    AppSidebar* m_sidebar;
    SidebarItemData m_data;
    int m_index;
};

/// The header: logo, title and the toggle between the forms.
class SidebarHeader : public QWidget {
    Q_OBJECT
public:
    explicit SidebarHeader(AppSidebar* sidebar);

    /// Where the toggle sits in the form shown now; empty when there is none.
    QRect toggleRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    AppSidebar* m_sidebar;
    bool m_toggleHovered = false;
};
