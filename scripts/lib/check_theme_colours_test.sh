#!/usr/bin/env bash
# scripts/check-theme-colours names every road by which a colour is handed to
# a widget (widgets that take a colour and colours handed to them included),
# once each line, and leaves alone sheets that name only sizes, widgets,
# icons and rich text coloured by role, and painting code.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# One road a line; the expected reason's words follow each line number below.
cat >"$dir/page.cpp" <<'CPP'
void build(QLabel* a, QLabel* b, QWidget* c, QPushButton* d, QLabel* e, QLabel* f, QLabel* g, QLabel* h) {
    a->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::colors().textMuted.name()));
    b->setStyleSheet(QStringLiteral("background: #111827; border-radius: 6px;"));
    c->setStyleSheet(QStringLiteral("#box { border: 1px solid rgba(220,38,38,0.35); }"));
    d->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; }")
                         .arg(cssColor(fill)));
    e->setStyleSheet(sheetFor(palette().color(QPalette::Text).name()));
    f->setStyleSheet(QStringLiteral("border-radius: 6px; padding: 2px 8px; background: transparent; border: none;"));
    QString sheet = QStringLiteral("QLabel { font-size: 12px; } QLabel { ") + AppTheme::colors().border.name();
    sheet += AppTheme::colors().textMuted.name();
    removeButton->setColor(AppTheme::errorColor());
    spinner->setColor(colors.textPrimary);
    shadow->setColor(QColor(0, 0, 0, 40));
    palette.setColor(QPalette::PlaceholderText, colors.textMuted);
    palette.setBrush(QPalette::Window, AppTheme::colors().background);
    field->setPalette(palette);
    scan->setIcon(AppFonts::icon(icons::scan, 20, colors.textPrimary));
    item->setForeground(AppTheme::errorColor());
    item->setBackground(QBrush(kWash));
    if (role == Qt::ForegroundRole) { return AppTheme::errorColor(); }
    model->setData(index, QColor(0xDC, 0x26, 0x26), Qt::ForegroundRole);
    h->setText(QStringLiteral("<font color=\"#16A34A\">Valid</font>"));
    g->setText(QStringLiteral("<span style='color:#2563EB'>&#9679;</span> Publishable"));
    g->setText(QStringLiteral("<span style=\"color:%1\">x</span>").arg(colour.name()));
}
explicit Swatch(const QString& text, QColor tint = {}, QWidget* parent = nullptr);
void setFillColor(const QColor& fill);
QWidget* legend(const QColor& colour, const QString& label);
auto* badge = new ui::Badge(status, customerStatusColor(status));
cell->setTint(AppTheme::errorColor());
table->addRow({ui::badgeCell(t.type, AppTheme::colors().textMuted)});
CPP
# Painting, and everything named by role, passes.
cat >"$dir/clean.cpp" <<'CPP'
void f(QLabel* l, IconButton* b, Spinner* s, QPainter& p, QPen pen) {
    setTextRole(l, ColorRole::text);
    l->setStyleSheet(QStringLiteral("font-size: 12px;"));
    b->setRole(ColorRole::error);
    s->setRole(ColorRole::muted);
    l->setIcon(AppFonts::icon(AppIcons::close, 16, ColorRole::muted));
    AppFonts::showGlyph(l, AppIcons::info, 18, disabled ? ColorRole::muted : ColorRole::text);
    addShadow(l, 12, QPointF(0, 2), {40, 40});
    setRoleText(l, QStringLiteral("<span style='color:{accent}'>&#9679;</span> Publishable"));
    if (role == Qt::ForegroundRole) { return roleColor(ColorRole::error); }
    p.setBrush(AppTheme::colors().surface);
    pen.setColor(AppTheme::errorColor());
    series->setColor(kRevenue);
    QString sheet = QStringLiteral("QLabel { font-size: 12px; }");
    sheet += QStringLiteral("QLabel { padding: 4px; }");
}
void drawFadedText(QPainter& painter, const QRectF& box, const QColor& color);
QColor tint(QColor c, double opacity);
explicit Swatch(const QString& text, ColorRole tint = ColorRole::none, QWidget* parent = nullptr);
QLabel* label(const QString& text, QColor AppThemeColors::*role);
auto* badge = new ui::Badge(status, customerStatusRole(status));
table->addRow({ui::badgeCell(t.type, _typeRole(t.type))});
p->setPen(AppTheme::colors().textMuted);
CPP
set +e
out=$("$root/scripts/check-theme-colours" "$dir/page.cpp" 2>/dev/null)
status=$?
set -e
fail() {
    echo "check-theme-colours: $1" >&2
    printf '%s\n' "$out" >&2
    exit 1
}
[ "$status" -eq 1 ] || fail "status $status, expected 1"
# line:words of the reason the line must be named with.
while read -r line words; do
    printf '%s\n' "$out" | grep -q "^[^:]*:$line: .*$words" || fail "line $line not named as \"$words\""
done <<'EXPECTED'
2 computed here
3 colour of its own
4 colour of its own
5 computed here
7 computed here
9 built in a variable
10 built in a variable
11 removeButton by setColor
12 spinner by setColor
13 shadow by setColor
14 palette by setColor
15 palette by setBrush
16 palette handed
17 icon given a colour
18 setForeground
19 setBackground
20 ForegroundRole answered
21 ForegroundRole answered
22 font color
23 rich text with a colour
24 rich text with a colour
26 Swatch built with a colour
27 setter setFillColor
28 made by legend
29 handed to ui::Badge
30 handed to cell by setTint
31 handed to ui::badgeCell
EXPECTED
got=$(printf '%s\n' "$out" | grep -c .)
[ "$got" -eq 27 ] || fail "$got findings, expected 27 (line 8, a sheet of sizes only, passes)"
"$root/scripts/check-theme-colours" "$dir/clean.cpp" || { echo "check-theme-colours: role-based code was named" >&2; exit 1; }
echo "check-theme-colours: as expected"
