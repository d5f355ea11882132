#include "app/shared/widgets/form_inputs.hpp"

#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/utils/date_formatter.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/shared/widgets/page_icons.hpp"

#include <QAbstractItemView>
#include <QAction>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCompleter>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringListModel>
#include <QTextEdit>
#include <QVBoxLayout>

namespace ui {

namespace {

QString css(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

/// Keeps one field's decoration in step with the theme.
class InputDecorator : public QObject {
public:
    InputDecorator(QWidget* field, QString label, InputDecorationOptions options)
        : QObject(field), m_field(field), m_label(std::move(label)), m_options(options) {
        connect(ThemeController::instance(), &ThemeController::themeChanged, this, [this] { apply(); });
        apply();
    }

    void apply() {
        const AppThemeData& theme = AppTheme::current();
        const AppThemeColors colors = AppTheme::current().colors;
        const QColor fill = theme.dark ? QColor(0x10, 0x10, 0x10) : QColor(Qt::white);
        const QMargins pad = m_options.contentPadding.value_or(QMargins(12, 0, 12, 0));
        const QString selector = QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit, QComboBox");
        m_field->setStyleSheet(
            QStringLiteral("%1 { background: %2; color: %3; border: 1px solid %4; border-radius: 6px;"
                           " padding: %5px %6px %7px %8px; font-size: 13px; }"
                           "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus, QComboBox:focus"
                           " { border: 1px solid #2563EB; }")
                .arg(selector, css(fill), css(colors.textPrimary), css(AppTheme::withOpacity(colors.border, 0.6)))
                .arg(pad.top())
                .arg(pad.right())
                .arg(pad.bottom())
                .arg(pad.left()));
        QPalette palette = m_field->palette();
        palette.setColor(QPalette::PlaceholderText, colors.textMuted);
        m_field->setPalette(palette);
        QFont font = m_field->font();
        font.setPixelSize(13);
        m_field->setFont(font);

        if (auto* line = qobject_cast<QLineEdit*>(m_field)) {
            line->setPlaceholderText(m_label);
            line->setMinimumHeight(40);
            if (m_suffix) {
                line->removeAction(m_suffix);
                delete m_suffix;
                m_suffix = nullptr;
            }
            if (m_options.suffixIcon) {
                m_suffix = line->addAction(AppFonts::icon(m_options.suffixIcon, 16, colors.textMuted),
                                           QLineEdit::TrailingPosition);
                m_suffix->setObjectName(QStringLiteral("suffixIcon"));
            }
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(m_field)) {
            plain->setPlaceholderText(m_label);
        } else if (auto* rich = qobject_cast<QTextEdit*>(m_field)) {
            rich->setPlaceholderText(m_label);
        } else if (auto* combo = qobject_cast<QComboBox*>(m_field)) {
            combo->setPlaceholderText(m_label);
            combo->setMinimumHeight(40);
        }
    }

    QAction* suffix() const { return m_suffix; }

private:
    QWidget* m_field;
    QString m_label;
    InputDecorationOptions m_options;
    QAction* m_suffix = nullptr;
};

} // namespace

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
    new InputDecorator(field, label, options);
}

// ThousandsSeparatorFormatter

ThousandsSeparatorFormatter* ThousandsSeparatorFormatter::attach(QLineEdit* field) {
    return new ThousandsSeparatorFormatter(field);
}

ThousandsSeparatorFormatter::ThousandsSeparatorFormatter(QLineEdit* field) : QObject(field), m_field(field) {
    connect(field, &QLineEdit::textEdited, this, &ThousandsSeparatorFormatter::reformat);
}

void ThousandsSeparatorFormatter::reformat(const QString& text) {
    const QString formatted = thousandsSeparated(text);
    if (formatted != text) {
        m_field->setText(formatted);
    }
    m_field->setCursorPosition(int(formatted.size()));
}

// SuggestionInput

SuggestionInput::SuggestionInput(const QString& label, QWidget* parent, char16_t icon)
    : QLineEdit(parent), m_model(new QStringListModel(this)), m_completer(new QCompleter(this)) {
    _inputDecoration(this, label, {.contentPadding = std::nullopt, .suffixIcon = icon ? icon : AppIcons::expandMore});
    setFixedHeight(40);
    m_completer->setModel(m_model);
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->setMaxVisibleItems(8);
    m_completer->setWidget(this);
    m_completer->popup()->setTextElideMode(Qt::ElideRight);
    connect(m_completer, qOverload<const QString&>(&QCompleter::activated), this, &SuggestionInput::choose);
    connect(this, &QLineEdit::textEdited, this, [this] { refresh(true); });
}

void SuggestionInput::setSuggestions(const QStringList& suggestions) {
    m_suggestions = suggestions;
    refresh(popupVisible());
}

QStringList SuggestionInput::offered(const QStringList& suggestions, const QString& text) {
    const QString needle = text.trimmed().toLower();
    if (needle.isEmpty()) {
        return suggestions;
    }
    QStringList out;
    for (const QString& s : suggestions) {
        if (s.toLower().contains(needle)) {
            out.append(s);
        }
    }
    return out;
}

QStringList SuggestionInput::shownSuggestions() const {
    return m_model->stringList();
}

bool SuggestionInput::popupVisible() const {
    return m_completer->popup()->isVisible();
}

void SuggestionInput::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    refresh(true);
}

void SuggestionInput::refresh(bool open) {
    const QStringList shown = offered(m_suggestions, text());
    m_model->setStringList(shown);
    if (shown.isEmpty() || !hasFocus() || !open) {
        if (shown.isEmpty()) {
            m_completer->popup()->hide();
        }
        return;
    }
    const AppThemeData& theme = AppTheme::current();
    m_completer->popup()->setStyleSheet(
        QStringLiteral("QListView { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
                       " padding: 4px 0; font-size: 13px; }"
                       "QListView::item { padding: 8px 12px; }"
                       "QListView::item:selected { background: %4; color: %2; }")
            .arg(css(theme.cardColor), css(theme.colors.textPrimary), css(AppTheme::withOpacity(theme.colors.border, 0.6)),
                 css(theme.colors.surfaceAlt)));
    m_completer->setCompletionPrefix(QString());
    m_completer->complete();
    m_completer->popup()->setCurrentIndex(m_completer->completionModel()->index(0, 0));
}

void SuggestionInput::choose(const QString& text) {
    setText(text);
    emit suggestionChosen(text);
}

// OptionGroup

OptionGroup::OptionGroup(const QStringList& options, const QString& value, QWidget* parent)
    : QWidget(parent), m_options(options), m_value(value), m_group(new QButtonGroup(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_group->setExclusive(true);
    for (const QString& option : options) {
        auto* button = new QPushButton(option, this);
        button->setCheckable(true);
        button->setChecked(option == value);
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumHeight(40);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setProperty("option", option);
        m_group->addButton(button);
        row->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, option] {
            m_value = option;
            restyle();
            emit changed(option);
        });
    }
    connect(ThemeController::instance(), &ThemeController::themeChanged, this, [this] { restyle(); });
    restyle();
}

void OptionGroup::setValue(const QString& value) {
    m_value = value;
    for (QAbstractButton* b : m_group->buttons()) {
        b->setChecked(b->property("option").toString() == value);
    }
    restyle();
}

QAbstractButton* OptionGroup::button(const QString& option) const {
    for (QAbstractButton* b : m_group->buttons()) {
        if (b->property("option").toString() == option) {
            return b;
        }
    }
    return nullptr;
}

void OptionGroup::restyle() {
    const AppThemeColors colors = AppTheme::current().colors;
    const QColor brand = AppTheme::brand();
    setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2;"
                                 " border-radius: 6px; padding: 0 12px; font-size: 13px; font-weight: 500; }"
                                 "QPushButton:checked { background: %3; color: %4; border: 1px solid %4; }")
                      .arg(css(colors.textPrimary), css(AppTheme::withOpacity(colors.border, 0.6)),
                           css(AppTheme::withOpacity(brand, 0.1)), css(brand)));
}

// FilterDropdown

FilterDropdown::FilterDropdown(const QStringList& choices, const QString& value, QWidget* parent) : QComboBox(parent) {
    setFixedHeight(36);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(8);
    view()->setTextElideMode(Qt::ElideRight);
    setChoices(choices, value);
    connect(this, &QComboBox::activated, this, [this](int index) { emit chosen(itemText(index)); });
}

void FilterDropdown::setChoices(const QStringList& choices, const QString& value) {
    const QSignalBlocker block(this);
    clear();
    QStringList all = choices;
    if (!value.isEmpty() && !all.contains(value)) {
        all.prepend(value);
    }
    addItems(all);
    setCurrentIndex(int(all.indexOf(value)));
}

void FilterDropdown::setValue(const QString& value) {
    const QSignalBlocker block(this);
    int index = findText(value);
    if (index < 0 && !value.isEmpty()) {
        insertItem(0, value);
        index = 0;
    }
    setCurrentIndex(index);
}

// DateField

DateField::DateField(const QString& label, QWidget* parent) : QLineEdit(parent) {
    _inputDecoration(this, label, {.contentPadding = std::nullopt, .suffixIcon = PageIcons::calendar});
    setReadOnly(true);
    setCursor(Qt::PointingHandCursor);
    for (QAction* action : actions()) {
        if (action->objectName() == QLatin1String("suffixIcon")) {
            connect(action, &QAction::triggered, this, &DateField::openPicker);
        }
    }
}

std::optional<QDate> DateField::date() const {
    return _parseFormDate(text());
}

void DateField::setDate(const std::optional<QDate>& date) {
    setText(date && date->isValid() ? DateFormatter::formatWithOrdinal(*date) : QString());
}

void DateField::mousePressEvent(QMouseEvent* event) {
    QLineEdit::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        openPicker();
    }
}

void DateField::openPicker() {
    auto* dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(placeholderText());
    dialog->setObjectName(QStringLiteral("datePickerDialog"));
    auto* column = new QVBoxLayout(dialog);
    auto* calendar = new QCalendarWidget(dialog);
    calendar->setGridVisible(false);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setSelectedDate(date().value_or(QDate::currentDate()));
    column->addWidget(calendar);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    column->addWidget(buttons);
    QPointer<DateField> self(this);
    auto accept = [dialog, calendar, self] {
        const QDate chosen = calendar->selectedDate();
        dialog->accept();
        if (self) {
            self->setDate(chosen);
            emit self->dateChosen(chosen);
        }
    };
    connect(buttons, &QDialogButtonBox::accepted, dialog, accept);
    connect(calendar, &QCalendarWidget::activated, dialog, accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    dialog->open();
}

} // namespace ui
