#include "app/pos/ui/pages/history_sale/selected_sale.hpp"

#include "app/pos/ui/pages/edit_sale/edit_sale_page.hpp"
#include "app/pos/ui/pages/show_sale/show_sale_page.hpp"

#include <QStackedWidget>

namespace sales {

SelectedSale::SelectedSale(QStackedWidget* stack, QWidget* list, std::function<PageContext()> context,
                           std::function<void()> reloadList)
    : QObject(stack), m_stack(stack), m_list(list), m_context(std::move(context)), m_reloadList(std::move(reloadList)) {}

void SelectedSale::dropDetail() {
    if (m_detail) {
        // Later: the page may be inside the click that changed the selection.
        m_detail->deleteLater();
        m_detail = nullptr;
    }
}

void SelectedSale::dropEdit() {
    if (m_edit) {
        m_edit->deleteLater();
        m_edit = nullptr;
    }
}

void SelectedSale::show() {
    const PageContext ctx = m_context();
    const OptionalId selected = ctx.viewSaleId ? ctx.viewSaleId : ctx.editSaleId;
    if (!selected) {
        dropDetail();
        dropEdit();
        m_stack->setCurrentWidget(m_list);
        return;
    }
    QPointer<SelectedSale> self(this);
    if (ctx.editSaleId) {
        dropDetail();
        if (m_edit) {
            m_edit->setArgs(*selected, ctx.accessToken, ctx.businessId);
        } else {
            auto back = [self] {
                if (self) {
                    if (const PageContext now = self->m_context(); now.onEditSale) {
                        now.onEditSale(std::nullopt);
                    }
                }
            };
            m_edit = new EditSalePage(*selected, ctx.accessToken, ctx.businessId, ctx.clients, back, [self, back] {
                back();
                if (self) {
                    self->m_reloadList();
                }
            });
            m_stack->addWidget(m_edit);
        }
        m_stack->setCurrentWidget(m_edit);
        return;
    }
    dropEdit();
    if (m_detail) {
        m_detail->setArgs(*selected, ctx.accessToken, ctx.businessId);
    } else {
        m_detail = new ShowSalePage(*selected, ctx.accessToken, ctx.businessId, ctx.clients, [self] {
            if (self && self->m_detail) {
                if (const PageContext now = self->m_context(); now.onEditSale) {
                    now.onEditSale(self->m_detail->saleId());
                }
            }
        });
        m_stack->addWidget(m_detail);
    }
    m_stack->setCurrentWidget(m_detail);
}

QCoro::Task<std::pair<PosSaleRecord, BusinessSettingsRecord>> saleWithSettings(PageContext context, QString saleId) {
    PosSaleRecord sale = co_await context.clients->pos.getSale(context.accessToken, context.businessId, saleId);
    BusinessSettingsRecord settings = co_await context.clients->settings.getSettings(context.accessToken, context.businessId);
    co_return std::make_pair(std::move(sale), std::move(settings));
}

} // namespace sales
