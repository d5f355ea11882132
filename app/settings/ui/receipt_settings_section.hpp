/*
 * Declares the settings section that holds one business's receipt options and the state of its
 * load, saves and test print. Callers start work through the coroutines, wait for the matching
 * finished signal and then read the results through the getters. The getters for widgets give
 * access to controls the section keeps.
 */
#pragma once

// The receipt settings: the receipt design, printing after checkout, the
// receipt printer and paper width, a test print and a preview of the receipt
// drawn from the business's own profile. Every change is saved at once.

#include "app/settings/api/settings_models.hpp"
#include "app/settings/ui/settings_page.hpp"
#include "app/settings/ui/settings_widgets.hpp"

#include <QCoro/QCoroTask>

#include <optional>


namespace settings_ui {

class PrinterSelector;

class ReceiptSettingsSection : public SectionContent {
    Q_OBJECT
public:
    explicit ReceiptSettingsSection(PageContext context, QWidget* parent = nullptr);

    QCoro::Task<void> loadSettings();
    // Pass std::nullopt for what should stay as stored; an empty name and address remove the
    // printer. The call is ignored during another print save, or without a record or session.
    QCoro::Task<void> updatePrintSettings(std::optional<bool> autoPrint, std::optional<int> paperWidth,
                                          std::optional<QString> printerName, std::optional<QString> printerUrl);
    QCoro::Task<void> setDefault(QString templateId);
    QCoro::Task<void> testPrint();

    bool loading() const { return m_loading; }
    const std::optional<QString>& error() const { return m_error; }
    // Empty until a first load succeeds, and replaced by the back end's answer after a successful
    // save.
    const std::optional<BusinessSettingsRecord>& settings() const { return m_settings; }
    QString selectedTemplateId() const { return m_selectedTemplateId; }
    bool savingPrintSettings() const { return m_savingPrint; }
    bool testPrinting() const { return m_testPrinting; }
    int effectiveWidth() const;
    PrinterSelector* selector() const { return m_selector; }
    BoxToggle* autoPrintToggle() const { return m_autoPrint; }
    QList<QPushButton*> widthOptions() const { return m_widths; }
    QPushButton* testPrintButton() const { return m_test; }
    QPushButton* makeDefaultButton() const { return m_makeDefault; }
    /// The texts of the receipt preview.
    QWidget* preview() const { return m_preview; }

signals:
    // Emitted after the widgets are refreshed, on success and failure alike, so check error() or
    // the record.
    void loadFinished();
    void saveFinished();
    void testPrintFinished();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildContent();
    void refresh();
    void rebuildPreview();

    bool m_loading = true;
    std::optional<QString> m_error;
    std::optional<BusinessSettingsRecord> m_settings;
    QString m_selectedTemplateId = QStringLiteral("branded");
    // Holds a value only while a template save runs, and so doubles as its busy flag.
    std::optional<QString> m_savingTemplateId;
    bool m_savingPrint = false;
    bool m_testPrinting = false;
    // One identity for each kind of save, handed to sendUpdate(). They are separate because both
    // saves may be under way at once.
    RetryIdentity m_printIdentity;
    RetryIdentity m_templateIdentity;

    SectionStates* m_states = nullptr;
    QWidget* m_templateCard = nullptr;
    QWidget* m_previewHolder = nullptr;
    // Belongs to the holder inside the scroll area and is replaced whenever the content is
    // refreshed, so do not keep it.
    QWidget* m_preview = nullptr;
    QLabel* m_defaultBadge = nullptr;
    QPushButton* m_makeDefault = nullptr;
    BoxToggle* m_autoPrint = nullptr;
    QWidget* m_autoSpinner = nullptr;
    PrinterSelector* m_selector = nullptr;
    QList<QPushButton*> m_widths;
    QPushButton* m_test = nullptr;
};

} // namespace settings_ui
