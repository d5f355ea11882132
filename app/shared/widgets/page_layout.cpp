#include "app/shared/widgets/page_layout.hpp"

#include "app/shared/shell/page_stack.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

namespace ui {

int windowWidth(const QWidget* widget) {
    if (!widget) {
        return 0;
    }
    const QWidget* window = widget->window();
    return window ? window->width() : widget->width();
}

int _horizontalPadding(int width) {
    return width < 560 ? 12 : width < 900 ? 16 : 24;
}

int _horizontalPadding(const QWidget* page) {
    return _horizontalPadding(windowWidth(page));
}

int _formSectionPadding(int width) {
    return width >= 560 ? 24 : 12;
}

int _formSectionPadding(const QWidget* page) {
    return _formSectionPadding(windowWidth(page));
}

int _detailSectionPadding(int width) {
    return width >= 600 ? 24 : 16;
}

int _detailSectionPadding(const QWidget* page) {
    return _detailSectionPadding(windowWidth(page));
}

QMargins detailSectionMargins(const QWidget* page) {
    const int p = _detailSectionPadding(page);
    return {p, p, p, p};
}

QMargins pageFrameMargins(int width) {
    if (width < 600) {
        return {0, 8, 0, 8};
    }
    if (width < 1100) {
        return {8, 16, 8, 16};
    }
    return {16, 16, 16, 16};
}

PageFrame::PageFrame(QWidget* parent) : QScrollArea(parent), m_holder(new QWidget) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* column = new QVBoxLayout(m_holder);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    setWidget(m_holder);
    viewport()->setAutoFillBackground(false);
    relayout();
}

void PageFrame::setContent(QWidget* content) {
    auto* column = static_cast<QVBoxLayout*>(m_holder->layout());
    auto* row = static_cast<QHBoxLayout*>(column->itemAt(0)->layout());
    if (m_content) {
        row->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = content;
    if (m_content) {
        m_content->setMaximumWidth(kMaxWidth);
        m_content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        row->insertWidget(1, m_content, 100);
    }
    relayout();
}

void PageFrame::setMarginsRule(std::function<QMargins(int windowWidth)> rule) {
    m_marginsRule = std::move(rule);
    relayout();
}

void PageFrame::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    relayout();
}

bool PageFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watchedWindow && event->type() == QEvent::Resize) {
        relayout();
    }
    return QScrollArea::eventFilter(watched, event);
}

void PageFrame::relayout() {
    // The margins follow the window, which may be resized without this
    // frame changing size (a fixed side panel), so the window is watched too.
    QWidget* top = window();
    if (top != this && top != m_watchedWindow) {
        if (m_watchedWindow) {
            m_watchedWindow->removeEventFilter(this);
        }
        m_watchedWindow = top;
        top->installEventFilter(this);
    }
    const int width = windowWidth(this);
    m_holder->layout()->setContentsMargins(m_marginsRule ? m_marginsRule(width) : pageFrameMargins(width));
}

void _cancel(const std::function<void()>& callback, QWidget* page) {
    if (callback) {
        callback();
        return;
    }
    if (!page) {
        return;
    }
    for (QWidget* w = page->parentWidget(); w; w = w->parentWidget()) {
        if (auto* stack = qobject_cast<PageStack*>(w)) {
            // The page itself, or its ancestor that the stack holds.
            QWidget* route = page;
            while (route->parentWidget() != stack) {
                route = route->parentWidget();
            }
            stack->remove(route);
            return;
        }
    }
    page->close();
}

} // namespace ui
