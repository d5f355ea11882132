#pragma once

// The frame of the purchasing and supplier form and detail pages: their own
// top bar when shown as a route, then one of a centred message (a progress
// indicator while reading, or a text in place of the record) and the page's
// content.

#include "app/shared/shell/page_context.hpp"

#include <QString>
#include <QWidget>

#include <functional>

class QStackedWidget;
class QVBoxLayout;

namespace ui {
class CenteredMessage;
}

namespace purchasing_ui {

class PageStates : public QWidget {
    Q_OBJECT
public:
    /// With `standalone`, a top bar with `title` whose back button runs `onBack`.
    PageStates(bool standalone, const QString& title, std::function<void()> onBack, QWidget* parent);

    /// The content shown by `showContent` (owned from now on).
    void setContent(QWidget* content);
    void showLoading();
    void showText(const QString& text);
    void showContent();
    /// The text shown in place of the content; empty while loading or showing it.
    QString messageText() const;

private:
    QStackedWidget* m_stack;
    ui::CenteredMessage* m_message;
    QWidget* m_content = nullptr;
};

/// The shell gave the page another record under the same token and business
/// (a new token or business reloads through the page base already).
inline bool onlyRecordChanged(const PageContext& previous, const PageContext& now) {
    return previous.accessToken == now.accessToken && previous.businessId == now.businessId &&
           previous.recordId != now.recordId;
}

/// A detail page's card: the card colour, a thin outline, rounded corners;
/// its sections go into the given layout.
QWidget* detailCard(QVBoxLayout** sections);

} // namespace purchasing_ui
