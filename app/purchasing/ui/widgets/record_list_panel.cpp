/*
 * Shows one page of a list whose records stay with the owner. A filter or search change sets page
 * 1 and emits filtersChanged; the owner then filters its records and calls refresh with the new
 * count, which rebuilds the body through the builders. Turning a page or crossing the width limit
 * rebuilds from the stored count without asking the owner.
 */
#include "app/purchasing/ui/widgets/record_list_panel.hpp"

#include "app/shared/utils/list_state.hpp"
#include "app/shared/widgets/export_menu.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/list_frame.hpp"
#include "app/shared/widgets/page_icons.hpp"
#include "app/shared/widgets/page_parts.hpp"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

RecordListPanel::RecordListPanel(Config config, QWidget* parent)
    : QWidget(parent), m_config(std::move(config)), m_first(m_config.firstAll), m_second(m_config.secondAll) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_frame = new ui::ListFrame(m_config.noun, this);
    outer->addWidget(m_frame);

    // Only the "all" choice is known at this point; the owner adds the others through
    // setFirstChoices once it has them.
    m_firstCombo = new ui::FilterDropdown({m_config.firstAll}, m_first);
    m_secondCombo = new ui::FilterDropdown(m_config.secondChoices, m_second);
    connect(m_firstCombo, &ui::FilterDropdown::chosen, this, &RecordListPanel::chooseFirst);
    connect(m_secondCombo, &ui::FilterDropdown::chosen, this, &RecordListPanel::chooseSecond);
    m_searchField = new QLineEdit;
    ui::_inputDecoration(m_searchField, m_config.searchHint, {.contentPadding = std::nullopt, .suffixIcon = PageIcons::search});
    m_searchField->setFixedHeight(36);
    // textEdited fires for the user's typing but not for setText, so filling the field from code
    // does not start a search.
    connect(m_searchField, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_search = text;
        m_page = 1;
        emit filtersChanged();
    });
    m_export = new ui::ExportButton;
    connect(m_export, &ui::ExportButton::excelRequested, this, &RecordListPanel::exportExcelRequested);
    connect(m_export, &ui::ExportButton::pdfRequested, this, &RecordListPanel::exportPdfRequested);
    m_add = ui::addButton();
    connect(m_add, &QPushButton::clicked, this, &RecordListPanel::addRequested);
    m_frame->setToolbar({m_firstCombo, m_secondCombo}, m_searchField, m_export, m_add, 170);

    m_table = new ui::FlexTable(m_config.columns);
    m_frame->setTable(m_table);
    m_footer = m_frame->footer();
    connect(m_footer, &ui::TableFooter::previousPage, this, [this] { goToPage(m_page - 1); });
    connect(m_footer, &ui::TableFooter::nextPage, this, [this] { goToPage(m_page + 1); });
    connect(m_frame, &ui::ListFrame::layoutChanged, this, &RecordListPanel::rebuildBody);
    // m_loading is still true and no builders are set, so this first build shows the progress
    // indicator.
    rebuildBody();
}

void RecordListPanel::setBuilders(CellsBuilder cells, EntryBuilder entry) {
    // The builders are kept and run again on later page and layout changes, so whatever they read
    // must stay alive and match the count last given to refresh.
    m_cells = std::move(cells);
    m_entry = std::move(entry);
}

void RecordListPanel::setCards(QList<SummaryCardData> cards) {
    m_frame->cards()->setCards(std::move(cards));
}

void RecordListPanel::setFirstChoices(const QStringList& choices) {
    m_firstCombo->setChoices(choices, m_first);
}

void RecordListPanel::setLoading(bool loading) {
    // Only stored, like the error below; the screen changes at the next refresh, so set both
    // before calling it.
    m_loading = loading;
}

void RecordListPanel::setError(std::optional<QString> error) {
    m_error = std::move(error);
}

void RecordListPanel::refresh(int filteredCount) {
    m_count = filteredCount;
    // With ten rows a page, 12 matches give 2 pages, so a user on page 3 lands on page 2.
    // std::clamp needs an upper bound of at least 1, also for an empty list.
    m_pages = ui::pageCount(filteredCount);
    // Stored without a further rebuild.
    m_page = std::clamp(m_page, 1, m_pages);
    rebuildBody();
}

bool RecordListPanel::showsTable() const {
    return m_frame->wide();
}

QString RecordListPanel::bodyText() const {
    return m_showsMessage ? m_frame->message()->text() : QString();
}

void RecordListPanel::chooseFirst(const QString& value) {
    // An empty value stands for the "all" choice, so the stored filter is never empty unless the
    // configured text is.
    m_first = value.isEmpty() ? m_config.firstAll : value;
    m_firstCombo->setValue(m_first);
    m_page = 1;
    emit filtersChanged();
}

void RecordListPanel::chooseSecond(const QString& value) {
    m_second = value.isEmpty() ? m_config.secondAll : value;
    m_secondCombo->setValue(m_second);
    m_page = 1;
    emit filtersChanged();
}

void RecordListPanel::goToPage(int page) {
    // The footer's handlers pass the current page plus or minus one unchecked, so this test is
    // what stops them at both ends.
    if (page < 1 || page > m_pages || page == m_page) {
        return;
    }
    m_page = page;
    rebuildBody();
}

void RecordListPanel::rebuildBody() {
    m_rows.clear();
    // For 23 matches on page 3 at ten a page, start is 20, end is min(30, 23) = 23 and 3 rows
    // show, with indices 20 to 22.
    const int start = (m_page - 1) * ui::kPageSize;
    const int end = std::min(m_page * ui::kPageSize, m_count);
    const int shown = std::max(0, end - start);
    m_footer->setState(shown, m_count, m_page, m_pages);
    m_showsMessage = true;
    // Loading wins over an error, and an error over the rows; each early return leaves
    // m_showsMessage true.
    if (m_loading) {
        m_frame->showLoading();
        return;
    }
    if (m_error) {
        m_frame->showMessage(*m_error);
        return;
    }
    if (shown == 0 || !m_cells || !m_entry) {
        m_frame->showMessage(m_config.emptyText);
        return;
    }
    m_showsMessage = false;
    if (m_frame->wide()) {
        m_table->clearRows();
        for (int i = start; i < end; ++i) {
            const QList<QWidget*> cells = m_cells(i);
            m_table->addRow(cells);
            // The first cell stands for the whole row; value(0) gives null instead of failing when
            // the builder returns no cells.
            m_rows.append(cells.value(0));
        }
        m_frame->showTable();
    } else {
        for (int i = start; i < end; ++i) {
            m_rows.append(m_entry(i));
        }
        m_frame->showCards(m_rows);
    }
}
