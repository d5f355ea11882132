#include "app/tests/support/settled_shot.hpp"

#include <QAbstractItemModel>
#include <QApplication>
#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDataStream>
#include <QDeadlineTimer>
#include <QLayout>
#include <QPixmap>
#include <QTest>
#include <QWidget>

namespace {

/// Runs what the last round of events posted: deferred deletions, layout
/// requests (which post queued shows and resizes), the events those post,
/// then the window's own layout, until a round posts nothing new.
void flush(QWidget* window) {
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        window->ensurePolished();
        if (QLayout* layout = window->layout()) {
            layout->activate();
        }
    }
}

/// Where every widget of the window is and whether it shows, and how many
/// rows and columns each item view's model has.
QByteArray shape(QWidget* window) {
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    const auto add = [&](const QWidget* widget) {
        stream << widget->geometry() << widget->isVisible();
    };
    add(window);
    const QList<QWidget*> children = window->findChildren<QWidget*>();
    stream << qint32(children.size());
    for (const QWidget* child : children) {
        add(child);
        if (const auto* view = qobject_cast<const QAbstractItemView*>(child); view != nullptr && view->model() != nullptr) {
            stream << view->model()->rowCount() << view->model()->columnCount();
        }
    }
    return out;
}

} // namespace

bool waitSettled(QWidget* window, const std::function<bool()>& ready, int timeoutMs, QString* what) {
    const QDeadlineTimer deadline(timeoutMs);
    const auto isReady = [&] { return !ready || ready(); };
    if (!QTest::qWaitFor(isReady, int(deadline.remainingTime()))) {
        if (what != nullptr) {
            *what = QStringLiteral("the page never showed its data");
        }
        return false;
    }
    flush(window);
    QByteArray before = shape(window);
    while (!deadline.hasExpired()) {
        // A short round of events (timers included), then everything it posted.
        QTest::qWait(30);
        flush(window);
        QByteArray after = shape(window);
        if (after == before && isReady()) {
            return true;
        }
        before = std::move(after);
    }
    if (what != nullptr) {
        *what = QStringLiteral("the page never settled");
    }
    return false;
}

QImage grabSettled(QWidget* window, const std::function<bool()>& ready, int timeoutMs) {
    if (!waitSettled(window, ready, timeoutMs)) {
        return {};
    }
    return window->grab().toImage();
}

QWidget* shownTooltip() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->inherits("QTipLabel") && w->isVisible()) {
            return w;
        }
    }
    return nullptr;
}
