#pragma once

// The "Point of Sale" section's page: the open-orders queue, the sales
// history or the till, chosen by the shell's two flags (orders first). The
// history and queue pages are built by the factories set in `SalesPages`;
// returning to the till builds a new till with an empty cart.

#include "app/pos/ui/pages/sale/till_controller.hpp"
#include "app/shared/shell/page_registry.hpp"
#include "app/shared/shell/section_page.hpp"

#include <QPointer>

#include <functional>

class QVBoxLayout;

namespace till {
class PosTerminal;
class TillController;
}

/// What `NewSalePage` hands the history and the orders queue: the context
/// with the selected sale and the navigation actions filled in.
struct SalesPageArgs {
    PageContext context;
    /// The view id when set, else the edit id.
    OptionalId selectedSaleId;
    /// An edit id is set.
    bool editing = false;
    std::function<void()> onBackToTill;
    std::function<void()> onOpenHistory;
    std::function<void()> onOpenOrders;
};

/// The pages of the sales records, set once at start by their own module.
struct SalesPages {
    std::function<QWidget*(const SalesPageArgs& args)> history;
    std::function<QWidget*(const SalesPageArgs& args)> orders;
    static SalesPages& instance();
};

class NewSalePage : public SectionPage {
    Q_OBJECT
public:
    enum class Shown { till, history, orders };

    explicit NewSalePage(PageContext context, QWidget* parent = nullptr);
    Shown shown() const { return m_shown; }
    till::PosTerminal* terminal() const;
    QWidget* child() const { return m_child; }

protected:
    void load() override;
    void contextChanged(const PageContext& previous) override;

private:
    static Shown choose(const PageContext& context);
    SalesPageArgs salesArgs() const;
    till::TillInputs tillInputs() const;
    void build();

    Shown m_shown = Shown::till;
    /// The till's state, owned by the page.
    QPointer<till::TillController> m_till;
    QPointer<QWidget> m_child;
    QVBoxLayout* m_layout = nullptr;
};

/// Registers the "Point of Sale" page.
void registerSalePages(PageRegistry& registry);
