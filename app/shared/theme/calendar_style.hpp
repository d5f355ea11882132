#pragma once

// Every month calendar of the app (a QCalendarWidget, wherever it is made,
// a date edit's popup included) in the theme's roles: the month bar and the
// chosen day in the main text colour with the card colour on them, the days
// and their headings in the text roles, on the card ground. The colours come
// from the application style sheet, so a change of theme restyles every
// calendar in place.

#include "app/shared/theme/app_theme.hpp"

#include <QString>

class QCalendarWidget;

/// The application sheet's rules for calendars in `theme`.
QString calendarRules(const AppThemeData& theme);

/// Takes away what a calendar holds in colours of its own once, when it is
/// first polished: the weekend days' fixed red (they then paint in the text
/// role like every day) and the month arrows' pictures (glyphs in the month
/// bar's text role take their place).
void styleCalendar(QCalendarWidget* calendar);
