#include "app/shared/widgets/page_layout.hpp"

#include "app/shared/shell/page_stack.hpp"

#include <algorithm>

#include <QEvent>
#include <QVariant>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

namespace ui {

namespace {
void fitContent(QWidget* content);
} // namespace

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
        // New parts (a table filled after a load) may ask for more width.
        m_content->installEventFilter(this);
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
    } else if (watched == m_content && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize)) {
        fitContent(m_content);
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
    fitContent(m_content);
}

namespace {

void fitContent(QWidget* content) {
    if (!content) {
        return;
    }
    // The content is at most kMaxWidth wide, wider where a table in it needs
    // the width to show its texts whole and the window has room beside it:
    // a name is cut only where the columns and the frame are full.
    int most = PageFrame::kMaxWidth;
    for (const QWidget* part : content->findChildren<QWidget*>()) {
        const QVariant whole = part->property("wholeWidth");
        if (!whole.isValid() || !part->isVisibleTo(content) || part->width() <= 0) {
            continue;
        }
        const int around = content->width() - part->width();
        most = std::max(most, around + whole.toInt());
    }
    if (content->maximumWidth() != most) {
        content->setMaximumWidth(most);
    }
}

} // namespace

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
