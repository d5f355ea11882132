/*
 * Keeps the state of the edit page and the handles to its widgets. m_loading, m_loadError and
 * m_item decide which view is built, and the item and picture members feed the form and the next
 * update. The widget pointers reach into m_view and are renewed with it, so callers should fetch
 * them again after a load.
 */
#pragma once

// The descriptive data of one stock item: name, brand, category, low-stock
// threshold, picture and notes. Stock and prices are shown, not edited:
// they change through restocks only.

#include "app/shared/shell/section_page.hpp"
#include "app/stock/api/stock_models.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/stock/ui/widgets/stock_widgets.hpp"

#include <QCoro/QCoroTask>

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVBoxLayout;
class ProductImageInput;

class EditStockPage : public SectionPage {
    Q_OBJECT
public:
    explicit EditStockPage(PageContext context, QWidget* parent = nullptr);

    bool loading() const { return m_loading; }
    bool saving() const { return m_saving; }
    std::optional<QString> loadError() const { return m_loadError; }
    const std::optional<StockItem>& item() const { return m_item; }
    /// The update a save would send now.
    StockItemUpdate update() const;

    // This and the accessors below return null while the loading or error view is shown.
    QLineEdit* nameField() const { return m_name; }
    ui::SuggestionInput* brandField() const { return m_brand; }
    ui::SuggestionInput* categoryField() const { return m_category; }
    QLineEdit* lowStockField() const { return m_lowStock; }
    QPlainTextEdit* notesField() const { return m_notes; }
    ProductImageInput* imageInput() const { return m_image; }

    QCoro::Task<void> _pickProductImage();
    void removePicture();
    QCoro::Task<void> _save();
    void _cancel();

protected:
    void load() override;
    void contextChanged(const PageContext& previous) override;

private:
    QCoro::Task<void> _loadItem();
    QCoro::Task<void> _loadSuggestions();
    void showView();
    QWidget* buildForm();

    // The last item loaded. A later failed load leaves it in place, so its presence does not mean
    // that a form is shown.
    std::optional<StockItem> m_item;
    bool m_loading = true;
    bool m_saving = false;
    std::optional<QString> m_loadError;
    QStringList m_brandSuggestions;
    QStringList m_categorySuggestions;
    /// The user picked or removed a picture since the load.
    bool m_pictureTouched = false;
    // The picture on display, empty if there is none to show. It is sent only once
    // m_pictureTouched is set.
    std::optional<QByteArray> m_imageBytes;
    std::optional<QString> m_imageFileName;
    // Kept in the page and not in _save, so that it carries over from one save attempt to the
    // next.
    ui::WriteIdentity m_attempt;

    QVBoxLayout* m_layout;
    // The view now in the layout; showView discards it and puts another in its place.
    QWidget* m_view = nullptr;
    ProductImageInput* m_image = nullptr;
    QLineEdit* m_name = nullptr;
    ui::SuggestionInput* m_brand = nullptr;
    ui::SuggestionInput* m_category = nullptr;
    QLineEdit* m_lowStock = nullptr;
    QLabel* m_lowStockLine = nullptr;
    QPlainTextEdit* m_notes = nullptr;
    ui::ActionButton* m_saveButton = nullptr;
};
