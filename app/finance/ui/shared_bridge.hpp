#pragma once

// TEMPORARY: stands in for the shared page helpers until they land in
// app/shared; replaced by them on merge.

#include <QDateTime>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>

#include <optional>

namespace bridge {

QString fmt(double x);
QString ordinalDateText(const std::optional<QDateTime>& date);
QString emptyDash(const QString& text);
double readMoney(const QString& text);
std::optional<int> monthNumber(const QString& word);
int horizontalPadding(const QWidget* context);
int sectionPadding(const QWidget* context);
void applyThousandsSeparator(QLineEdit* field);

/// The pages' window of rows: pages between 1 and 9999, the page held inside.
struct PageWindow {
    int page = 1;
    int pages = 1;
    int from = 0;
    int to = 0;
};
PageWindow pageWindow(int count, int page, int perPage = 10);

class SuggestionField : public QLineEdit {
    Q_OBJECT
public:
    SuggestionField(const QString& hint, QStringList suggestions, QWidget* parent = nullptr);
    static QStringList filterSuggestions(const QStringList& suggestions, const QString& typed);
};

class ExportButton : public QPushButton {
    Q_OBJECT
public:
    explicit ExportButton(QWidget* parent = nullptr);
signals:
    void exportChosen(const QString& value);
};

/// The scrolling frame of the details and form pages: a card at most 760 px
/// wide, centred at the top.
class PageFrame : public QScrollArea {
    Q_OBJECT
public:
    explicit PageFrame(QWidget* card, QWidget* parent = nullptr);
};

} // namespace bridge
