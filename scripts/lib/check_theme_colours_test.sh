#!/usr/bin/env bash
# scripts/check-theme-colours names the style sheets that carry a colour of
# their own, once each, and leaves alone those that name only sizes, and
# widgets coloured by role.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cat >"$dir/page.cpp" <<'CPP'
void build(QLabel* a, QLabel* b, QWidget* c, QPushButton* d, QLabel* e, QLabel* f, QLabel* g, QLabel* h) {
    a->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::colors().textMuted.name()));
    b->setStyleSheet(QStringLiteral("background: #111827; border-radius: 6px;"));
    c->setStyleSheet(QStringLiteral("#box { border: 1px solid rgba(220,38,38,0.35); }"));
    d->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; }")
                         .arg(cssColor(fill)));
    e->setStyleSheet(sheetFor(palette().color(QPalette::Text).name()));
    f->setStyleSheet(QStringLiteral("border-radius: 6px; padding: 2px 8px; background: transparent; border: none;"));
    setTextRole(g, ColorRole::muted);
    h->setText(QStringLiteral("<span style='color:#2563EB'>&#9679;</span> Publishable"));
}
CPP
set +e
out=$("$root/scripts/check-theme-colours" "$dir/page.cpp" 2>/dev/null)
status=$?
set -e
expected_lines="2 3 4 5 7"
got_lines=$(printf '%s\n' "$out" | sed -n 's/^[^:]*:\([0-9]*\):.*/\1/p' | tr '\n' ' ' | sed 's/ $//')
if [ "$status" -ne 1 ] || [ "$got_lines" != "$expected_lines" ]; then
    echo "check-theme-colours: status $status, lines \"$got_lines\", expected 1 and \"$expected_lines\"" >&2
    printf '%s\n' "$out" >&2
    exit 1
fi
# A file with colours by role only passes.
printf 'void f(QLabel* l) { setTextRole(l, ColorRole::text); l->setStyleSheet(QStringLiteral("font-size: 12px;")); }\n' \
    >"$dir/clean.cpp"
"$root/scripts/check-theme-colours" "$dir/clean.cpp"
echo "check-theme-colours: as expected"
