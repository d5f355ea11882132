/*
 * Switches a stacked widget between a list, a sale's detail page and its editing page, and runs
 * the print and share jobs started from a list. show() reads the host's context afresh and brings
 * the stack in line with it, so it has to be called again after the ids change. At most one of the
 * two pages is kept, and it is reused with new arguments while its kind stays the same. The two
 * coroutines touch no page state and report failures in the outcome instead of throwing.
 */
#include "app/pos/ui/pages/history_sale/selected_sale.hpp"

#include "app/pos/ui/pages/edit_sale/edit_sale_page.hpp"
#include "app/pos/ui/pages/history_sale/sales_rules.hpp"
#include "app/pos/ui/pages/show_sale/sale_output.hpp"
#include "app/pos/ui/pages/show_sale/show_sale_page.hpp"

#include "app/shared/utils/thermal_receipt_printer.hpp"

#include <QStackedWidget>

namespace sales {

// The stack is also the QObject parent, so this object is destroyed along with the stack it
// drives.
SelectedSale::SelectedSale(QStackedWidget* stack, QWidget* list, std::function<PageContext()> context,
                           std::function<void()> reloadList)
    : QObject(stack), m_stack(stack), m_list(list), m_context(std::move(context)), m_reloadList(std::move(reloadList)) {}

void SelectedSale::dropDetail() {
    if (m_detail) {
        // Later: the page may be inside the click that changed the selection.
        m_detail->deleteLater();
        // Cleared by hand because the QPointer would stay set until the deferred deletion runs,
        // and show() would then reuse a page about to disappear.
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
    // The edit id decides which page is shown, but the view id, when set, supplies the sale. With
    // only an edit id, that id does both.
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
            // After a save, back() clears the edit id first and the list reloads second. The host
            // may react by dropping this very page or more, so self is tested again between the
            // two steps.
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
        // The sale id is asked of the page at click time, because setArgs() can have moved a
        // reused page to another sale since this callback was made.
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

QCoro::Task<ListOutcome> printFromList(PageContext context, QString saleId, QPointer<QObject> page) {
    ListOutcome outcome;
    try {
        const PosSaleRecord sale = co_await context.clients->pos.getSale(context.accessToken, context.businessId, saleId);
        // Stored before the settings are read, so a later failure can still name the receipt.
        outcome.receiptNumber = sale.receiptNumber;
        const BusinessSettingsRecord settings =
            co_await context.clients->settings.getSettings(context.accessToken, context.businessId);
        // Both reads may outlast the page. If it has gone, nothing is printed and the outcome
        // carries no failure.
        if (page) {
            co_await ThermalReceiptPrinter::printSaleReceipt(sale, settings);
        }
    } catch (const ThermalPrinterException& error) {
        outcome.failure = error.message();
        outcome.printerFailure = true;
    } catch (const std::exception& error) {
        outcome.failure = errorText(error);
    }
    co_return outcome;
}

QCoro::Task<ListOutcome> shareFromList(PageContext context, QString saleId, bool withShippingAddress) {
    ListOutcome outcome;
    try {
        const PosSaleRecord sale = co_await context.clients->pos.getSale(context.accessToken, context.businessId, saleId);
        outcome.receiptNumber = sale.receiptNumber;
        const BusinessSettingsRecord settings =
            co_await context.clients->settings.getSettings(context.accessToken, context.businessId);
        // The dash stands in both when the caller did not ask for the shipping address and when
        // the sale has none.
        const QString address =
            withShippingAddress && !sale.shippingAddress.isEmpty() ? sale.shippingAddress : QStringLiteral("-");
        const InvoiceParty party{customerOrWalkIn(sale.customerName), sale.customerPhone, address};
        const PdfInvoiceData invoice = invoiceOf(sale, settings, party);
        const SharedPdf shared = co_await PdfInvoiceApi::generateAndShareInvoice(invoice);
        outcome.sharedPath = shared.path;
        outcome.opened = shared.opened;
    } catch (const std::exception& error) {
        outcome.failure = errorText(error);
    }
    co_return outcome;
}

} // namespace sales
