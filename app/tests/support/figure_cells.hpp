#pragma once

// The figures a list table cuts: the one-line cells of the named columns
// whose text does not fit their width; and the screens lists are checked on.

#include "app/shared/widgets/table_cells.hpp"
#include "app/tests/support/rendered_text.hpp"

#include <QList>
#include <QSize>
#include <QStringList>

/// The two most common shop screens.
inline const QList<QSize> kShopScreens{{1366, 768}, {1280, 720}};

/// The page area a shop screen leaves beside the folded sidebar and under
/// the top bar.
inline QSize pageAreaOf(QSize screen) {
    return screen - QSize(72, 48);
}

/// The cut texts of `table`'s columns labelled `headers`, as "row/column: text".
inline QStringList cutFigures(const ui::FlexTable* table, const QStringList& headers) {
    QStringList cut;
    for (int c = 0; c < table->columns().size(); ++c) {
        if (!headers.contains(table->columns().at(c).label)) {
            continue;
        }
        for (int r = 0; r < table->rowCount(); ++r) {
            QWidget* cell = table->cell(r, c);
            QList<ui::ElidedLabel*> labels = cell ? cell->findChildren<ui::ElidedLabel*>() : QList<ui::ElidedLabel*>{};
            if (auto* self = qobject_cast<ui::ElidedLabel*>(cell)) {
                labels.append(self);
            }
            for (const ui::ElidedLabel* label : labels) {
                if (label->elided()) {
                    cut << QStringLiteral("%1/%2: %3").arg(r).arg(table->columns().at(c).label, label->text());
                }
            }
        }
    }
    return cut;
}

/// The headings cut in the shown tables of `page`: those narrower than their
/// text, or that do not draw their whole text.
inline QStringList cutHeadingsIn(const QWidget* page) {
    QStringList cut;
    for (QWidget* heading : page->findChildren<QWidget*>(QStringLiteral("tableHeaderCell"))) {
        if (heading->isVisible() && !heading->accessibleName().isEmpty() &&
            (heading->width() < heading->sizeHint().width() || !rendersText(heading, heading->accessibleName()))) {
            cut << heading->accessibleName();
        }
    }
    return cut;
}

/// The same over every shown list table of `page`; "no table" when it shows none.
inline QStringList cutFiguresIn(const QWidget* page, const QStringList& headers) {
    QStringList cut;
    bool shown = false;
    for (const ui::FlexTable* table : page->findChildren<ui::FlexTable*>()) {
        if (table->isVisible() && table->rowCount() > 0) {
            shown = true;
            cut << cutFigures(table, headers);
        }
    }
    return shown ? cut : QStringList{QStringLiteral("no table")};
}
