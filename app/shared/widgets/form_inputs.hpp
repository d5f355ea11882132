#pragma once

// The input controls every form shares: the one look of an input field
// (`_inputDecoration`), the thousands separator of money inputs, the field
// with suggestions, the one-of-N option control, the filter drop-down of
// list toolbars and the date field with its month calendar.
//
//     auto* name = new QLineEdit;
//     ui::_inputDecoration(name, "Customer Name");
//     auto* amount = new QLineEdit;
//     ui::_inputDecoration(amount, "Amount");
//     ui::ThousandsSeparatorFormatter::attach(amount);   // 1250000 -> 1,250,000
//     auto* source = new ui::SuggestionInput("Source");
//     source->setSuggestions({"Walk-in", "Referral"});

#include <QComboBox>
#include <QHash>
#include <QDate>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QMargins>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QBoxLayout;
class QButtonGroup;
class QStandardItemModel;
class QCompleter;
class QLabel;
class QHBoxLayout;
class QModelIndex;

namespace ui {

struct InputDecorationOptions {
    /// The inner space; 12 at the left and right and 0 above and below when none.
    std::optional<QMargins> contentPadding;
    /// An `AppIcons` glyph shown 16 px in the muted colour at the field's right end; 0 for none.
    char16_t suffixIcon = 0;
};

/// Gives an input the forms' look and keeps it in step with the theme: the
/// label as the hint inside the empty field (13 px, muted; no label above
/// it), a filled box (white, #101010 when dark), an outline of radius 6 in
/// the border colour at 60 %, #2563EB and 1 px while focused, the given
/// inner space and end icon. Single-line fields are 40 px high. Works on
/// QLineEdit (and its subclasses), QPlainTextEdit, QTextEdit and QComboBox;
/// a combo box loses the toolkit's arrow, so use FilterDropdown (which draws
/// the forms' chevron) for drop-downs.
void _inputDecoration(QWidget* field, const QString& label, InputDecorationOptions options = {});

/// Makes a one-line field show the start of each text the program puts in
/// it (a picked suggestion, a stored value) rather than its end: while the
/// person is not typing in it, such a text keeps the cursor at its start.
/// `_inputDecoration` does this for every line edit it decorates (and so for
/// `SuggestionInput`, which also shows the start of a picked entry); a field
/// with a look of its own calls it. Password fields are left as they are.
void showStartOfText(QLineEdit* field);

/// A one-line form field, 40 px high, with the forms' look and `label` as its hint.
QLineEdit* inputField(const QString& label);
/// The same for money: a numeric keyboard and the thousands separator.
QLineEdit* moneyField(const QString& label);
/// The check message under a field (11 px, error colour), hidden while empty.
QLabel* fieldError();
/// Shows `text` under a field, or hides the message when it is empty.
void setFieldError(QLabel* label, const QString& text);

/// The thousands-separator input formatter of every money input: after each
/// edit by the user the text becomes `ui::thousandsSeparated` of it with the
/// caret at the end (texts set by the program are left as set). Minus signs
/// and letters cannot be typed. Read the amount with `ui::_parseAmount`.
class ThousandsSeparatorFormatter : public QObject {
    Q_OBJECT
public:
    /// Attaches to the field (owned by it).
    static ThousandsSeparatorFormatter* attach(QLineEdit* field);

private:
    explicit ThousandsSeparatorFormatter(QLineEdit* field);
    void reformat(const QString& text);

    QLineEdit* m_field;
};

/// One suggestion: the title (what the field takes when it is chosen), an
/// optional second line, and the texts a typed query is looked for in
/// (the title alone when empty).
struct SuggestionEntry {
    QString title;
    QString subtitle;
    QStringList keys;
};

/// Draws one suggestion of a list: its title (the display text) and, when it
/// has one, its muted second line, each on one line and cut with "…" to the
/// list's width.
class SuggestionDelegate : public QStyledItemDelegate {
public:
    /// The item data of the second line.
    static constexpr int kSubtitleRole = Qt::UserRole + 1;

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

/// A single-line field, 40 px high, with a floating list of suggestions
/// (`_SuggestionInput`): the suggestions offered are `offered(all, text)`;
/// the list opens under the field while it has focus and something is
/// offered, with the first entry highlighted; Enter takes the highlighted
/// entry. `textEdited` reports each typed change and `suggestionChosen` each
/// chosen entry (the field then holds it, its start in view, with the cursor
/// at its start). Set a loaded value with setText.
/// The list floats under the field, at most 360 px wide and 220 px high, on
/// the card colour; entries with a second line show it small and muted.
class SuggestionInput : public QLineEdit {
    Q_OBJECT
public:
    explicit SuggestionInput(const QString& label, QWidget* parent = nullptr, char16_t icon = 0);

    /// Plain suggestions (title only).
    void setSuggestions(const QStringList& suggestions);
    const QStringList& suggestions() const { return m_suggestions; }
    /// Suggestions with second lines and own search keys (customers, stock items).
    void setEntries(const QList<SuggestionEntry>& entries);
    /// Indexes into the entries offered for `text`: all when the trimmed text
    /// is empty, else those one of whose keys, lower-cased, contains the
    /// trimmed, lower-cased text; in order.
    static QList<int> offeredEntries(const QList<SuggestionEntry>& entries, const QString& text);
    /// All suggestions, in order, when the trimmed text is empty; else those
    /// whose lower-cased text contains the trimmed, lower-cased text, in order.
    static QStringList offered(const QStringList& suggestions, const QString& text);
    /// What the open list shows now.
    QStringList shownSuggestions() const;
    bool popupVisible() const;
    QCompleter* completer() const { return m_completer; }

signals:
    void suggestionChosen(const QString& text);
    /// The index of the chosen entry in the list given to setEntries (or setSuggestions).
    void entryChosen(int index);

protected:
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// The open list's width (see the definition).
    int popupWidth() const;
    void refresh(bool open);
    void choose(const QModelIndex& index);

    QStringList m_suggestions;
    QList<SuggestionEntry> m_entries;
    QStandardItemModel* m_model;
    QCompleter* m_completer;
};

/// The one-of-N choice of the forms (`_SegmentedChoice`: customer type and
/// status, document type, order and payment status, employee status): an
/// optional caption in capitals (11 px, bold, muted), 8 px, then one tile per
/// option of equal widths, 8 px apart; the tile of the current value is
/// filled black with white text (white with black in the dark theme), the
/// others outlined. Below 420 px of width with more than two options the
/// tiles stand one under another. A value that is no option selects no tile.
/// A tap on a tile (also the current one) makes it the value and emits `changed`.
class SegmentedChoice : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStackBelow = 420;

    /// `labels` maps an option to the text shown (the option itself when absent).
    SegmentedChoice(const QString& caption, const QStringList& options, const QString& value = {},
                    QWidget* parent = nullptr, const QHash<QString, QString>& labels = {});
    explicit SegmentedChoice(const QStringList& options, const QString& value = {}, QWidget* parent = nullptr)
        : SegmentedChoice(QString(), options, value, parent) {}

    QString value() const { return m_value; }
    /// Chooses without emitting `changed` (loading a record).
    void setValue(const QString& value);
    QStringList options() const { return m_options; }
    /// Tile height: 40 by default (the document form uses 36).
    void setTileHeight(int height);
    /// Whether the tiles stand one under another now.
    bool stacked() const { return m_stacked; }
    /// The option's tile (tests, focus).
    QAbstractButton* button(const QString& option) const;

signals:
    void changed(const QString& option);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void restyle();
    void relayout();

    QStringList m_options;
    QString m_value;
    QList<QAbstractButton*> m_buttons;
    QBoxLayout* m_tiles;
    bool m_stacked = false;
};

/// The former name of the one-of-N control.
using OptionGroup = SegmentedChoice;

/// The drop-down of every form, setting and filter: the mouse wheel never
/// turns it. A wheel tick over it scrolls what holds it instead, so scrolling
/// a page can never change a setting or a choice; its opened list scrolls as
/// usual, and the keyboard and a click choose as in any drop-down.
class ChoiceBox : public QComboBox {
    Q_OBJECT
public:
    explicit ChoiceBox(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

/// The filter drop-down of list toolbars (`_FilterDropdown`), 36 px high,
/// showing the value and listing every choice (cut with an ellipsis).
/// Choosing an entry emits `chosen` with its value. Choices may carry a
/// label of their own (value "invoice" shown as "Invoices"); a value that
/// is not among them shows the first choice.
class FilterDropdown : public ChoiceBox {
    Q_OBJECT
public:
    FilterDropdown(const QStringList& choices, const QString& value, QWidget* parent = nullptr);

    /// Replaces the choices and shows `value` (added first when missing), without emitting.
    void setChoices(const QStringList& choices, const QString& value);
    /// Choices as (value, label) pairs; an unknown `value` shows the first. Does not emit.
    void setLabelledChoices(const QList<std::pair<QString, QString>>& choices, const QString& value);
    void setValue(const QString& value);
    /// The shown choice's value.
    QString value() const;

signals:
    void chosen(const QString& value);

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// A form's date field: holds the `formatWithOrdinal` text of its date
/// ("1st Jan, 2025"), read back with `ui::_parseFormDate`. It is read-only;
/// a click opens the month calendar (1 Jan 2000 to 1 Jan 2100, 320 x 360)
/// in a dialog, which closes as soon as a day is clicked (`dateChosen`) or,
/// closed any other way, emits `pickCancelled` and changes nothing.
class DateField : public QLineEdit {
    Q_OBJECT
public:
    explicit DateField(const QString& label, QWidget* parent = nullptr);

    /// The date the text reads as, or none.
    std::optional<QDate> date() const;
    void setDate(const std::optional<QDate>& date);
    /// Opens the calendar at the field's date (else today); a chosen day
    /// replaces the text and emits `dateChosen`.
    void openPicker();

    /// The open picker dialog, if any (tests).
    QDialog* picker() const { return m_picker; }

signals:
    void dateChosen(const QDate& date);
    void pickCancelled();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPointer<QDialog> m_picker;
};

} // namespace ui
