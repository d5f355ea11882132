#pragma once

// What every month calendar of the app (a QCalendarWidget, wherever it is
// made) does beyond the toolkit's own: its year editor answers a year out of
// the calendar's range with the nearest year in it, and its days tell
// assistive tools which of them it will not take. The theme controller sets
// up each calendar as it is first polished, so no page calls this itself.

class QCalendarWidget;

/// Makes `calendar`'s year editor take every year typed, whatever the range:
/// once the year is given (Enter, or a click away from the editor), a year
/// before the first the calendar offers turns it to that first year, one
/// after the last to the last, and the month bar shows that year. A calendar
/// set up twice is set up once.
void setUpCalendar(QCalendarWidget* calendar);

/// Puts in place, once for the app, the accessible view of every calendar's
/// days: each day (and heading) the view shows with its text, place,
/// selection and focus, and a day out of the calendar's range reported as
/// not enabled. Called before any calendar is made.
void installCalendarAccessibility();
