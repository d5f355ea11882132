#pragma once

// Pictures of a window taken only once it has settled: the data the picture
// must show is in the widgets, and every layout, queued show and deferred
// deletion that the data set off has run. A page that rebuilds its content
// on a resize (or lays out new rows on the next round of events) would
// otherwise be drawn with cells still unsized, i.e. blank.

#include "app/tests/support/event_wait.hpp"

#include <QImage>
#include <QString>

#include <functional>

class QWidget;

/// Waits until `ready` (when given) holds, then until `window` is settled:
/// posted layout requests, queued shows and deferred deletions have run, the
/// window's layout is active, and the geometry and visibility of every widget
/// in it and the row and column counts of every item view stayed the same
/// over a further round of events, with `ready` still holding. Gives false
/// after `timeoutMs` without that; `what` (when given) gets which part failed.
bool waitSettled(QWidget* window, const std::function<bool()>& ready = {}, int timeoutMs = kEventWaitMs,
                 QString* what = nullptr);

/// waitSettled, then the window drawn (QWidget::grab); a null image when it
/// never settled.
QImage grabSettled(QWidget* window, const std::function<bool()>& ready = {}, int timeoutMs = kEventWaitMs);

/// The tooltip's window while one is shown, else null.
QWidget* shownTooltip();
