#pragma once

// The settings section of the shell: a side panel of the sections (a
// drop-down below 760 px) and the card of the chosen one. Each section's
// content loads and saves its own data; the page only chooses the section,
// tells the shell, and keeps the danger zone from users who do not own the
// business.

#include "app/shared/shell/section_page.hpp"

#include <QList>

class QComboBox;
class QPushButton;
class QScrollArea;
class QStackedLayout;

namespace settings_ui {

/// The base of every section's content: the page's context, kept current.
class SectionContent : public QWidget {
    Q_OBJECT
public:
    explicit SectionContent(PageContext context, QWidget* parent = nullptr)
        : QWidget(parent), m_context(std::move(context)) {}
    const PageContext& context() const { return m_context; }
    void setContext(PageContext context) {
        const PageContext previous = std::exchange(m_context, std::move(context));
        contextChanged(previous);
    }

protected:
    virtual void contextChanged(const PageContext& previous) { Q_UNUSED(previous); }

private:
    PageContext m_context;
};

struct SectionInfo {
    SettingsSection section;
    QString title;
    /// Empty for the sections shown without a header.
    QString subtitle;
    char16_t glyph;
};
const QList<SectionInfo>& sectionTable();
const SectionInfo& infoOf(SettingsSection section);
/// Builds the content of a section.
SectionContent* buildContent(SettingsSection section, const PageContext& context);

class SettingsPage : public SectionPage {
    Q_OBJECT
public:
    explicit SettingsPage(PageContext context, QWidget* parent = nullptr);

    SettingsSection section() const { return m_section; }
    /// The sections offered: all seven for the owner, else all but the danger zone.
    QList<SettingsSection> sections() const;
    void selectSection(SettingsSection section);
    SectionContent* content() const { return m_content; }
    bool sidePanelShown() const;
    QComboBox* selector() const { return m_selector; }

protected:
    void contextChanged(const PageContext& previous) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showSection();
    void rebuildNavigation();
    void buildEntries(const QList<SettingsSection>& offered);
    void markCurrentEntry();
    void placeLayout();

    SettingsSection m_section;
    QWidget* m_side = nullptr;
    /// The side panel's entries, one for each section offered, in order.
    QList<SettingsSection> m_offered;
    QList<QPushButton*> m_entries;
    QWidget* m_selectorBox = nullptr;
    QComboBox* m_selector = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_cardHolder = nullptr;
    SectionContent* m_content = nullptr;
};

} // namespace settings_ui

/// Registers the settings page with the shell's page registry.
void registerSettingsPage();
