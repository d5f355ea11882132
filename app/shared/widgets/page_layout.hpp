#pragma once

// The spaces forms and detail pages leave around their content, chosen by
// the width of the app window (not of the page), and the frame that centres
// a detail page's card. Compute them again when the window is resized.
//
//     layout->setContentsMargins(ui::_horizontalPadding(this), 0, ui::_horizontalPadding(this), 0);
//     auto* frame = new ui::PageFrame(this);
//     frame->setContent(card);

#include <QMargins>
#include <QScrollArea>

#include <functional>

class QWidget;

namespace ui {

/// The width of the window that holds `widget` (the widget's own width when
/// it has no window yet), in logical pixels.
int windowWidth(const QWidget* widget);

/// Left and right space of a form page: below 560 gives 12, below 900 16, else 24.
int _horizontalPadding(int windowWidth);
int _horizontalPadding(const QWidget* page);
/// Left and right space of a form section: 24 from 560, else 12.
int _formSectionPadding(int windowWidth);
int _formSectionPadding(const QWidget* page);
/// Space on all four sides of a detail-page section (and the stock import,
/// new item and restock sections): 24 from 600, else 16.
int _detailSectionPadding(int windowWidth);
int _detailSectionPadding(const QWidget* page);
/// The margins of `_detailSectionPadding` on every side.
QMargins detailSectionMargins(const QWidget* page);

/// The outer space of the detail pages' frame: below 600, 0 at the sides and
/// 8 above and below; below 1100, 8 and 16; else 16 and 16.
QMargins pageFrameMargins(int windowWidth);

/// The frame of the detail pages (`_PageFrame`): a vertically scrolling area
/// that shows its content at most 760 px wide, centred at the top, with the
/// margins of `pageFrameMargins`, updated as the window is resized.
class PageFrame : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 760;

    explicit PageFrame(QWidget* parent = nullptr);
    /// Takes ownership of `content`, replacing any earlier content.
    void setContent(QWidget* content);
    /// The outer space for a window width, in place of `pageFrameMargins`.
    void setMarginsRule(std::function<QMargins(int windowWidth)> rule);
    QWidget* content() const { return m_content; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void relayout();

    QWidget* m_holder;
    QWidget* m_content = nullptr;
    QObject* m_watchedWindow = nullptr;
    std::function<QMargins(int)> m_marginsRule;
};

/// Calls `callback` when given (a page's `onCancel` or `onBack`); otherwise
/// closes the page's route: removes it from the window's page stack, or
/// closes it when it stands alone.
void _cancel(const std::function<void()>& callback, QWidget* page);

} // namespace ui
