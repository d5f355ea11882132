#pragma once

// The dashboard (the shell's first section): one scrolling overview of the
// chosen business's figures for one period, read from one summary answer.
// The header holds the period choice; the panels are laid out for three
// window widths (compact below 700 px, wide from 1,100 px).

#include "app/dashboard/ui/dashboard_texts.hpp"
#include "app/shared/shell/section_page.hpp"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace dashboard {

enum class Layout { compact, medium, wide };
/// The layout of a window width.
Layout layoutFor(int windowWidth);

class DashboardPage : public SectionPage {
    Q_OBJECT
public:
    explicit DashboardPage(PageContext context, QWidget* parent = nullptr);

    /// The dialogs of the two dated choices, opened over `parent`: `chosen`
    /// gets the choice, and is not called when the dialog is dismissed or
    /// `parent` is gone. Tests replace them.
    using DayPicker = std::function<void(QWidget* parent, std::optional<QDate> initial, std::function<void(QDate)> chosen)>;
    using RangePicker =
        std::function<void(QWidget* parent, RangeSelection initial, std::function<void(RangeSelection)> chosen)>;
    static DayPicker& dayPicker();
    static RangePicker& rangePicker();

    /// The drop-down's change handler.
    void choosePeriod(const QString& choice);
    const PeriodChoice& period() const { return m_choice; }
    QString periodLabel() const { return m_choice.label(); }
    const std::optional<DashboardSummary>& summary() const { return m_summary; }
    bool isLoading() const { return m_loading; }
    const std::optional<QString>& error() const { return m_error; }
    Layout currentLayout() const { return m_layout; }
    /// The drop-down stands beside the title block (700 px and wider).
    bool filterBesideTitle() const;
    QPushButton* retryButton() const { return m_retry; }
    QWidget* body() const { return m_body; }

    QCoro::Task<void> loadSummary();

signals:
    /// A load applied its answer or its failure.
    void loadFinished();

protected:
    void load() override;
    void forgetLoaded() override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void placeHeader();
    void setChoice(PeriodChoice choice);

    PeriodChoice m_choice;
    /// The period of the figures on screen.
    PeriodChoice m_shownChoice;
    std::optional<DashboardSummary> m_summary;
    bool m_loading = false;
    std::optional<QString> m_error;
    Layout m_layout = Layout::wide;

    QWidget* m_header = nullptr;
    QWidget* m_titleBlock = nullptr;
    QPushButton* m_filter = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_body = nullptr;
    QPushButton* m_retry = nullptr;
};

} // namespace dashboard

/// Registers the dashboard with the shell's page registry.
void registerDashboardPage();
