/*
 * Builds the small widgets the settings sections are put together from and keeps the request id of
 * a settings write that may be sent again. The builder functions return widgets without a parent,
 * so the layout or holder they are added to takes ownership. SectionStates stacks a spinner, an
 * error holder and the section's content, and switches between them with showView() and
 * replaceContent(). A write goes through sendUpdate(), which asks a RetryIdentity for the id
 * before sending and reports the outcome afterwards; broughtNoAnswer() then decides whether the
 * next attempt may carry the same id.
 */
#include "app/settings/ui/settings_widgets.hpp"

#include "app/core/backend/api_errors.hpp"
#include "app/core/backend/request_identity.hpp"
#include "app/settings/api/settings_api_client.hpp"
#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/css_color.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/spinner.hpp"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace settings_ui {

namespace {

/// A button whose colours come by `role`, its icon's by `ink`.
QPushButton* button(const QString& text, char16_t glyph, ButtonRole role, ColorRole ink) {
    auto* b = new QPushButton(text);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(AppTheme::font(13, QFont::DemiBold));
    b->setMinimumHeight(36);
    setButtonRole(b, role);
    b->setStyleSheet(QStringLiteral("QPushButton { border-radius: 6px; padding: 6px 14px; }"));
    // Glyph 0, the default of the public builders, means a button with text only.
    if (glyph != 0) {
        b->setIcon(AppFonts::icon(glyph, 16, ink));
    }
    return b;
}

} // namespace

QLabel* sectionLabel(const QString& text) {
    auto* label = new QLabel(text.toUpper());
    QFont font = AppTheme::font(11, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    label->setFont(font);
    setTextRole(label, ColorRole::muted);
    return label;
}

QLabel* plainText(const QString& text, double px, QFont::Weight weight, bool muted) {
    auto* label = new QLabel(text);
    label->setFont(AppTheme::font(px, weight));
    label->setWordWrap(true);
    setTextRole(label, muted ? ColorRole::muted : ColorRole::text);
    return label;
}

QPushButton* outlinedButton(const QString& text, char16_t glyph) {
    return button(text, glyph, ButtonRole::settingsOutlined, ColorRole::text);
}

QPushButton* filledButton(const QString& text, char16_t glyph) {
    return button(text, glyph, ButtonRole::settingsFilled, ColorRole::invertedText);
}

QPushButton* dangerButton(const QString& text, char16_t glyph, bool outlined) {
    if (outlined) {
        return button(text, glyph, ButtonRole::dangerOutlined, ColorRole::danger);
    }
    return button(text, glyph, ButtonRole::dangerFilled, ColorRole::onAccent);
}

QWidget* loadingBox() {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("loading"));
    box->setFixedHeight(220);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(new Spinner(24, 2.5), 0, Qt::AlignCenter);
    return box;
}

QWidget* loadErrorCard(const QString& message, std::function<void()> onRetry) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("loadError"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 32, 0, 32);
    layout->setSpacing(12);
    QLabel* text = plainText(message);
    text->setObjectName(QStringLiteral("errorText"));
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    QPushButton* retry = outlinedButton(QStringLiteral("Retry"), AppIcons::refresh);
    retry->setObjectName(QStringLiteral("retry"));
    // With `box` as context the connection ends when the card is deleted. `onRetry` is called
    // unchecked, so it must hold a function.
    QObject::connect(retry, &QPushButton::clicked, box, [onRetry = std::move(onRetry)] { onRetry(); });
    layout->addWidget(retry, 0, Qt::AlignCenter);
    return box;
}

QString settingsFailureText(const std::exception& failure, const QString& fallback) {
    // Only a SettingsApiException has its message shown; the text of any other exception is
    // withheld in favour of `fallback`.
    if (const auto* settings = dynamic_cast<const SettingsApiException*>(&failure)) {
        return settings->message();
    }
    return fallback;
}

void replaceContent(QWidget* holder, QWidget* content) {
    // A widget takes only one layout, so the old one must go before the new one is installed.
    // Deleting it leaves the child widgets alive, which is why they are removed separately below;
    // on a holder without a layout this deletes null and does nothing.
    delete holder->layout();
    for (QWidget* child : holder->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Deferred deletion waits for the event loop, so the old child is hidden now to keep it
        // from showing beside the new content. `content` must not already be a child of `holder`,
        // or it would be deleted here too.
        child->hide();
        child->deleteLater();
    }
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

void showView(QWidget* view) {
    // `view` needs a parent. Every direct child widget of that parent is switched, whether or not
    // it sits in the layout.
    for (QWidget* sibling : view->parentWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        sibling->setVisible(sibling == view);
    }
}

QWidget* borderedBox(const QString& name) {
    auto* box = new QWidget;
    box->setObjectName(name);
    box->setAttribute(Qt::WA_StyledBackground);
    setBorderRole(box, ColorRole::borderAt80);
    // The id selector keeps the rounding to this box, so widgets placed inside do not inherit it;
    // `name` therefore has to be usable as a style sheet id.
    box->setStyleSheet(QStringLiteral("#%1 { border-radius: 8px; }").arg(name));
    return box;
}

BoxToggle::BoxToggle(QWidget* parent) : ui::BoxToggle(parent) {
    // nextCheckState() is overridden to do nothing, so at the click isChecked() is still the state
    // shown: a switch showing off passes true to the handler.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_handler) {
            m_handler(!isChecked());
        }
    });
    setHandler({});
}

void BoxToggle::setHandler(std::function<void(bool)> handler) {
    m_handler = std::move(handler);
    setEnabled(static_cast<bool>(m_handler));
    // The effect is created on the first call and reused later; the widget owns it once it is set.
    auto* dim = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
    if (dim == nullptr) {
        dim = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(dim);
    }
    dim->setOpacity(m_handler ? 1.0 : 0.45);
}

SwitchRow::SwitchRow(const QString& title, const QString& subtitle, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = plainText(title, 14, QFont::DemiBold);
    texts->addWidget(m_title);
    texts->addWidget(plainText(subtitle, 12, QFont::Normal, true));
    row->addLayout(texts, 1);
    m_toggle = new BoxToggle;
    m_toggle->setAccessibleName(title);
    row->addWidget(m_toggle, 0, Qt::AlignVCenter);
}

void SwitchRow::setHandler(std::function<void(bool)> handler) {
    // Read before the move, since a moved-from std::function has no guaranteed content.
    m_active = static_cast<bool>(handler);
    m_toggle->setHandler(std::move(handler));
    paintTitle();
}

void SwitchRow::paintTitle() {
    setTextRole(m_title, m_active ? ColorRole::text : ColorRole::muted);
}

LabeledField::LabeledField(const QString& label, const QString& hint, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(sectionLabel(label));
    m_edit = new QLineEdit;
    ui::_inputDecoration(m_edit, hint);
    column->addWidget(m_edit);
    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("fieldError"));
    m_error->setFont(AppTheme::font(12));
    setTextRole(m_error, ColorRole::danger);
    m_error->hide();
    column->addWidget(m_error);
}

QString LabeledField::text() const {
    return m_edit->text();
}

void LabeledField::setText(const QString& text) {
    m_edit->setText(text);
}

void LabeledField::setError(const std::optional<QString>& message) {
    m_error->setText(message.value_or(QString()));
    m_error->setVisible(message.has_value());
}

QString LabeledField::error() const {
    // isVisible() is false while a parent is hidden, so the text is tested as well and a message
    // set on a page not yet shown is still reported.
    return m_error->isVisible() || !m_error->text().isEmpty() ? m_error->text() : QString();
}

ConfirmCard::ConfirmCard(QWidget* page, int width, const QString& title, QWidget* body, const QString& cancelText,
                         const QString& actionText, bool danger)
    : OverlayDialog(page, width, 0.5) {
    auto* column = new QVBoxLayout(card());
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    QLabel* heading = plainText(title, 17, QFont::Bold);
    heading->setObjectName(QStringLiteral("confirmTitle"));
    column->addWidget(heading);
    column->addWidget(body);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    m_cancel = outlinedButton(cancelText);
    m_action = danger ? dangerButton(actionText) : filledButton(actionText);
    m_cancel->setObjectName(QStringLiteral("confirmCancel"));
    m_action->setObjectName(QStringLiteral("confirmAction"));
    actions->addWidget(m_cancel);
    actions->addWidget(m_action);
    column->addLayout(actions);
    connect(m_cancel, &QPushButton::clicked, this, [this] { done(kClosed); });
    // confirm() takes 1 alone as consent; any other result counts as a refusal.
    connect(m_action, &QPushButton::clicked, this, [this] { done(1); });
}

QCoro::Task<bool> ConfirmCard::confirm(ConfirmCard* card) {
    // The card can be destroyed while the coroutine waits, so it is touched afterwards only
    // through the guard. The result lives in the coroutine itself and stays valid either way.
    // Callers must not use the card after the answer.
    QPointer<ConfirmCard> guard(card);
    const int result = co_await card->openAndWait();
    if (guard) {
        guard->deleteLater();
    }
    co_return result == 1;
}

QString RetryIdentity::requestIdFor(const QByteArray& body) {
    // Body A gets a first id; if that write ends without an answer, A gets the same id again,
    // while a changed body B gets a new one.
    if (!m_reuse || body != m_body || m_id.isEmpty()) {
        m_id = api::newRequestId();
    }
    m_body = body;
    // Permission to reuse lasts for one request: unless finished() grants it again, the next call
    // makes a new id even for the same body.
    m_reuse = false;
    return m_id;
}

void RetryIdentity::finished(const std::exception* failure) {
    m_reuse = failure != nullptr && broughtNoAnswer(*failure);
}

QCoro::Task<BusinessSettingsRecord> sendUpdate(PageContext context, BusinessSettingsUpdate update, RetryIdentity& identity,
                                               QPointer<QObject> page) {
    // The body is serialised before the new id is assigned, so that id cannot make two equal
    // updates look different.
    update.requestId = identity.requestIdFor(update.toJson().toJson());
    try {
        BusinessSettingsRecord answer =
            co_await context.clients->settings.updateSettings(context.accessToken, context.businessId, update);
        // `identity` is a reference into the page's state, so once the wait is over it may be used
        // only if the page still exists. The answer is returned regardless.
        if (page) {
            identity.finished(nullptr);
        }
        co_return answer;
    } catch (const std::exception& e) {
        if (page) {
            identity.finished(&e);
        }
        throw;
    }
}

SectionStates::SectionStates(QWidget* content, QWidget* parent)
    : QWidget(parent), m_loading(loadingBox()), m_error(new QWidget), m_content(content) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The error holder starts empty; showError() fills it through replaceContent(), which discards
    // this layout and the previous card.
    new QVBoxLayout(m_error);
    for (QWidget* view : {m_loading, m_error, m_content}) {
        column->addWidget(view);
    }
    // Must follow the loop: adding the views to the layout makes them children of this widget, and
    // showView() finds siblings through the parent.
    showLoading();
}

void SectionStates::showLoading() {
    showView(m_loading);
}

void SectionStates::showError(const QString& message, std::function<void()> onRetry) {
    replaceContent(m_error, loadErrorCard(message, std::move(onRetry)));
    showView(m_error);
}

void SectionStates::showContent() {
    showView(m_content);
}

bool broughtNoAnswer(const std::exception& failure) {
    if (dynamic_cast<const ApiTimeoutError*>(&failure) != nullptr) {
        return true;
    }
    if (const auto* transport = dynamic_cast<const HttpTransportError*>(&failure)) {
        // For a transport error the kind settles it: anything but a connection failure gives
        // false, without looking at the text below.
        return transport->kind() == HttpTransportError::Kind::Connection;
    }
    const QString text = errorText(failure);
    // Both texts are compared exactly, so a change in their wording would make the next attempt
    // use a new id.
    return text == api::kCannotReach || text == QLatin1String("This request is still being processed.");
}

} // namespace settings_ui
