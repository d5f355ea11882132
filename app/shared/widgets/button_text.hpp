#pragma once

// Buttons, menu entries and tabs read "&" as the marker of a keyboard
// shortcut: "Update & Restart" would show as "Update _Restart". Texts meant
// literally go through `literalText` before they reach such a widget.

#include <QString>

/// `text` with every "&" doubled, so it is shown as written.
inline QString literalText(QString text) {
    text.replace(QLatin1Char('&'), QLatin1String("&&"));
    return text;
}
