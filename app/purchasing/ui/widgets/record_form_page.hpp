#pragma once

// What the purchase order form and the supplier form share: the create and
// edit modes, the reading, loading and saving states under the page frame,
// the Cancel and Save buttons, and the end of a write (a toast, then back
// through the page's "saved" callback, or the error with the same request
// id kept for a retry).

#include "app/shared/shell/section_page.hpp"
#include "app/shared/utils/write_identity.hpp"

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <optional>

class QPushButton;

namespace ui {
class ActionButton;
}

namespace purchasing_ui {

class PageStates;

class RecordFormPage : public SectionPage {
    Q_OBJECT
public:
    enum class Mode { create, edit };

    Mode mode() const { return m_mode; }
    bool loading() const { return m_loading; }
    std::optional<QString> loadError() const { return m_loadError; }
    bool saving() const { return m_saving; }
    QPushButton* saveButton() const;
    QPushButton* cancelButton() const;
    /// The text shown in place of the form; empty while loading or showing it.
    QString loadErrorText() const;
    void cancel();

protected:
    /// `createTitle` / `editTitle` head the page when it is shown as a route.
    RecordFormPage(Mode mode, PageContext context, const QString& createTitle, const QString& editTitle,
                   QWidget* parent);

    void load() override;
    void contextChanged(const PageContext& previous) override;
    /// Reads the stored record into the form (edit mode).
    virtual QCoro::Task<void> loadRecord() = 0;
    /// Reads the field suggestions (create mode).
    virtual QCoro::Task<void> loadSuggestions() = 0;

    void showState();
    void setSaving(bool saving);
    /// The write sent with the buttons busy was stored: shows `done` and
    /// leaves through `onSaved`.
    void writeSucceeded(const QString& done, const std::function<void()>& onSaved);
    /// The write failed: shows the error; a retry of the unchanged form after
    /// no answer keeps the request id.
    void writeFailed(const std::exception& error);

    Mode m_mode;
    bool m_loading;
    std::optional<QString> m_loadError;
    bool m_saving = false;
    ui::WriteIdentity m_attempt;
    PageStates* m_states = nullptr;
    ui::ActionButton* m_cancel = nullptr;
    ui::ActionButton* m_save = nullptr;
};

} // namespace purchasing_ui
