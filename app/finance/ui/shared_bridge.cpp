/*
 * Small helpers for the finance pages: they turn numbers, dates and blank texts into what is
 * shown, read typed money and month names back, work out paddings and the rows of a page, and
 * supply a suggestion field, an export button and a scrolling frame. fmt, applyThousandsSeparator
 * and readMoney agree on one form, commas between thousands and a point before decimals, so what
 * the first two write the third can read.
 */
#include "app/finance/ui/shared_bridge.hpp"

#include "app/shared/utils/date_formatter.hpp"

#include <QBoxLayout>
#include <QCompleter>
#include <QMenu>
#include <QStringListModel>

#include <cmath>

namespace bridge {

// Rounds to two decimals, then drops trailing zeros: 1234567.5 becomes 1234567.50 and then
// 1,234,567.5. A tiny negative such as -0.001 rounds to 0 and gets no minus.
QString fmt(double x) {
    const double a = std::fabs(x);
    QString text = QString::number(a, 'f', 2);
    QString whole = text.section(QLatin1Char('.'), 0, 0);
    QString decimals = text.section(QLatin1Char('.'), 1, 1);
    while (decimals.endsWith(QLatin1Char('0'))) {
        decimals.chop(1);
    }
    // Works from the right, so a comma put in does not shift the places still to come.
    for (int i = whole.size() - 3; i > 0; i -= 3) {
        whole.insert(i, QLatin1Char(','));
    }
    QString out = decimals.isEmpty() ? whole : whole + QLatin1Char('.') + decimals;
    return x < 0 && out != QLatin1String("0") ? QLatin1Char('-') + out : out;
}

QString ordinalDateText(const std::optional<QDateTime>& date) {
    return date ? DateFormatter::formatWithOrdinal(*date) : QStringLiteral("-");
}

QString emptyDash(const QString& text) {
    const QString t = text.trimmed();
    return t.isEmpty() ? QStringLiteral("-") : t;
}

// Text that is no number, the empty one included, gives 0, so callers cannot tell it from a typed
// 0.
double readMoney(const QString& text) {
    QString t = text;
    t.remove(QLatin1Char(','));
    bool ok = false;
    const double v = t.trimmed().toDouble(&ok);
    return ok ? v : 0;
}

std::optional<int> monthNumber(const QString& word) {
    static const QStringList names{"january", "february", "march",     "april",   "may",      "june",
                                   "july",    "august",   "september", "october", "november", "december"};
    const QString w = word.toLower();
    // This short form is neither the full name nor its first three letters, so it needs its own
    // case.
    if (w == QLatin1String("sept")) {
        return 9;
    }
    for (int i = 0; i < names.size(); ++i) {
        if (w == names[i] || w == names[i].left(3)) {
            return i + 1;
        }
    }
    return std::nullopt;
}

int horizontalPadding(const QWidget* context) {
    const int w = context->window()->width();
    return w < 560 ? 12 : (w < 900 ? 16 : 24);
}

int sectionPadding(const QWidget* context) {
    return context->window()->width() >= 560 ? 24 : 12;
}

void applyThousandsSeparator(QLineEdit* field) {
    // textEdited fires for typing but not for setText, so the rewrite below does not call this
    // again. Typing 12a34.5.6 keeps 1234.5.6, cuts at the second point and ends as 1,234.5.
    QObject::connect(field, &QLineEdit::textEdited, field, [field](const QString& typed) {
        QString kept;
        for (const QChar ch : typed) {
            if (ch.isDigit() || ch == QLatin1Char('.')) {
                kept += ch;
            }
        }
        const qsizetype point = kept.indexOf(QLatin1Char('.'));
        QString whole = point < 0 ? kept : kept.left(point);
        QString rest;
        if (point >= 0) {
            rest = kept.mid(point + 1);
            if (const qsizetype next = rest.indexOf(QLatin1Char('.')); next >= 0) {
                rest = rest.left(next);
            }
            rest = QLatin1Char('.') + rest;
        }
        for (qsizetype i = whole.size() - 3; i > 0; i -= 3) {
            whole.insert(i, QLatin1Char(','));
        }
        const QString out = whole + rest;
        if (out != typed) {
            field->setText(out);
            field->setCursorPosition(static_cast<int>(out.size()));
        }
    });
}

PageWindow pageWindow(int count, int page, int perPage) {
    PageWindow w;
    // Rounds up: 25 rows at 10 give 3 pages, and page 3 covers rows 20 up to but not including 25.
    // No rows still give one page, with from and to at 0. perPage must not be 0.
    w.pages = std::clamp((count + perPage - 1) / perPage, 1, 9999);
    w.page = std::max(1, std::min(page, w.pages));
    w.from = std::min(count, (w.page - 1) * perPage);
    w.to = std::min(w.page * perPage, count);
    return w;
}

SuggestionField::SuggestionField(const QString& hint, QStringList suggestions, QWidget* parent) : QLineEdit(parent) {
    setPlaceholderText(hint);
    auto* completer = new QCompleter(suggestions, this);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchContains);
    setCompleter(completer);
}

QStringList SuggestionField::filterSuggestions(const QStringList& suggestions, const QString& typed) {
    const QString q = typed.trimmed().toLower();
    if (q.isEmpty()) {
        return suggestions;
    }
    QStringList out;
    for (const QString& s : suggestions) {
        if (s.toLower().contains(q)) {
            out.append(s);
        }
    }
    return out;
}

ExportButton::ExportButton(QWidget* parent) : QPushButton(QStringLiteral("Export"), parent) {
    // setMenu does not take ownership, so the button is made the menu's parent.
    auto* menu = new QMenu(this);
    connect(menu->addAction(QStringLiteral("Export as Excel")), &QAction::triggered, this,
            [this] { emit exportChosen(QStringLiteral("excel")); });
    connect(menu->addAction(QStringLiteral("Export as PDF")), &QAction::triggered, this,
            [this] { emit exportChosen(QStringLiteral("pdf")); });
    setMenu(menu);
}

PageFrame::PageFrame(QWidget* card, QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; } QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(16, 16, 16, 16);
    row->addStretch(1);
    card->setMaximumWidth(760);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto* column = new QVBoxLayout;
    column->addWidget(card);
    // The stretch keeps the card at the top; the Maximum policy above stops it growing past its
    // size hint.
    column->addStretch(1);
    row->addLayout(column, 100);
    row->addStretch(1);
    setWidget(body);
}

} // namespace bridge
