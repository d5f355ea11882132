#pragma once

// What the finance and employee screen tests share: pages shown in a window
// of a given width, the toasts that window shows, the newest export of a
// kind in the Downloads folder, and the rows of an exported workbook.

#include "app/shared/shell/page_context.hpp"

#include <QStringList>
#include <QWidget>

namespace screens_test {

/// Shows `page` alone in a new window `width` px wide (owned by the caller
/// through the returned window).
QWidget* showInWindow(QWidget* page, int width = 1280, int height = 800);
/// The messages of the toasts shown over the window of `page`, oldest first.
QStringList toasts(const QWidget* page);
/// Removes every toast of that window.
void clearToasts(const QWidget* page);
/// The newest file of the Downloads folder whose name starts with `prefix`
/// and ends with `extension`; empty when there is none.
QString newestExport(const QString& prefix, const QString& extension);
/// The text cells of the workbook's first sheet, row by row (empty rows kept as empty lists).
QList<QStringList> sheetRows(const QString& path);

} // namespace screens_test
