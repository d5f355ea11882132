#pragma once

// The till's custom mode: one input per field of the chosen till template,
// then quantity and unit price; "Add to Cart" puts one custom line into the
// cart (a made-up product named after the template) and empties the form.

#include "app/pos/ui/pages/sale/till_rules.hpp"

#include <QByteArray>
#include <QLineEdit>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class QVBoxLayout;

namespace till {

/// A picked picture shrunk as product pictures are: at most 800 on its long
/// side, JPEG at quality 80; the file's own bytes when it cannot be decoded.
QByteArray shrinkImage(const QByteArray& bytes);
/// "YYYY-MM-DD" of the day.
QString fieldDateText(const QDate& day);

class CustomOrderForm : public QWidget {
    Q_OBJECT
public:
    CustomOrderForm(std::function<void(CartItem)> onAdd, std::function<void()> onCancel, QWidget* parent = nullptr);

    /// Shows the template; another id resets every value.
    void setTemplate(const std::optional<CustomTemplate>& t);
    /// "Add to Cart".
    void addToCart();

    QLineEdit* quantityField() const { return m_qty; }
    QLineEdit* priceField() const { return m_price; }
    /// The input of the template field at `index` (none for image fields).
    QWidget* fieldInput(int index) const;

private:
    struct FieldState {
        CustomTemplateField field;
        QWidget* input = nullptr;
        QString imageName;
        QByteArray imageBytes;
    };
    void build();
    QWidget* buildInput(FieldState& state, QWidget* parent);
    void pickImage(int index);
    /// The picked file as the picture of the image field `index`.
    void useImage(int index, const QString& path);
    void pickDate(int index);

    std::function<void(CartItem)> m_onAdd;
    std::function<void()> m_onCancel;
    std::optional<CustomTemplate> m_template;
    QList<FieldState> m_fields;
    QWidget* m_card = nullptr;
    QVBoxLayout* m_cardLayout = nullptr;
    QLineEdit* m_qty = nullptr;
    QLineEdit* m_price = nullptr;
};

} // namespace till
