#pragma once

// The frame the sales history and the orders queue share: a header row, the
// key-figure cards, a bordered card holding the page's toolbar, its content
// (progress, an error with "Retry", an empty text, or the rows) and the
// paging footer, a card layout below 600 px of window width, and the sale
// detail or editing page in place of the list while the host has a sale
// selected.

#include "app/pos/ui/pages/history_sale/sales_rules.hpp"
#include "app/shared/shell/section_page.hpp"
#include "app/shared/utils/write_identity.hpp"
#include "app/shared/widgets/summary_cards.hpp"

#include <QHash>
#include <QSet>

#include <QCoro/QCoroTask>

#include <optional>
#include <utility>

#include <QString>

#include <functional>

class EditSalePage;
class QHBoxLayout;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;
class ShowSalePage;

namespace sales {

class ListFooter;
class SelectedSale;

class SalesListPage : public SectionPage {
    Q_OBJECT
public:
    static constexpr int kNarrow = 600;

    bool loading() const { return m_loading; }
    const QString& errorText() const { return m_error; }
    int currentPage() const { return m_page; }
    bool narrow() const { return m_narrow; }
    ListFooter* footer() const { return m_footer; }
    SummaryCards* cards() const { return m_cards; }
    ShowSalePage* detailPage() const;
    EditSalePage* editPage() const;

    void goToPage(int page);
    /// The refresh button and "Retry".
    void reload() { load(); }

signals:
    /// A load ended: its rows, its failure or the text without a session shown.
    void loadFinished();

protected:
    SalesListPage(PageContext context, const QString& name, int pageSize, QWidget* parent = nullptr);

    /// Builds the frame; the subclass calls it at the end of its constructor.
    void buildFrame();
    /// The toolbar inside the card for the present width.
    virtual QWidget* buildToolbar() = 0;
    /// Fills the header row and gives the cards; runs on every refresh.
    virtual QList<SummaryCardData> fillHeader(QHBoxLayout* header) = 0;
    /// The rows of the shown page as a table or, on narrow windows, cards.
    virtual QWidget* buildRows(int start, int end) = 0;
    /// The number of rows that pass the filters.
    virtual int matchCount() const = 0;
    /// Redraws the header, cards, content and footer.
    void refreshList();
    /// Starts a load: without a session shows `noSession`, ends the load and
    /// gives false; else shows the progress and gives true.
    bool startLoad(const PageContext& context, const QString& noSession);
    /// Ends a load: the progress off, the list redrawn, `loadFinished`.
    void finishLoad();

    /// The header's navigation: "Register", "Sales History" and "Orders".
    QPushButton* navigationButton(const QString& text, const QString& name, bool history, bool orders);
    /// The refresh icon of the header with its tooltip.
    QWidget* refreshButton(const QString& tooltip);
    void resizeEvent(QResizeEvent* event) override;
    /// Shows what the host selected.
    void showSelection();
    /// The business's sales, or the failure's text.
    QCoro::Task<std::pair<QList<PosSaleRecord>, std::optional<QString>>> listSales(PageContext context);
    /// Deletes the sale; a retry after a failure without an answer sends the
    /// same request id. Gives the failure's text, none once deleted.
    QCoro::Task<std::optional<QString>> deleteWithRetry(PageContext context, QString saleId);
    /// Makes the sale's receipt PDF to share (the shipping address too when
    /// asked) and says how it went; a sale already being shared is passed over.
    QCoro::Task<void> shareSale(PageContext context, QString saleId, bool withShippingAddress);
    /// Forgets the kept request ids (another business).
    void forgetDeletes() { m_deletes.clear(); }

    bool m_loading = false;
    QString m_error;
    int m_page = 1;
    QString m_emptyText;

private:
    int m_pageSize;
    bool m_narrow = false;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    QWidget* m_header = nullptr;
    SummaryCards* m_cards = nullptr;
    QVBoxLayout* m_cardLayout = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_footerLine = nullptr;
    ListFooter* m_footer = nullptr;
    SelectedSale* m_selected = nullptr;
    QHash<QString, ui::WriteIdentity> m_deletes;
    QSet<QString> m_sharing;
};

} // namespace sales
