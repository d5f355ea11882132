/*
 * A modal dialog in which serials are picked by clicking rows or by scanning into the search
 * field. The query and the selection are its state; each handler changes them and then calls
 * refresh, which rebuilds the list, the counts and the Add button from them. Filtering only
 * changes which rows are shown, so a serial stays selected while the query hides it. pick opens
 * the dialog, waits for it to finish and returns the sorted selection, or none if it was not
 * accepted.
 */
#include "app/pos/ui/pages/sale/serial_dialog.hpp"

#include "app/pos/ui/pages/sale/till_icons.hpp"
#include "app/pos/ui/pages/sale/till_rules.hpp"
#include "app/pos/ui/pages/sale/till_style.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/widgets/icon_button.hpp"
#include "app/shared/widgets/table_cells.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>

namespace till {

// Builds the widgets and ends with refresh, which touches the list, both counts, the clear action
// and the Add button, so all of them must exist by then.
SerialSelectionDialog::SerialSelectionDialog(const QString& title, QStringList serials, QWidget* parent)
    : QDialog(parent), m_serials(std::move(serials)) {
    setWindowTitle(title);
    setModal(true);
    const int windowWidth = parent != nullptr ? parent->window()->width() : 1280;
    const bool narrow = windowWidth < 600;
    // A 500 wide window gives a 468 wide dialog, leaving 16 on each side; from 600 on it stays at
    // 440. Without a parent 1280 is assumed, which counts as wide.
    setFixedWidth(narrow ? windowWidth - 32 : 440);
    setMaximumHeight(560);
    setObjectName(QStringLiteral("serialDialog"));
    setTone(this, QStringLiteral("tillDialog"));

    auto* layout = new QVBoxLayout(this);
    const int pad = narrow ? 20 : 24;
    layout->setContentsMargins(pad, pad, pad, pad);
    layout->setSpacing(12);

    auto* titleRow = new QHBoxLayout();
    auto* titleLabel = new QLabel(this);
    style::label(titleLabel, QStringLiteral("text"), 17, 700);
    // Cut anew once the dialog is laid out and its title's font is set.
    ui::setElidedText(titleLabel, title);
    titleRow->addWidget(titleLabel, 1);
    auto* close = new IconButton(icons::close, 20, this);
    close->setToolTip(QStringLiteral("Close"));
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    titleRow->addWidget(close);
    layout->addLayout(titleRow);

    layout->addWidget(new QLabel(QStringLiteral("SELECT SERIALS"), this));
    // The label was just added, so it is the layout's last item.
    style::label(layout->itemAt(layout->count() - 1)->widget(), QStringLiteral("muted"), 11, 600);

    auto* searchRow = new QHBoxLayout();
    m_search = new QLineEdit(this);
    m_search->setFixedHeight(40);
    m_search->setPlaceholderText(QStringLiteral("Search or scan serial..."));
    style::input(m_search);
    m_search->addAction(AppFonts::icon(icons::search, 18, ColorRole::muted), QLineEdit::LeadingPosition);
    m_clear = m_search->addAction(AppFonts::icon(icons::close, 16, ColorRole::muted), QLineEdit::TrailingPosition);
    m_clear->setToolTip(QStringLiteral("Clear search"));
    connect(m_clear, &QAction::triggered, this, [this] {
        m_search->clear();
        m_query.clear();
        refresh();
    });
    // textEdited fires for the user's typing but not for clear(), so code that empties the field
    // must also empty m_query and call refresh.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_query = text;
        refresh();
    });
    connect(m_search, &QLineEdit::returnPressed, this, [this] { handleSerialSubmitted(m_search->text()); });
    searchRow->addWidget(m_search, 1);
    auto* scan = new QPushButton(this);
    scan->setFixedSize(40, 40);
    scan->setIcon(AppFonts::icon(icons::scan, 20, ColorRole::text));
    scan->setToolTip(QStringLiteral("Focus scan search"));
    style::button(scan, false);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter in the search
    // field would then press one as well as submit the serial. Cancel and Add switch it off for
    // the same reason.
    scan->setAutoDefault(false);
    connect(scan, &QPushButton::clicked, this, &SerialSelectionDialog::focusSerialScanner);
    searchRow->addWidget(scan);
    layout->addLayout(searchRow);

    auto* countRow = new QHBoxLayout();
    m_shown = new QLabel(this);
    style::label(m_shown, QStringLiteral("muted"), 12);
    m_selectedCount = new QLabel(this);
    style::label(m_selectedCount, QStringLiteral("text"), 12, 700);
    countRow->addWidget(m_shown);
    countRow->addStretch();
    countRow->addWidget(m_selectedCount);
    layout->addLayout(countRow);

    m_list = new QListWidget(this);
    setTone(m_list, QStringLiteral("tillSerials"));
    m_list->setStyleSheet(QStringLiteral("QListWidget{background:transparent;border:none;}"
                                         "QListWidget::item{padding:8px 4px;}"
                                         "QListWidget::indicator{width:16px;height:16px;border-radius:4px;}"));
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // Clicking a row leaves the keyboard focus where it was, so typing or scanning into the search
    // field can go on.
    m_list->setFocusPolicy(Qt::NoFocus);
    // The serial is copied out of the item first, because toggleSerial ends in refresh, which
    // deletes every item.
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        toggleSerial(item->data(Qt::UserRole).toString());
    });
    layout->addWidget(m_list, 1);
    m_none = new QLabel(QStringLiteral("No serials match your search."), this);
    m_none->setAlignment(Qt::AlignCenter);
    style::label(m_none, QStringLiteral("muted"), 13);
    // The list and this label have the same stretch, and refresh shows just one of them, so the
    // one in sight fills the space.
    layout->addWidget(m_none, 1);

    auto* buttons = new QHBoxLayout();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    style::button(cancel, false);
    cancel->setMinimumHeight(40);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_add = new QPushButton(this);
    style::button(m_add, true);
    m_add->setMinimumHeight(40);
    m_add->setAutoDefault(false);
    connect(m_add, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(cancel, 1);
    buttons->addWidget(m_add, 1);
    layout->addLayout(buttons);
    refresh();
}

QStringList SerialSelectionDialog::filteredSerials() const {
    return filterTexts(m_serials, m_query);
}

// Serials are appended in the order of the clicks; chosenSerials sorts them when they are read.
void SerialSelectionDialog::toggleSerial(const QString& serial) {
    if (m_selected.contains(serial)) {
        m_selected.removeAll(serial);
    } else {
        m_selected.append(serial);
    }
    refresh();
}

void SerialSelectionDialog::focusSerialScanner() {
    m_search->setFocus();
    // With the old text selected, the next scan replaces it instead of being added to its end.
    m_search->selectAll();
}

// Handles Enter in the search field. Without a match nothing changes and the text stays for
// correction. A match is only ever added, so scanning the same serial twice keeps it selected,
// where a second click would remove it.
void SerialSelectionDialog::handleSerialSubmitted(const QString& text) {
    const std::optional<QString> match = serialScanMatch(m_serials, m_query, text);
    if (!match) {
        return;
    }
    if (!m_selected.contains(*match)) {
        m_selected.append(*match);
    }
    m_search->clear();
    m_query.clear();
    // The field is now empty and focused, ready for the next scan.
    m_search->setFocus();
    refresh();
}

QStringList SerialSelectionDialog::chosenSerials() const {
    return sortedSerials(m_selected);
}

// Rebuilds everything shown from m_serials, m_query and m_selected. The check marks are only a
// picture of m_selected, so a mark changed in the list itself is overwritten here.
void SerialSelectionDialog::refresh() {
    const QStringList shown = filteredSerials();
    m_list->clear();
    for (const QString& serial : shown) {
        auto* item = new QListWidgetItem(serial, m_list);
        item->setData(Qt::UserRole, serial);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(m_selected.contains(serial) ? Qt::Checked : Qt::Unchecked);
    }
    m_list->setVisible(!shown.isEmpty());
    m_none->setVisible(shown.isEmpty());
    m_clear->setVisible(!m_query.isEmpty());
    m_shown->setText(QString::number(shown.size()) + QStringLiteral(" shown"));
    // Counts hidden selections too: with three serials selected and a query that matches two
    // others, the row reads "2 shown" and "3 selected", and the button "Add 3".
    m_selectedCount->setText(QString::number(m_selected.size()) + QStringLiteral(" selected"));
    // Add needs at least one serial, so pressing it cannot accept an empty choice.
    m_add->setEnabled(!m_selected.isEmpty());
    m_add->setText(m_selected.isEmpty() ? QStringLiteral("Add Serials")
                                        : QStringLiteral("Add ") + QString::number(m_selected.size()));
}

QCoro::Task<std::optional<QStringList>> SerialSelectionDialog::pick(QWidget* parent, QString title,
                                                                    QStringList serials) {
    // The pointer turns null if the dialog is deleted, for instance along with its parent, while
    // the coroutine is suspended.
    QPointer dialog = new SerialSelectionDialog(title, std::move(serials), parent);
    // The choice is taken when the dialog finishes, before anything can delete it.
    auto chosen = std::make_shared<std::optional<QStringList>>();
    // Connected before the dialog opens and before the wait below, so the choice is stored by the
    // time the coroutine resumes. The shared holder outlives the dialog and stays empty on a
    // reject.
    connect(dialog.data(), &QDialog::finished, dialog.data(), [chosen, d = dialog.data()](int result) {
        if (result == QDialog::Accepted) {
            *chosen = d->chosenSerials();
        }
    });
    // open() returns at once, so the event loop keeps running while the coroutine waits.
    dialog->open();
    co_await qCoro(dialog.data(), &QDialog::finished);
    if (dialog) {
        dialog->deleteLater();
    }
    co_return *chosen;
}

} // namespace till
