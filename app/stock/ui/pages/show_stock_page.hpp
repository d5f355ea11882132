#pragma once

// One stock item: its picture, name, quantity and tracking, five metrics,
// the value summary, the newest restock with edit and delete, the movement
// log, and the actions "Edit Product" and "Restock Item".

#include "app/shared/shell/section_page.hpp"
#include "app/stock/api/stock_models.hpp"

#include <QCoro/QCoroTask>

#include <optional>

class QVBoxLayout;

class ShowStockPage : public SectionPage {
    Q_OBJECT
public:
    explicit ShowStockPage(PageContext context, QWidget* parent = nullptr);

    const std::optional<StockItem>& item() const { return m_item; }
    const QList<StockMovement>& movements() const { return m_movements; }
    bool loading() const { return m_loading; }
    std::optional<QString> errorText() const { return m_errorText; }
    /// The restock shown under "Stock History (Restocks)": the newest.
    std::optional<StockMovement> latestRestock() const;

    QCoro::Task<void> _deleteRestock(QString movementId);
    void _openEditRestock(const QString& movementId);

protected:
    void load() override;
    void contextChanged(const PageContext& previous) override;

private:
    QCoro::Task<void> _load();
    void rebuild();
    QWidget* buildCard();
    QWidget* metrics();
    QWidget* restockHistory();
    QWidget* movementLog();
    void openRoute(QWidget* page);
    PageContext routeContext(PageKind kind) const;

    std::optional<StockItem> m_item;
    QList<StockMovement> m_movements;
    bool m_loading = true;
    std::optional<QString> m_errorText;
    QVBoxLayout* m_layout;
    QWidget* m_content = nullptr;
};
