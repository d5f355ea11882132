#pragma once

// The two pages that put the document form to work: `NewDocumentPage`
// creates a quotation or invoice, `EditDocumentPage` loads one and updates
// it. The documents page shows them in place of its list.

#include "app/documents/api/documents_models.hpp"
#include "app/shared/shell/section_page.hpp"
#include "app/shared/utils/write_identity.hpp"

#include <QCoro/QCoroTask>

class QStackedLayout;

namespace ui {
class CenteredMessage;
}

namespace documents_ui {

class DocumentForm;

/// The text of a failed save: a documents failure with a status reads
/// "message (status)", any other failure its own text.
QString saveFailureText(const std::exception& failure);

/// What both pages share: the save steps and the form's place.
class DocumentFormPage : public SectionPage {
    Q_OBJECT
public:
    DocumentForm* form() const { return m_form; }
    bool saving() const { return m_saving; }
    /// Saves a draft as the form's submit does; completes when it ended.
    QCoro::Task<void> save(DocumentDraft draft);

signals:
    void saveFinished();

protected:
    using SectionPage::SectionPage;
    void setForm(DocumentForm* form, QWidget* host);
    virtual QCoro::Task<DocumentRecord> send(DocumentDraft draft) = 0;
    virtual QString savedText() const = 0;

private:
    DocumentForm* m_form = nullptr;
    ui::WriteIdentity m_identity;
    bool m_saving = false;
};

class NewDocumentPage : public DocumentFormPage {
    Q_OBJECT
public:
    explicit NewDocumentPage(PageContext context, QWidget* parent = nullptr);

protected:
    void contextChanged(const PageContext& previous) override;
    QCoro::Task<DocumentRecord> send(DocumentDraft draft) override;
    QString savedText() const override { return QStringLiteral("Document created."); }
};

/// Loads its document (`recordId` of the context) and shows the form filled
/// with it; only the newest load counts.
class EditDocumentPage : public DocumentFormPage {
    Q_OBJECT
public:
    explicit EditDocumentPage(PageContext context, QWidget* parent = nullptr);

    ui::CenteredMessage* message() const { return m_message; }
    const std::optional<DocumentRecord>& document() const { return m_document; }

signals:
    void loaded();

protected:
    void load() override;
    void contextChanged(const PageContext& previous) override;
    QCoro::Task<DocumentRecord> send(DocumentDraft draft) override;
    QString savedText() const override { return QStringLiteral("Document updated."); }

private:
    QCoro::Task<void> loadDocument();

    std::optional<DocumentRecord> m_document;
    QStackedLayout* m_stack;
    ui::CenteredMessage* m_message;
    bool m_started = false;
};

} // namespace documents_ui
