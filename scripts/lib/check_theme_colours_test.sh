#!/usr/bin/env bash
# scripts/check-theme-colours names every road by which a colour is handed to
# a widget or kept past a change of theme (widgets that take a colour, colours
# handed to them, to effects, helpers, members, pixmaps, views and items, and
# colours written as text included, pictures painted once with a theme
# colour through a painter of their own, and style sheets read from files),
# once each line, and leaves alone sheets that name only sizes, widgets,
# icons and rich text coloured by role, transparent pictures, and painting
# code, which reads each colour from its role when it paints.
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
void later(QWidget* card, QTextEdit& notes, QComboBox* combo, QStandardItem* item, QGraphicsView* view) {
    sidebarShadow->setColor(AppTheme::colors().border);
    offsetEffect->setColor(QColor(0, 0, 0, 60));
    auto* fmt = new QGraphicsColorizeEffect(card);
    fmt->setColor(roleColor(ColorRole::accent));
    card->setProperty("palette", palette);
    card->setProperty("styleSheet", QVariant(cardSheet(colors.border.name())));
    m_fill = AppTheme::colors().surface;
    applyCardSheet(card, AppTheme::colors().border);
    QLinearGradient wash(0, 0, 0, 1);
    wash.setColorAt(0, AppTheme::colors().surface);
    view->setBackgroundBrush(wash);
    auto sheet = QStringLiteral("QLabel { color: ") + colors.textMuted.name() + QStringLiteral("; }");
    notes.setTextColor(AppTheme::colors().textMuted);
    QPixmap swatch(16, 16);
    swatch.fill(AppTheme::colors().surface);
    QPainter painter(&swatch);
    AppFonts::icon(AppIcons::info, 16, ColorRole::muted).paint(&painter, swatch.rect());
    badge->setPixmap(AppFonts::icon(AppIcons::info, 16, ColorRole::muted).pixmap(16, 16));
    h->setText(QStringLiteral("<span style='background-color:#FEE2E2'>Overdue</span>"));
    g->setText(QStringLiteral("<span style='color:{danger}; background-color:%1'>x</span>").arg(wash));
    item->setData(roleColor(ColorRole::danger), Qt::ForegroundRole);
    combo->setItemData(0, m_tint, Qt::BackgroundRole);
    axis->setLabelsColor(colours.textMuted);
}
Chip::Chip(QWidget* parent) : QWidget(parent), m_ink(roleColor(ColorRole::text)) {}
void Chip::paintEvent(QPaintEvent*) { QPainter p(this); p.setBrush(m_fill); p.setPen(m_ink); }
QString cardSheet(ColorRole role) { return QStringLiteral("QFrame { border-color: ") + roleColor(role).name() + "; }"; }
QVariant Rows::data(const QModelIndex& index, int role) const {
    if (role == Qt::ForegroundRole) { return m_rows[index.row()].colour; }
    return {};
}
void placed(QLabel* l) {
    axis->setLabelsColor(roleColor(ColorRole::muted));
    applyInk(l, roleColor(ColorRole::muted));
}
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
void Chip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    m_fill = roleColor(m_role);
    painter.fillRect(rect(), m_fill);
    QLinearGradient fade(0, 0, 1, 0);
    fade.setColorAt(0, roleColor(ColorRole::surface));
    painter.setBrush(fade);
    QPixmap glyph(16, 16);
    glyph.fill(roleColor(ColorRole::surface));
    AppFonts::icon(AppIcons::info, 16, ColorRole::muted).paint(&painter, rect());
    QStyleOption option;
    option.palette.setColor(QPalette::Text, roleColor(ColorRole::text));
    m_icon.paint(&painter, rect());
}
void Rows::drawRow(QPainter* painter, const QModelIndex& index) const {
    painter->setPen(index.data(Qt::ForegroundRole).value<QColor>());
}
QVariant Rows::data(const QModelIndex& index, int role) const {
    if (role == Qt::ForegroundRole) { return roleColor(m_rows[index.row()].role); }
    if (role == Qt::BackgroundRole) { return {}; }
    return QVariant();
}
void build(QWidget* card, QLabel* l) {
    auto* shadow = new QGraphicsDropShadowEffect(card);
    m_role = ColorRole::surface;
    m_revenueSet->setColor(kRevenue);
    offset.setX(4);
    QPixmap blank(16, 16);
    blank.fill(Qt::transparent);
    setRoleText(l, QStringLiteral("<span style='background-color:{dangerWash12}; color:{danger}'>Overdue</span>"));
    auto title = QStringLiteral("Sales: ") + business.name();
    card->setProperty("styleSheet", QStringLiteral("border-radius: 6px;"));
    card->setProperty("tone", QStringLiteral("tillInput"));
    applyRole(card, ColorRole::border);
    chart->setBackgroundBrush(Qt::NoBrush);
    model->setData(index, QVariant(), Qt::ForegroundRole);
    const QString target = m_link.name() + business.name();
    l->setText(c.text);
    l->setToolTip(c.error);
    const auto paint = [this](QPainter& painter) { painter.fillRect(rect(), roleColor(ColorRole::card)); };
}
QSize Rows::rowSize(const QModelIndex& index) const {
    const bool tinted = index.data(Qt::BackgroundRole).isValid();
    return tinted ? QSize(10, 10) : QSize();
}
CPP
# Pictures painted once through a painter of their own, outside painting.
cat >"$dir/pictures.cpp" <<'CPP'
QIcon dotIcon() {
    QPixmap dot(12, 12);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setBrush(roleColor(ColorRole::muted));
    painter.drawEllipse(dot.rect());
    return QIcon(dot);
}
void Badge::build() {
    QImage mark(16, 16, QImage::Format_ARGB32);
    mark.fill(Qt::transparent);
    QPainter p;
    p.begin(&mark);
    const QColor ink = AppTheme::colors().textPrimary;
    QPen outline(ink, 1.5);
    p.setPen(outline);
    p.drawRect(mark.rect());
    AppFonts::paintIcon(p, mark.rect(), AppIcons::info, 12, AppTheme::errorColor());
    p.end();
    m_mark->setPixmap(QPixmap::fromImage(mark));
}
void Row::build() {
    QPixmap swatch(10, 10);
    swatch.fill(Qt::transparent);
    QPainter painter(&swatch);
    painter.fillRect(swatch.rect(), palette().color(QPalette::Text));
    m_button->setIcon(QIcon(swatch));
}
CPP
# A pixmap left transparent, one painted in fixed colours, painting
# that reads its role each time, and a delegate's paint pass.
cat >"$dir/pictures_clean.cpp" <<'CPP'
QIcon blankIcon() {
    QPixmap blank(16, 16);
    blank.fill(Qt::transparent);
    return QIcon(blank);
}
QIcon googleIcon() {
    QPixmap pixmap(36, 36);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(QPen(QColor(0x42, 0x85, 0xF4), 2));
    paintGoogleG(painter, QRectF(0, 0, 18, 18));
    return QIcon(pixmap);
}
void Dot::paintEvent(QPaintEvent*) {
    QPixmap buffer(size());
    buffer.fill(Qt::transparent);
    QPainter inner(&buffer);
    inner.setBrush(roleColor(ColorRole::muted));
    inner.drawEllipse(buffer.rect());
    inner.end();
    QPainter painter(this);
    painter.drawPixmap(0, 0, buffer);
}
void StatusDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QImage chip(option.rect.size(), QImage::Format_ARGB32);
    chip.fill(Qt::transparent);
    QPainter p(&chip);
    p.setBrush(roleColor(ColorRole::successWash12));
    p.drawRoundedRect(chip.rect(), 4, 4);
    painter->drawImage(option.rect.topLeft(), chip);
    painter->setPen(roleColor(ColorRole::text));
}
QPixmap GlyphEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) {
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter painter(&pm);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return pm;
}
CPP
# Style sheets read from files: a .qss, and a file a .qrc names.
mkdir -p "$dir/sheets/styles"
cat >"$dir/sheets/badge.qss" <<'QSS'
/* The overdue badge. */
QLabel#badge { border-radius: 6px; padding: 2px 8px; }
QLabel#badge[state="overdue"] { background: #BA1A1A; color: white; }
QLabel#quiet { border: 1px solid rgba(0, 0, 0, 0.1); }
QLabel#plain { background: transparent; border: none; font-size: 12px; }
QSS
cat >"$dir/sheets/styles/panel.sheet" <<'QSS'
QFrame#panel { border-radius: 4px; }
QFrame#panel { background-color: palette(window); }
QSS
cat >"$dir/sheets/resources.qrc" <<'QRC'
<RCC>
  <qresource prefix="/styles">
    <file>styles/panel.sheet</file>
  </qresource>
</RCC>
QRC
cat >"$dir/sheets/sizes.qss" <<'QSS'
/* color: #FFFFFF is written in a comment only. */
QLabel#caption { font-size: 11px; padding: 2px; border: none; }
QSS
set +e
pictures=$("$root/scripts/check-theme-colours" "$dir/pictures.cpp" 2>/dev/null)
sheets=$("$root/scripts/check-theme-colours" "$dir/sheets" 2>/dev/null)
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
    # Read from a here-string: through a pipe, grep -q ends at its first match
    # and printf may then fail on the closed pipe, failing the line.
    grep -q "^[^:]*:$line: .*$words" <<<"$out" || fail "line $line not named as \"$words\""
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
33 sidebarShadow by setColor
34 offsetEffect by setColor
36 fmt by setColor
37 palette given by setProperty
38 style sheet given by setProperty
39 kept in m_fill
40 handed to applyCardSheet
42 gradient of theme colours
43 by setBackgroundBrush
44 built in a variable
45 by setTextColor
47 pixmap filled
49 icon painted once
50 icon painted once
51 rich text with a colour
52 rich text with a colour
53 ForegroundRole answered
54 BackgroundRole answered
55 handed to axis by setLabelsColor
57 kept in m_ink
59 colour written as text
61 ForegroundRole answered
65 handed to axis by setLabelsColor
66 handed to applyInk
EXPECTED
got=$(printf '%s\n' "$out" | grep -c .)
[ "$got" -eq 51 ] || fail "$got findings, expected 51 (line 8, a sheet of sizes only, passes)"
"$root/scripts/check-theme-colours" "$dir/clean.cpp" || { echo "check-theme-colours: role-based code was named" >&2; exit 1; }
out=$pictures
while read -r line words; do
    grep -q "^[^:]*:$line: .*$words" <<<"$out" || fail "line $line of the pictures not named as \"$words\""
done <<'EXPECTED'
5 painted once with a theme colour (painter: setBrush)
16 painted once with a theme colour (p: setPen)
18 painted once with a theme colour (p: AppFonts::paintIcon)
26 painted once with a theme colour (painter: fillRect)
EXPECTED
got=$(printf '%s\n' "$out" | grep -c .)
[ "$got" -eq 4 ] || fail "$got findings in the pictures, expected 4"
"$root/scripts/check-theme-colours" "$dir/pictures_clean.cpp" || { echo "check-theme-colours: a clean picture was named" >&2; exit 1; }
out=$sheets
while read -r file line words; do
    grep -q "^[^:]*$file:$line: .*$words" <<<"$out" || fail "$file:$line not named as \"$words\""
done <<'EXPECTED'
badge.qss 3 style sheet file with a colour of its own: "background: #BA1A1A
badge.qss 4 style sheet file with a colour of its own: "border: 1px solid rgba(
styles/panel.sheet 2 style sheet file with a colour of its own: "background-color: palette(window)
EXPECTED
got=$(printf '%s\n' "$out" | grep -c .)
[ "$got" -eq 3 ] || fail "$got findings in the sheets, expected 3 (sizes.qss and the sizes-only rules pass)"
echo "check-theme-colours: as expected"
