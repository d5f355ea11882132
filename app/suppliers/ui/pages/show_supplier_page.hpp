#pragma once

// One supplier: header with contacts and status, five key figures, the
// value summary, the details, the (empty) purchase orders and activity, and
// the actions Cancel and Edit Supplier. Purchase orders keep only the typed
// supplier name, so the page has no orders or events of the supplier to show.

#include "app/shared/shell/section_page.hpp"
#include "app/suppliers/api/supplier_models.hpp"

#include <QCoro/QCoroTask>

#include <optional>

class QStackedWidget;
class QVBoxLayout;

namespace purchasing_ui {
class PageStates;
}

class ShowSupplierPage : public SectionPage {
    Q_OBJECT
public:
    explicit ShowSupplierPage(PageContext context, QWidget* parent = nullptr);

    bool loading() const { return m_loading; }
    const std::optional<SupplierRecord>& supplier() const { return m_supplier; }
    QString messageText() const;
    QWidget* content() const { return m_content; }

    QCoro::Task<void> loadSupplier();
    void editSupplier();
    void cancel();

protected:
    void load() override;
    void contextChanged(const PageContext& previous) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showState();
    void buildContent();

    bool m_loading = true;
    std::optional<QString> m_error;
    std::optional<SupplierRecord> m_supplier;
    int m_builtWide = -1;

    purchasing_ui::PageStates* m_states = nullptr;
    QVBoxLayout* m_cardLayout = nullptr;
    QWidget* m_content = nullptr;
};
