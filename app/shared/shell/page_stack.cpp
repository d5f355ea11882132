/*
 * Keeps full-window pages in a list, bottom first, mirrored in a stacked layout that shows one at
 * a time. Discarded pages go through deleteLater(), so a page may ask for its own removal from its
 * own signal handler. The list holds guarded pointers: a page deleted elsewhere leaves a null
 * entry, which top() skips.
 */
#include "app/shared/shell/page_stack.hpp"

PageStack::PageStack(QWidget* parent)
    : QWidget(parent), m_layout(new QStackedLayout(this)) {
    setObjectName(QStringLiteral("pageStack"));
    m_layout->setContentsMargins(0, 0, 0, 0);
}

void PageStack::replaceAll(QWidget* home) {
    const QList<QPointer<QWidget>> old = std::exchange(m_pages, {});
    for (const QPointer<QWidget>& page : old) {
        if (page) {
            m_layout->removeWidget(page);
            page->hide();
            page->deleteLater();
        }
    }
    // A null home leaves the stack empty, and changed() is not emitted.
    push(home);
}

void PageStack::push(QWidget* page) {
    if (page == nullptr) {
        return;
    }
    m_pages.append(page);
    m_layout->addWidget(page);
    m_layout->setCurrentWidget(page);
    emit changed();
}

void PageStack::remove(QWidget* page) {
    const qsizetype at = m_pages.indexOf(page);
    if (at < 0) {
        return;
    }
    // With pages A, B, C, removing B takes C, then B, and shows A.
    while (m_pages.size() > at) {
        QPointer<QWidget> gone = m_pages.takeLast();
        if (gone) {
            m_layout->removeWidget(gone);
            gone->hide();
            gone->deleteLater();
        }
    }
    if (QWidget* current = top()) {
        m_layout->setCurrentWidget(current);
    }
    emit changed();
}

QWidget* PageStack::top() const {
    for (auto it = m_pages.crbegin(); it != m_pages.crend(); ++it) {
        if (*it) {
            return *it;
        }
    }
    return nullptr;
}

QWidget* PageStack::home() const {
    return m_pages.isEmpty() ? nullptr : m_pages.first().data();
}
