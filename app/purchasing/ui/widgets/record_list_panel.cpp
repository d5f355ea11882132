#include "app/purchasing/ui/widgets/record_list_panel.hpp"

#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/utils/list_state.hpp"
#include "app/shared/widgets/export_menu.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/page_icons.hpp"
#include "app/shared/widgets/page_layout.hpp"
#include "app/shared/widgets/page_parts.hpp"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

RecordListPanel::RecordListPanel(Config config, QWidget* parent)
    : QWidget(parent), m_config(std::move(config)), m_first(m_config.firstAll), m_second(m_config.secondAll) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(24);
    m_cards = new SummaryCards({}, this);
    outer->addWidget(m_cards);

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("recordListPanel"));
    panel->setStyleSheet(QStringLiteral("QFrame#recordListPanel { border: 1px solid %1; border-radius: 8px; }")
                             .arg(AppTheme::withOpacity(AppTheme::colors().border, 0.6).name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    outer->addWidget(panel);

    auto* toolbarBox = new QWidget(panel);
    m_toolbar = new QGridLayout(toolbarBox);
    m_toolbar->setContentsMargins(16, 16, 16, 16);
    m_toolbar->setHorizontalSpacing(12);
    m_toolbar->setVerticalSpacing(12);
    column->addWidget(toolbarBox);

    m_firstCombo = new ui::FilterDropdown({m_config.firstAll}, m_first, toolbarBox);
    m_secondCombo = new ui::FilterDropdown(m_config.secondChoices, m_second, toolbarBox);
    connect(m_firstCombo, &ui::FilterDropdown::chosen, this, &RecordListPanel::chooseFirst);
    connect(m_secondCombo, &ui::FilterDropdown::chosen, this, &RecordListPanel::chooseSecond);

    m_searchField = new QLineEdit(toolbarBox);
    ui::_inputDecoration(m_searchField, m_config.searchHint, {.contentPadding = std::nullopt, .suffixIcon = PageIcons::search});
    m_searchField->setFixedHeight(36);
    connect(m_searchField, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_search = text;
        m_page = 1;
        emit filtersChanged();
    });

    m_export = new ui::ExportButton(toolbarBox);
    connect(m_export, &ui::ExportButton::excelRequested, this, &RecordListPanel::exportExcelRequested);
    connect(m_export, &ui::ExportButton::pdfRequested, this, &RecordListPanel::exportPdfRequested);
    m_add = new QPushButton(QStringLiteral("Add"), toolbarBox);
    m_add->setObjectName(QStringLiteral("addButton"));
    m_add->setFixedHeight(36);
    m_add->setCursor(Qt::PointingHandCursor);
    const bool dark = AppTheme::isDark();
    m_add->setIcon(AppFonts::icon(PageIcons::add, 16, dark ? Qt::black : Qt::white));
    m_add->setStyleSheet(QStringLiteral("QPushButton#addButton { background: %1; color: %2; border: none;"
                                        " border-radius: 6px; padding: 0 16px; font-size: 13px; font-weight: 600; }")
                             .arg(dark ? QStringLiteral("white") : QStringLiteral("black"),
                                  dark ? QStringLiteral("black") : QStringLiteral("white")));
    connect(m_add, &QPushButton::clicked, this, &RecordListPanel::addRequested);

    column->addWidget(ui::sectionDivider());
    auto* body = new QWidget(panel);
    m_bodyLayout = new QVBoxLayout(body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(0);
    m_message = new ui::CenteredMessage(body);
    m_message->setMinimumHeight(180);
    m_bodyLayout->addWidget(m_message);
    column->addWidget(body);
    column->addWidget(ui::sectionDivider());

    m_footer = new ui::TableFooter(m_config.noun, panel);
    connect(m_footer, &ui::TableFooter::previousPage, this, [this] { goToPage(m_page - 1); });
    connect(m_footer, &ui::TableFooter::nextPage, this, [this] { goToPage(m_page + 1); });
    column->addWidget(m_footer);

    arrangeToolbar();
    rebuildBody();
}

void RecordListPanel::setBuilders(CellsBuilder cells, EntryBuilder entry) {
    m_cells = std::move(cells);
    m_entry = std::move(entry);
}

void RecordListPanel::setCards(QList<SummaryCardData> cards) {
    m_cards->setCards(std::move(cards));
}

void RecordListPanel::setFirstChoices(const QStringList& choices) {
    m_firstCombo->setChoices(choices, m_first);
}

void RecordListPanel::setLoading(bool loading) {
    m_loading = loading;
}

void RecordListPanel::setError(std::optional<QString> error) {
    m_error = std::move(error);
}

void RecordListPanel::refresh(int filteredCount) {
    m_count = filteredCount;
    m_pages = ui::pageCount(filteredCount);
    // Stored without a further rebuild.
    m_page = std::clamp(m_page, 1, m_pages);
    rebuildBody();
}

bool RecordListPanel::showsTable() const {
    return ui::windowWidth(this) >= 800;
}

QString RecordListPanel::bodyText() const {
    return m_message->isVisibleTo(this) ? m_message->text() : QString();
}

void RecordListPanel::chooseFirst(const QString& value) {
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
    if (page < 1 || page > m_pages || page == m_page) {
        return;
    }
    m_page = page;
    rebuildBody();
}

void RecordListPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (window() != m_watchedWindow) {
        if (m_watchedWindow != nullptr) {
            m_watchedWindow->removeEventFilter(this);
        }
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
    arrangeToolbar();
    if (showsTable() != m_wide) {
        rebuildBody();
    }
}

void RecordListPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrangeToolbar();
    if (showsTable() != m_wide) {
        rebuildBody();
    }
}

bool RecordListPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_watchedWindow && event->type() == QEvent::Resize) {
        arrangeToolbar();
        if (showsTable() != m_wide) {
            rebuildBody();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RecordListPanel::arrangeToolbar() {
    const bool wide = showsTable();
    if (m_arranged && wide == m_toolbarWide) {
        return;
    }
    m_arranged = true;
    m_toolbarWide = wide;
    for (QWidget* w : std::initializer_list<QWidget*>{m_firstCombo, m_secondCombo, m_searchField, m_export, m_add}) {
        m_toolbar->removeWidget(w);
    }
    for (int c = 0; c < 5; ++c) {
        m_toolbar->setColumnStretch(c, 0);
    }
    if (wide) {
        m_toolbar->addWidget(m_firstCombo, 0, 0);
        m_toolbar->addWidget(m_secondCombo, 0, 1);
        m_toolbar->addWidget(m_searchField, 0, 2);
        m_toolbar->addWidget(m_export, 0, 3);
        m_toolbar->addWidget(m_add, 0, 4);
        m_toolbar->setColumnStretch(2, 1);
        m_firstCombo->setMinimumWidth(170);
        m_secondCombo->setMinimumWidth(150);
    } else {
        m_toolbar->addWidget(m_firstCombo, 0, 0);
        m_toolbar->addWidget(m_secondCombo, 0, 1);
        m_toolbar->addWidget(m_searchField, 1, 0, 1, 2);
        m_toolbar->addWidget(m_export, 2, 0);
        m_toolbar->addWidget(m_add, 2, 1);
        m_toolbar->setColumnStretch(0, 1);
        m_toolbar->setColumnStretch(1, 1);
        m_firstCombo->setMinimumWidth(0);
        m_secondCombo->setMinimumWidth(0);
    }
}

void RecordListPanel::rebuildBody() {
    m_wide = showsTable();
    m_rows.clear();
    if (m_rowsBox != nullptr) {
        m_rowsBox->hide();
        m_rowsBox->deleteLater();
        m_rowsBox = nullptr;
    }
    const int start = (m_page - 1) * ui::kPageSize;
    const int end = std::min(m_page * ui::kPageSize, m_count);
    const int shown = std::max(0, end - start);
    m_footer->setState(shown, m_count, m_page, m_pages);
    if (m_loading) {
        m_message->showLoading();
        m_message->show();
        return;
    }
    if (m_error) {
        m_message->showText(*m_error);
        m_message->show();
        return;
    }
    if (shown == 0 || !m_cells || !m_entry) {
        m_message->showText(m_config.emptyText);
        m_message->show();
        return;
    }
    m_message->hide();
    if (m_wide) {
        auto* table = new ui::FlexTable(m_config.columns);
        for (int i = start; i < end; ++i) {
            const QList<QWidget*> cells = m_cells(i);
            table->addRow(cells);
            m_rows.append(cells.value(0));
        }
        m_rowsBox = table;
    } else {
        m_rowsBox = new QWidget;
        auto* list = new QVBoxLayout(m_rowsBox);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(0);
        for (int i = start; i < end; ++i) {
            if (i > start) {
                list->addWidget(ui::cardListDivider());
            }
            QWidget* entry = m_entry(i);
            m_rows.append(entry);
            list->addWidget(entry);
        }
    }
    m_bodyLayout->addWidget(m_rowsBox);
}
