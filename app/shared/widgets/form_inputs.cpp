/*
 * Builds the inputs that forms and filter bars share: decorated text fields, a money field, a
 * field with a suggestion list, choice tiles, drop-downs and a date field. Their look comes from
 * _inputDecoration, which attaches a helper object that the field owns. Handlers listen to signals
 * that Qt sends for the user's actions only (textEdited, clicked, activated), so values set by the
 * program do not set them off again. SuggestionInput filters its entries into a model, shows that
 * through a completer's popup and gets the pick back in choose.
 */
#include "app/shared/widgets/form_inputs.hpp"

#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/css_color.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/utils/date_formatter.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/shared/widgets/page_icons.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QAction>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCompleter>
#include <QDialog>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QLabel>
#include <QPainter>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace ui {

namespace {

/// Gives one field the forms' decoration; its colours come by role, so a
/// change of theme needs nothing from it.
class InputDecorator : public QObject {
public:
    InputDecorator(QWidget* field, QString label, InputDecorationOptions options)
        : QObject(field), m_field(field), m_label(std::move(label)), m_options(options) {
        setUp();
        apply();
    }

    /// What does not depend on the theme, set once: the owner may change it
    /// afterwards (a fixed height, another hint) and a theme change keeps that.
    void setUp() {
        QFont font = m_field->font();
        font.setPixelSize(13);
        m_field->setFont(font);
        if (auto* line = qobject_cast<QLineEdit*>(m_field)) {
            line->setPlaceholderText(m_label);
            line->setMinimumHeight(40);
            // Attaches the keeper that shows the start of a long text; decorating the field again
            // does not add a second one.
            showStartOfText(line);
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(m_field)) {
            plain->setPlaceholderText(m_label);
        } else if (auto* rich = qobject_cast<QTextEdit*>(m_field)) {
            rich->setPlaceholderText(m_label);
        } else if (auto* combo = qobject_cast<QComboBox*>(m_field)) {
            combo->setPlaceholderText(m_label);
            combo->setMinimumHeight(40);
        }
    }

    /// The look: sizes here, colours by role.
    void apply() {
        const QMargins pad = m_options.contentPadding.value_or(QMargins(12, 0, 12, 0));
        const QString selector = QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit, QComboBox");
        // Its colours come by role (the field's ground, text and borders).
        setStyleRole(m_field, StyleRole::formField);
        // A style sheet lists padding as top, right, bottom, left, while QMargins takes left, top,
        // right, bottom. QMargins(10, 0, 4, 0) thus becomes 0px 4px 0px 10px.
        m_field->setStyleSheet(
            QStringLiteral("%1 { border-radius: 6px; padding: %2px %3px %4px %5px; font-size: 13px; }")
                .arg(selector)
                .arg(pad.top())
                .arg(pad.right())
                .arg(pad.bottom())
                .arg(pad.left()));

        if (auto* line = qobject_cast<QLineEdit*>(m_field)) {
            // Makes apply repeatable: the icon of an earlier run goes first, or the field would
            // show two.
            if (m_suffix) {
                line->removeAction(m_suffix);
                delete m_suffix;
                m_suffix = nullptr;
            }
            // A glyph of 0 means no icon, and m_suffix then stays null.
            if (m_options.suffixIcon) {
                m_suffix = line->addAction(AppFonts::icon(m_options.suffixIcon, 16, ColorRole::muted),
                                           QLineEdit::TrailingPosition);
                // DateField finds its calendar icon by this name, so the two must change together.
                m_suffix->setObjectName(QStringLiteral("suffixIcon"));
            }
        } else if (qobject_cast<QComboBox*>(m_field) != nullptr) {
            // The toolkit's own drop-down button is hidden; FilterDropdown
            // paints the forms' chevron in its place.
            m_field->setStyleSheet(m_field->styleSheet() +
                                   QStringLiteral("QComboBox { padding-right: 28px; }"
                                                  "QComboBox::drop-down { width: 0px; border: none; }"
                                                  "QComboBox::down-arrow { image: none; width: 0px; height: 0px; }"));
        }
    }

    QAction* suffix() const { return m_suffix; }

private:
    QWidget* m_field;
    QString m_label;
    InputDecorationOptions m_options;
    QAction* m_suffix = nullptr;
};

/// Puts the cursor of a field at the start of a text the program gave it
/// when the text is longer than the field shows (a text that fits looks the
/// same either way, and keeps the cursor after it).
class StartOfTextKeeper : public QObject {
public:
    explicit StartOfTextKeeper(QLineEdit* field) : QObject(field), m_field(field) {
        connect(field, &QLineEdit::textChanged, this, &StartOfTextKeeper::settle);
        // Setting an equal text emits no textChanged but still moves the cursor to the end; this
        // signal catches that case.
        connect(field, &QLineEdit::cursorPositionChanged, this, &StartOfTextKeeper::settle);
        // A text that fitted may no longer fit after a resize or a change of font, so both lead to
        // settle again.
        field->installEventFilter(this);
    }

    void settle() {
        // A text set by the program leaves the field unmodified (with the
        // cursor at its end, even when the text is the same as before). The
        // field the person is in keeps its cursor where typing put it.
        if (m_field->hasFocus() || m_field->isModified() || m_field->echoMode() != QLineEdit::Normal ||
            m_field->cursorPosition() == 0 || m_field->hasSelectedText() || fits()) {
            return;
        }
        // This emits cursorPositionChanged and so enters settle a second time, where the test for
        // position 0 ends the round.
        m_field->setCursorPosition(0);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_field && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange)) {
            settle();
        }
        // Never consumes the event; the field needs its own resize and font handling.
        return false;
    }

private:
    /// Whether the whole text shows in the room the field gives it: inside
    /// its frame and padding (its style sheet's included), its text margins
    /// and its icons.
    bool fits() const {
        // Rebuilds the option that a line edit hands to its style, so the style can answer with
        // the rectangle left for text, style sheet padding taken off.
        QStyleOptionFrame option;
        option.initFrom(m_field);
        option.rect = m_field->rect();
        option.lineWidth = m_field->hasFrame() ? m_field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, m_field) : 0;
        option.midLineWidth = 0;
        option.state |= QStyle::State_Sunken;
        QRect room = m_field->style()->subElementRect(QStyle::SE_LineEditContents, &option, m_field);
        room = room.marginsRemoved(m_field->textMargins());
        const int icon = m_field->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, m_field);
        int icons = 0;
        for (const QAction* action : m_field->actions()) {
            // Counts each visible action as one small icon plus 10 px around it: with 16 px icons,
            // a field with one icon loses 26 px.
            icons += action->isVisible() ? icon + 10 : 0;
        }
        // The 4 px are slack for the cursor and the inner margin. A text of 200 px beside one 16
        // px icon needs 200 + 26 + 4 = 230 px of room.
        return m_field->fontMetrics().horizontalAdvance(m_field->text()) + icons + 4 <= room.width();
    }

    QLineEdit* m_field;
};

} // namespace

void showStartOfText(QLineEdit* field) {
    if (field == nullptr) {
        return;
    }
    for (QObject* child : field->children()) {
        // The keeper class has no Q_OBJECT macro, so qobject_cast cannot be used to find it.
        if (dynamic_cast<StartOfTextKeeper*>(child) != nullptr) {
            return;
        }
    }
    (new StartOfTextKeeper(field))->settle();
}

void _inputDecoration(QWidget* field, const QString& label, InputDecorationOptions options) {
    if (!field) {
        return;
    }
    // A second call replaces the first decoration.
    for (QObject* child : field->children()) {
        if (auto* old = dynamic_cast<InputDecorator*>(child)) {
            if (auto* line = qobject_cast<QLineEdit*>(field); line && old->suffix()) {
                line->removeAction(old->suffix());
            }
            delete old;
        }
    }
    // Not a leak: the decorator makes itself a child of the field and is deleted with it.
    new InputDecorator(field, label, options);
}

// The field comes without a parent; the layout or widget it is put into takes it over.
QLineEdit* inputField(const QString& label) {
    auto* edit = new QLineEdit;
    _inputDecoration(edit, label);
    edit->setFixedHeight(40);
    return edit;
}

QLineEdit* moneyField(const QString& label) {
    QLineEdit* edit = inputField(label);
    // Only a hint to on-screen keyboards. It does not keep other characters out of the field.
    edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    ThousandsSeparatorFormatter::attach(edit);
    return edit;
}

QLabel* fieldError() {
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("fieldError"));
    label->setFont(AppTheme::font(11));
    setTextRole(label, ColorRole::error);
    // Starts hidden, so it takes no room in the form until setFieldError gives it a text.
    label->hide();
    return label;
}

void setFieldError(QLabel* label, const QString& text) {
    label->setText(text);
    // An empty text clears the error and closes the gap it took in the layout.
    label->setVisible(!text.isEmpty());
}

// ThousandsSeparatorFormatter

ThousandsSeparatorFormatter* ThousandsSeparatorFormatter::attach(QLineEdit* field) {
    // The field is the formatter's parent, so the caller may ignore the returned pointer.
    return new ThousandsSeparatorFormatter(field);
}

ThousandsSeparatorFormatter::ThousandsSeparatorFormatter(QLineEdit* field) : QObject(field), m_field(field) {
    // Uses textEdited because the setText in reformat would fire textChanged and call back into
    // it. A value set by the program is therefore not formatted here and has to arrive with its
    // separators.
    connect(field, &QLineEdit::textEdited, this, &ThousandsSeparatorFormatter::reformat);
}

void ThousandsSeparatorFormatter::reformat(const QString& text) {
    const QString formatted = thousandsSeparated(text);
    if (formatted != text) {
        m_field->setText(formatted);
    }
    // The cursor goes to the end after each edit, whether or not the text was rewritten.
    m_field->setCursorPosition(int(formatted.size()));
}

// SuggestionInput

namespace {

// The display role is where QStandardItem keeps its text, so the item's constructor fills it.
constexpr int kTitleRole = Qt::DisplayRole;
constexpr int kSubtitleRole = SuggestionDelegate::kSubtitleRole;
// Holds an entry's position in m_entries. Rows are filtered, so row 0 may stand for entry 5 and
// the row number cannot identify the entry.
constexpr int kIndexRole = Qt::UserRole + 2;

} // namespace

void SuggestionDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const AppThemeData& theme = AppTheme::current();
    // The view uses one painter for all rows; without save and restore, the font and pen set here
    // would carry over to the next row.
    painter->save();
    if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
        painter->fillRect(option.rect, theme.colors.surfaceAlt);
    }
    const QString title = index.data(kTitleRole).toString();
    const QString subtitle = index.data(kSubtitleRole).toString();
    // These insets have to agree with the 8 + 8 in sizeHint and the 24 px in popupWidth, or rows
    // get clipped.
    const QRect box = option.rect.adjusted(12, 8, -12, -8);
    // The title is bold only when a subtitle follows, a rule popupWidth repeats when it measures.
    const QFont titleFont = AppTheme::font(13, subtitle.isEmpty() ? QFont::Normal : QFont::DemiBold);
    painter->setFont(titleFont);
    painter->setPen(theme.colors.textPrimary);
    const QFontMetrics tm(titleFont);
    painter->drawText(QRect(box.left(), box.top(), box.width(), tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      tm.elidedText(title, Qt::ElideRight, box.width()));
    if (!subtitle.isEmpty()) {
        const QFont subFont = AppTheme::font(11);
        painter->setFont(subFont);
        painter->setPen(theme.colors.textMuted);
        const QFontMetrics sm(subFont);
        // The second line starts 2 px under the title, the same 2 px that sizeHint adds.
        painter->drawText(QRect(box.left(), box.top() + tm.height() + 2, box.width(), sm.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, sm.elidedText(subtitle, Qt::ElideRight, box.width()));
    }
    painter->restore();
}

QSize SuggestionDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const QString subtitle = index.data(kSubtitleRole).toString();
    const int title = QFontMetrics(AppTheme::font(13)).height();
    const int sub = subtitle.isEmpty() ? 0 : 2 + QFontMetrics(AppTheme::font(11)).height();
    // With font heights of 16 and 14 px, say, a row is 8 + 16 + 2 + 14 + 8 = 48 px high, or 32
    // without a subtitle. The 200 is nominal, as the list's width comes from popupWidth.
    return {200, 8 + title + sub + 8};
}

SuggestionInput::SuggestionInput(const QString& label, QWidget* parent, char16_t icon)
    : QLineEdit(parent), m_model(new QStandardItemModel(this)), m_completer(new QCompleter(this)) {
    _inputDecoration(this, label, {.contentPadding = std::nullopt, .suffixIcon = icon ? icon : AppIcons::expandMore});
    setFixedHeight(40);
    m_completer->setModel(m_model);
    // The completer shows the model's rows as they are; the filtering has already been done by
    // offeredEntries when refresh fills the model.
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->setMaxVisibleItems(6);
    // Attached with setWidget and not with QLineEdit::setCompleter, so the line edit does not fill
    // in or filter by itself; refresh and choose keep control.
    m_completer->setWidget(this);
    QAbstractItemView* popup = m_completer->popup();
    popup->setItemDelegate(new SuggestionDelegate(popup));
    popup->setMaximumHeight(220);
    popup->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Sees a click outside the open list before the completer, which would
    // close the list and swallow the click.
    popup->setAttribute(Qt::WA_NoMouseReplay);
    // Of several event filters the one installed last runs first. The completer put its own on the
    // popup when popup was called above, so this line has to come after that.
    popup->installEventFilter(this);
    connect(m_completer, qOverload<const QModelIndex&>(&QCompleter::activated), this, &SuggestionInput::choose);
    connect(this, &QLineEdit::textEdited, this, [this] { refresh(true); });
}

void SuggestionInput::setSuggestions(const QStringList& suggestions) {
    QList<SuggestionEntry> entries;
    entries.reserve(suggestions.size());
    for (const QString& s : suggestions) {
        // With no keys given, offeredEntries searches the title itself.
        entries.append({s, QString(), {}});
    }
    setEntries(entries);
    m_suggestions = suggestions;
}

void SuggestionInput::setEntries(const QList<SuggestionEntry>& entries) {
    m_entries = entries;
    m_suggestions.clear();
    for (const SuggestionEntry& e : entries) {
        m_suggestions.append(e.title);
    }
    // Entries that arrive while the list is open update it in place; a closed list is not opened
    // by them.
    refresh(popupVisible());
}

// Applies the field's matching to plain strings without needing a field. The entries are built one
// for one, so an index among them is also valid in the given list.
QStringList SuggestionInput::offered(const QStringList& suggestions, const QString& text) {
    QList<SuggestionEntry> entries;
    for (const QString& s : suggestions) {
        entries.append({s, QString(), {}});
    }
    QStringList out;
    for (int i : offeredEntries(entries, text)) {
        out.append(suggestions.at(i));
    }
    return out;
}

// Gives the indexes of the matching entries in their own order. Case and surrounding blanks are
// ignored, so " AB " finds "cab", and an empty text offers everything.
QList<int> SuggestionInput::offeredEntries(const QList<SuggestionEntry>& entries, const QString& text) {
    const QString needle = text.trimmed().toLower();
    QList<int> out;
    for (int i = 0; i < entries.size(); ++i) {
        const SuggestionEntry& e = entries.at(i);
        if (needle.isEmpty()) {
            out.append(i);
            continue;
        }
        // Keys replace the title in the search: an entry titled "Blue shirt" with the single key
        // "S-7" is found by "s-7" but not by "blue".
        const QStringList keys = e.keys.isEmpty() ? QStringList{e.title} : e.keys;
        for (const QString& key : keys) {
            if (key.toLower().contains(needle)) {
                out.append(i);
                // One matching key is enough; going on would list the entry once for each key that
                // matches.
                break;
            }
        }
    }
    return out;
}

// Reads the model, which refresh fills even when the list stays closed, so a result does not mean
// the list is on screen.
QStringList SuggestionInput::shownSuggestions() const {
    QStringList out;
    for (int r = 0; r < m_model->rowCount(); ++r) {
        out.append(m_model->item(r)->text());
    }
    return out;
}

bool SuggestionInput::popupVisible() const {
    return m_completer->popup()->isVisible();
}

void SuggestionInput::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    // The focus coming back as the list closes leaves it closed.
    if (event->reason() != Qt::PopupFocusReason) {
        // Entering the field by click or Tab opens the list at once, filtered by the text already
        // there.
        refresh(true);
    }
}

bool SuggestionInput::eventFilter(QObject* watched, QEvent* event) {
    QAbstractItemView* popup = m_completer->popup();
    if (watched != popup || event->type() != QEvent::MouseButtonPress) {
        return QLineEdit::eventFilter(watched, event);
    }
    const auto* press = static_cast<QMouseEvent*>(event);
    if (popup->rect().contains(press->position().toPoint())) {
        // A press inside the list goes on to the list, which turns it into a pick.
        return false;
    }
    // A click elsewhere closes the list and lands where it was aimed: the
    // widget under it takes the focus (as a click gives it) and the press.
    const QPoint global = press->globalPosition().toPoint();
    // Hidden before the lookup below, so that widgetAt finds what lies under the list and not the
    // list.
    popup->hide();
    // Guarded, because moving the focus below runs focus handlers that may delete the target; it
    // is tested again before the press is sent.
    QPointer<QWidget> target = QApplication::widgetAt(global);
    if (!target || target == popup || popup->isAncestorOf(target) || !target->isEnabled()) {
        // Nothing usable lies there; the press has closed the list and ends here.
        return true;
    }
    // Climbs from the clicked widget to the nearest one that takes focus by click, going no
    // further than its window. A press on a label inside a focusable frame focuses the frame.
    for (QWidget* w = target; w != nullptr; w = w->isWindow() ? nullptr : w->parentWidget()) {
        if ((w->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus && w->isEnabled()) {
            w->setFocus(Qt::MouseFocusReason);
            break;
        }
    }
    if (target) {
        // The position is converted to the target's own coordinates, as the original event carries
        // those of the popup.
        QMouseEvent again(QEvent::MouseButtonPress, QPointF(target->mapFromGlobal(global)), press->globalPosition(),
                          press->button(), press->buttons(), press->modifiers());
        QApplication::sendEvent(target, &again);
    }
    // Consumed, so neither the completer nor the popup acts on the same press again.
    return true;
}

// Refills the model from the entries that match the field's text, then shows the list if asked to,
// if the field has the focus and if there are rows. The model is brought up to date in any case.
void SuggestionInput::refresh(bool open) {
    m_model->clear();
    for (int i : offeredEntries(m_entries, text())) {
        auto* item = new QStandardItem(m_entries.at(i).title);
        item->setData(m_entries.at(i).subtitle, kSubtitleRole);
        // Stores the position in m_entries, which choose later reports to receivers.
        item->setData(i, kIndexRole);
        m_model->appendRow(item);
    }
    if (m_model->rowCount() == 0 || !hasFocus() || !open) {
        if (m_model->rowCount() == 0) {
            // An empty result closes an open list. When rows exist but opening was not asked for,
            // the popup is left as it is.
            m_completer->popup()->hide();
        }
        return;
    }
    setStyleRole(m_completer->popup(), StyleRole::suggestionPopup);
    m_completer->popup()->setStyleSheet(QStringLiteral("QListView { border-radius: 6px; padding: 4px 0; }"));
    // The text has already been matched against keys, so the completer gets no prefix of its own
    // to match against titles.
    m_completer->setCompletionPrefix(QString());
    // The rectangle is in the field's coordinates; the popup takes its width and hangs below the
    // field.
    m_completer->complete(QRect(0, 0, popupWidth(), height()));
    // The first row starts out current, so Enter can pick it without an arrow key.
    m_completer->popup()->setCurrentIndex(m_completer->completionModel()->index(0, 0));
}

int SuggestionInput::popupWidth() const {
    // As wide as the field, wider where an entry needs it and the window
    // has room to the field's right: an entry is shortened only when the
    // list cannot grow.
    const QFontMetrics plain(AppTheme::font(13));
    const QFontMetrics title(AppTheme::font(13, QFont::DemiBold));
    const QFontMetrics subtitle(AppTheme::font(11));
    int widest = 0;
    for (int r = 0; r < m_model->rowCount(); ++r) {
        const QStandardItem* item = m_model->item(r);
        const QString sub = item->data(kSubtitleRole).toString();
        // Measured in the weight the delegate paints with, since a bold title needs more room.
        widest = std::max(widest, (sub.isEmpty() ? plain : title).horizontalAdvance(item->text()));
        if (!sub.isEmpty()) {
            widest = std::max(widest, subtitle.horizontalAdvance(sub));
        }
    }
    // The delegate's 12 px at each side, the list's frame, and its scroll
    // bar when it has more rows than it shows.
    QAbstractItemView* popup = m_completer->popup();
    int needed = widest + 24 + 2 * popup->frameWidth() + 2;
    if (m_model->rowCount() > m_completer->maxVisibleItems()) {
        needed += popup->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, popup);
    }
    const QWidget* top = window();
    // The room runs from the field's left edge to 8 px before the window's right edge: in a window
    // of 800 with the field at 472 it is 320.
    const int room = top->width() - mapTo(top, QPoint(0, 0)).x() - 8;
    // For a field of 250 px, a need of 328 and a room of 320 the list becomes 320 wide. It is
    // never narrower than the field, even if the room is.
    return std::max(width(), std::min(needed, room));
}

void SuggestionInput::choose(const QModelIndex& index) {
    const QString title = index.data(kTitleRole).toString();
    // Title and entry number are read before anything is emitted, since a receiver may set new
    // entries, which clears the model behind this index.
    const int entry = index.data(kIndexRole).toInt();
    QPointer<SuggestionInput> self(this);
    // This does not emit textEdited, so the pick does not open the list again.
    setText(title);
    emit suggestionChosen(title);
    // The number is the position in the list given to setEntries, which tells apart entries with
    // equal titles.
    emit entryChosen(entry);
    // Whatever the receivers put in the field, a pick shows its start: the
    // cursor at the start (the field keeps the focus, so it is put there).
    if (self && !hasSelectedText()) {
        setCursorPosition(0);
    }
}

// SegmentedChoice

SegmentedChoice::SegmentedChoice(const QString& caption, const QStringList& options, const QString& value,
                                 QWidget* parent, const QHash<QString, QString>& labels)
    : QWidget(parent), m_options(options), m_value(value) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (!caption.isEmpty()) {
        auto* title = new QLabel(caption.toUpper(), this);
        title->setObjectName(QStringLiteral("choiceCaption"));
        QFont font = AppTheme::font(11, QFont::Bold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
        title->setFont(font);
        column->addWidget(title);
    }
    m_tiles = new QBoxLayout(QBoxLayout::LeftToRight);
    m_tiles->setSpacing(8);
    column->addLayout(m_tiles);
    for (const QString& option : options) {
        // An option without a label shows itself.
        auto* button = new QPushButton(labels.value(option, option), this);
        button->setCheckable(true);
        // A value that is not among the options leaves every tile unchecked.
        button->setChecked(option == value);
        button->setCursor(Qt::PointingHandCursor);
        button->setFixedHeight(40);
        button->setMinimumWidth(40);
        // Ignoring the text's width, together with the equal stretch below, gives all tiles the
        // same width whatever their labels.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // Keeps the option itself on the button, because the visible text may be a different
        // label.
        button->setProperty("option", option);
        m_buttons.append(button);
        m_tiles->addWidget(button, 1);
        connect(button, &QPushButton::clicked, this, [this, option] {
            // A click on the tile already chosen has just unchecked it; setValue checks it again,
            // so a choice cannot be clicked away. The signal below is sent for such a click too.
            setValue(option);
            emit changed(option);
        });
    }
    restyle();
}

// Keeps one tile checked at a time without a button group. It emits nothing, so a page can load a
// value without hearing its own change.
void SegmentedChoice::setValue(const QString& value) {
    m_value = value;
    for (QAbstractButton* b : m_buttons) {
        b->setChecked(b->property("option").toString() == value);
    }
}

void SegmentedChoice::setTileHeight(int height) {
    for (QAbstractButton* b : m_buttons) {
        b->setFixedHeight(height);
    }
}

QAbstractButton* SegmentedChoice::button(const QString& option) const {
    for (QAbstractButton* b : m_buttons) {
        if (b->property("option").toString() == option) {
            return b;
        }
    }
    return nullptr;
}

void SegmentedChoice::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void SegmentedChoice::relayout() {
    // Two options stay side by side at any width; three or more stack once the widget is narrower
    // than kStackBelow.
    const bool stack = width() < kStackBelow && m_options.size() > 2;
    // Runs on each resize, so the layout is touched only when the answer changes.
    if (stack != m_stacked) {
        m_stacked = stack;
        m_tiles->setDirection(stack ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    }
}

void SegmentedChoice::restyle() {
    // The caption's and the buttons' colours come by role.
    setStyleRole(this, StyleRole::segmentedChoice);
    setStyleSheet(QStringLiteral("QPushButton { border-radius: 4px; padding: 0 8px; font-size: 12px; font-weight: 600; }"));
}

// ChoiceBox

ChoiceBox::ChoiceBox(QWidget* parent) : QComboBox(parent) {
    // A wheel tick does not take the focus either.
    setFocusPolicy(Qt::StrongFocus);
}

void ChoiceBox::wheelEvent(QWheelEvent* event) {
    // Passed on to the scroll area around, never a change of choice.
    event->ignore();
}

// FilterDropdown

FilterDropdown::FilterDropdown(const QStringList& choices, const QString& value, QWidget* parent) : ChoiceBox(parent) {
    _inputDecoration(this, QString());
    setFixedHeight(36);
    setCursor(Qt::PointingHandCursor);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // With the policy above, the width is reckoned from 8 characters and not from the longest
    // choice, which the open list shortens if needed.
    setMinimumContentsLength(8);
    view()->setTextElideMode(Qt::ElideRight);
    setChoices(choices, value);
    // Qt sends activated only for the user's picks, also when the same choice is picked again;
    // currentIndexChanged would report program changes too.
    connect(this, &QComboBox::activated, this, [this](int index) {
        const QVariant data = itemData(index);
        // Labelled choices carry their value as item data, while plain ones have none and the text
        // is the value.
        emit chosen(data.isValid() ? data.toString() : itemText(index));
    });
}

void FilterDropdown::paintEvent(QPaintEvent* event) {
    QComboBox::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Sits in the 28 px that the decoration keeps free at the right: 18 for the icon and 10 to the
    // edge. At a height of 36 it starts at y = 9.
    AppFonts::paintIcon(painter, QRectF(width() - 28, (height() - 18) / 2.0, 18, 18), AppIcons::expandMore, 18,
                        AppTheme::colors().textMuted);
}

void FilterDropdown::setLabelledChoices(const QList<std::pair<QString, QString>>& choices, const QString& value) {
    // Clearing and refilling move the current index several times; the blocker keeps those steps
    // from listeners.
    const QSignalBlocker block(this);
    clear();
    for (const auto& [choice, label] : choices) {
        addItem(label, choice);
    }
    // findData gives -1 for an unknown value, and the first choice is then selected. Unlike
    // setChoices, this does not add the unknown value.
    setCurrentIndex(std::max(0, findData(value)));
}

QString FilterDropdown::value() const {
    const QVariant data = currentData();
    return data.isValid() ? data.toString() : currentText();
}

void FilterDropdown::setChoices(const QStringList& choices, const QString& value) {
    const QSignalBlocker block(this);
    clear();
    QStringList all = choices;
    if (!value.isEmpty() && !all.contains(value)) {
        // A value missing from the choices is put first and not lost: choices A and B with value C
        // give C, A, B with C selected.
        all.prepend(value);
    }
    addItems(all);
    // An empty value that is not a choice gives -1, which leaves the box without a selection.
    setCurrentIndex(int(all.indexOf(value)));
}

void FilterDropdown::setValue(const QString& value) {
    const QSignalBlocker block(this);
    // Data is searched before text, so in a labelled list a value finds its item even though the
    // label reads differently.
    if (const int byData = findData(value); byData >= 0) {
        setCurrentIndex(byData);
        return;
    }
    int index = findText(value);
    if (index < 0 && !value.isEmpty()) {
        // The added item has no data, so value falls back to its text and returns the same string.
        insertItem(0, value);
        index = 0;
    }
    setCurrentIndex(index);
}

// DateField

DateField::DateField(const QString& label, QWidget* parent) : QLineEdit(parent) {
    _inputDecoration(this, label, {.contentPadding = QMargins(10, 0, 4, 0), .suffixIcon = PageIcons::calendar});
    // The user cannot type here, which leaves the picker as the way to enter a date.
    setReadOnly(true);
    setCursor(Qt::PointingHandCursor);
    for (QAction* action : actions()) {
        if (action->objectName() == QLatin1String("suffixIcon")) {
            // The icon is a button of its own inside the field, so a press on it does not reach
            // mousePressEvent and needs this connection.
            connect(action, &QAction::triggered, this, &DateField::openPicker);
        }
    }
}

std::optional<QDate> DateField::date() const {
    // The text is the only place the date is kept, so _parseFormDate has to be able to read what
    // setDate writes.
    return _parseFormDate(text());
}

void DateField::setDate(const std::optional<QDate>& date) {
    // No date and an invalid date both empty the field, which brings the label back as its hint.
    setText(date && date->isValid() ? DateFormatter::formatWithOrdinal(*date) : QString());
    // The start of the date stays in view in a narrow field.
    setCursorPosition(0);
}

void DateField::mousePressEvent(QMouseEvent* event) {
    QLineEdit::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        openPicker();
    }
}

void DateField::openPicker() {
    // While a picker is open, a further press on the field or its icon does not put a second one
    // on top.
    if (m_picker) {
        return;
    }
    auto* dialog = new QDialog(this);
    m_picker = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The placeholder is the label that the decoration set, so the dialog is titled like the
    // field.
    dialog->setWindowTitle(placeholderText());
    dialog->setObjectName(QStringLiteral("datePickerDialog"));
    setStyleRole(dialog, StyleRole::calendarPopup);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(8, 8, 8, 8);
    auto* calendar = new QCalendarWidget(dialog);
    calendar->setObjectName(QStringLiteral("datePickerCalendar"));
    calendar->setFixedSize(320, 360);
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setMinimumDate(QDate(2000, 1, 1));
    calendar->setMaximumDate(QDate(2100, 1, 1));
    calendar->setSelectedDate(date().value_or(QDate::currentDate()));
    column->addWidget(calendar);
    // Shared by the two handlers below, which run after this function has returned.
    auto chosen = std::make_shared<bool>(false);
    QPointer<DateField> self(this);
    auto accept = [dialog, chosen, self](const QDate& day) {
        *chosen = true;
        // Emits finished at once, so the flag has to be set by now or the handler below would
        // report a cancelled pick.
        dialog->accept();
        // Receivers of finished have run by this point and may have deleted the field.
        if (self) {
            self->setDate(day);
            emit self->dateChosen(day);
        }
    };
    connect(calendar, &QCalendarWidget::clicked, dialog, accept);
    // A single click already takes the day; activated adds the Enter key.
    connect(calendar, &QCalendarWidget::activated, dialog, accept);
    connect(dialog, &QDialog::finished, this, [chosen, self] {
        // Reached by Escape or by closing the window: the field keeps its date and only the
        // cancellation is announced.
        if (!*chosen && self) {
            emit self->pickCancelled();
        }
    });
    // Returns at once while the dialog stays open over its window, which is why the result comes
    // by signals.
    dialog->open();
}

} // namespace ui
