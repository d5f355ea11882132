/*
 * Declares the value that carries one template, the page section that keeps the loaded list, and
 * the form that edits a single entry. The form holds a pointer to its section and hands the
 * finished template back to it, so loading, saving and deleting are all section coroutines. Each
 * of the three signals lets a listener wait for the end of work that outlasts the call that began
 * it.
 */
#pragma once

// The till templates: the built-in "Standard POS Sale" beside the business's
// custom templates, the visibility the till offers ("all", "standard",
// "custom"), and the builder form that creates and edits custom templates.

#include "app/settings/api/settings_models.hpp"
#include "app/settings/ui/settings_page.hpp"
#include "app/settings/ui/settings_rules.hpp"
#include "app/settings/ui/settings_widgets.hpp"

#include <QCoro/QCoroTask>

#include <optional>

class QComboBox;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

namespace settings_ui {

// A default-constructed value is an active custom template with an empty id and no fields; only
// the name and rows are left to fill in.
struct PosTemplate {
    QString id;
    QString name;
    QString iconKey = QStringLiteral("layoutTemplate");
    QList<TemplateFieldRow> fields;
    QString status = QStringLiteral("Active");
    bool standard = false;

    static PosTemplate fromRecord(const POSTemplateRecord& record);
    POSTemplateDraft toDraft() const;
    /// The built-in "Standard POS Sale".
    static PosTemplate builtIn();
};

class TemplateBuilderForm;

class PosTemplatesSection : public SectionContent {
    Q_OBJECT
public:
    explicit PosTemplatesSection(PageContext context, QWidget* parent = nullptr);

    QCoro::Task<void> loadTemplates();
    QCoro::Task<void> setFilter(TemplateFilter filter);
    // The draft is taken by value because a coroutine can outlive its caller's object; a reference
    // could dangle after the first suspension.
    QCoro::Task<void> saveTemplate(PosTemplate draft);
    QCoro::Task<void> updateTemplate(PosTemplate draft);
    /// Throws on failure, for the delete dialog.
    QCoro::Task<void> deleteTemplate(PosTemplate target);
    QList<PosTemplate> visibleTemplates() const;
    // An empty optional opens the form for a new template, a filled one for editing that template.
    void openBuilder(std::optional<PosTemplate> editing);
    void closeBuilder();

    TemplateFilter filter() const { return m_filter; }
    const QList<PosTemplate>& customTemplates() const { return m_custom; }
    bool loading() const { return m_loading; }
    bool saving() const { return m_saving; }
    const std::optional<QString>& loadError() const { return m_loadError; }
    // Starts out null, so callers must check it before use.
    TemplateBuilderForm* builder() const { return m_builder; }

signals:
    void loadFinished();
    void filterSaved();
    void saveFinished();

private:
    void refresh();
    QWidget* buildList();

    TemplateFilter m_filter = TemplateFilter::all;
    QList<PosTemplate> m_custom;
    // Starts true, so a section that has not loaded yet reads as loading and not as an empty list.
    bool m_loading = true;
    bool m_saving = false;
    std::optional<QString> m_loadError;
    RetryIdentity m_filterIdentity;
    RetryIdentity m_saveIdentity;

    QVBoxLayout* m_root = nullptr;
    QWidget* m_view = nullptr;
    TemplateBuilderForm* m_builder = nullptr;
};

/// The form of a new or edited template.
class TemplateBuilderForm : public QWidget {
    Q_OBJECT
public:
    TemplateBuilderForm(std::optional<PosTemplate> editing, PosTemplatesSection* section);

    QLineEdit* nameEdit() const { return m_name; }
    QComboBox* statusBox() const { return m_status; }
    int rowCount() const { return m_rows.size(); }
    QLineEdit* labelEdit(int row) const;
    QComboBox* typeBox(int row) const;
    QPushButton* removeButton(int row) const;
    QPushButton* saveButton() const { return m_save; }
    void addField();
    void removeField(int row);
    /// Checks the form and hands the template to the section.
    void save();
    void setSaving(bool saving);

private:
    void appendRow(const TemplateFieldRow& row);
    void rebuildRows();

    std::optional<PosTemplate> m_editing;
    // A plain pointer that is not cleared when the section is destroyed, so the form must not
    // outlive it.
    PosTemplatesSection* m_section;
    QLineEdit* m_name = nullptr;
    QComboBox* m_status = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    // The widgets of one field row. The pointers do not own them, and the row numbers taken by the
    // accessors count along m_rows.
    struct Row {
        QWidget* box;
        QLineEdit* label;
        QComboBox* type;
        QPushButton* remove;
    };
    QList<Row> m_rows;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace settings_ui
