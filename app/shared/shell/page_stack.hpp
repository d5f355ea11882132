#pragma once

// The window's stack of full-window pages ("routes"): the home at the bottom
// and pages pushed over it, such as the business choice. Replacing the whole
// stack discards every page it held.

#include <QList>
#include <QPointer>
#include <QStackedLayout>
#include <QWidget>

class PageStack : public QWidget {
    Q_OBJECT
public:
    explicit PageStack(QWidget* parent = nullptr);

    /// Removes every page and shows `home` alone.
    void replaceAll(QWidget* home);
    void push(QWidget* page);
    /// Removes `page` (and anything above it) when it is in the stack.
    void remove(QWidget* page);
    QWidget* top() const;
    QWidget* home() const;
    int depth() const { return static_cast<int>(m_pages.size()); }

signals:
    void changed();

private:
    QStackedLayout* m_layout;
    QList<QPointer<QWidget>> m_pages;
};
