/*
 * Fetches the user's session from the back end and, when it shows ownership of the open business,
 * offers to delete that business or the whole account. loadData() fills m_token and then m_session
 * or m_error, and refresh() rebuilds the one view from them. Both delete coroutines build a body
 * with an input named confirmInput, wrap it in a TypedConfirmCard and wait for confirmer() before
 * calling the back end. The section may be destroyed during an await, so what has to happen after
 * a delete runs on local copies. The stored session is updated or cleared before the shell's
 * callbacks are called.
 */
#include "app/settings/ui/danger_zone_section.hpp"

#include "app/core/auth/ui/services/session_storage.hpp"
#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/top_toast.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace settings_ui {

namespace {

constexpr char16_t kShield = 0xe32a;
constexpr char16_t kDeleteForever = 0xe92b;

QLabel* bold(const QString& text) {
    return plainText(text, 13, QFont::Bold);
}

} // namespace

// The body must already contain a QLineEdit named "confirmInput", because the card finds it by
// that name instead of being handed it. The action button starts disabled and follows `accepts` on
// every text change, so spoiling a correct text disables it again.
TypedConfirmCard::TypedConfirmCard(QWidget* page, const QString& title, QWidget* body, const QString& actionText,
                                   std::function<bool(const QString&)> accepts)
    : ConfirmCard(page, 420, title, body, QStringLiteral("Cancel"), actionText, true) {
    m_input = body->findChild<QLineEdit*>(QStringLiteral("confirmInput"));
    actionButton()->setEnabled(false);
    connect(m_input, &QLineEdit::textChanged, this,
            [this, accepts = std::move(accepts)](const QString& text) { actionButton()->setEnabled(accepts(text)); });
}

// Returns a reference to one function-local static, so an assignment through it changes the
// confirmation for every section from then on. The default puts the cursor in the input and then
// waits for the card's answer.
DangerZoneSection::Confirm& DangerZoneSection::confirmer() {
    static Confirm confirm = [](TypedConfirmCard* card) -> QCoro::Task<bool> {
        card->input()->setFocus();
        co_return co_await ConfirmCard::confirm(card);
    };
    return confirm;
}

// The layout has to exist before loadData() is called: a QCoro task starts running at once, and
// its first refresh() already adds the loading view to layout().
DangerZoneSection::DangerZoneSection(PageContext context, QWidget* parent) : SectionContent(std::move(context), parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    loadData();
}

// Gives no business in four cases: nothing loaded yet, no business id in the context, an id that
// the loaded session doesn't list, or a listed business whose owner is someone else. The result is
// a copy, so callers can keep it across an await.
std::optional<AuthBusiness> DangerZoneSection::ownedBusiness() const {
    if (!m_session || context().businessId.isEmpty()) {
        return std::nullopt;
    }
    for (const AuthBusiness& business : m_session->businesses) {
        if (business.id == context().businessId) {
            return business.isOwner() ? std::optional<AuthBusiness>(business) : std::nullopt;
        }
    }
    return std::nullopt;
}

// Also true while no session is loaded, which is why refresh() looks at the loading and error
// states first.
bool DangerZoneSection::restricted() const {
    return !ownedBusiness().has_value();
}

// Runs on construction and again from the error card's retry. Each path that finds the section
// still alive clears m_loading, redraws and emits loadFinished(), whether it succeeded or not.
QCoro::Task<void> DangerZoneSection::loadData() {
    m_loading = true;
    m_error.reset();
    refresh();
    // A QPointer turns null when the section is destroyed, so it is tested after each await before
    // a member is touched.
    QPointer self(this);
    const std::optional<SavedSession> saved = co_await SessionStorage::loadSession();
    if (!self) {
        co_return;
    }
    // The token in the context wins over the stored one. The stored session is only a fallback,
    // and with neither there is nothing to ask the back end with.
    const QString token = !context().accessToken.isEmpty() ? context().accessToken : (saved ? saved->accessToken : QString());
    if (token.isEmpty()) {
        m_error = QStringLiteral("No active session found.");
        m_loading = false;
        refresh();
        emit loadFinished();
        co_return;
    }
    m_token = token;
    try {
        AuthSession session = co_await context().clients->auth.me(token);
        if (!self) {
            co_return;
        }
        // Ownership is judged from this answer and not from the stored session.
        m_session = std::move(session);
    } catch (const std::exception& e) {
        if (!self) {
            co_return;
        }
        m_error = errorText(e);
    }
    m_loading = false;
    refresh();
    emit loadFinished();
}

// Replaces the whole view instead of updating it. The order of the tests matters: loading hides an
// old error, and an error hides the ownership result.
void DangerZoneSection::refresh() {
    if (m_view != nullptr) {
        // The old view may own the button whose click led here, such as the retry, so it is
        // deleted later from the event loop. Hiding it first keeps it from showing beside the new
        // view until then.
        m_view->hide();
        m_view->deleteLater();
    }
    if (m_loading) {
        m_view = loadingBox();
    } else if (m_error) {
        m_view = loadErrorCard(*m_error, [this] { loadData(); });
    } else if (restricted()) {
        m_view = borderedBox(QStringLiteral("restricted"));
        auto* row = new QHBoxLayout(m_view);
        row->setContentsMargins(16, 16, 16, 16);
        auto* icon = new QLabel;
        AppFonts::showGlyph(icon, kShield, 22, ColorRole::warning);
        row->addWidget(icon, 0, Qt::AlignTop);
        QLabel* notice = plainText(QStringLiteral("Access Restricted: Danger Zone settings can only be accessed by the account owner."));
        notice->setObjectName(QStringLiteral("restrictedNotice"));
        row->addWidget(notice, 1);
    } else {
        // restricted() was false, so ownedBusiness() holds a value here, and m_session, read
        // further down for the email, is set as well.
        const AuthBusiness business = *ownedBusiness();
        m_view = new QWidget;
        auto* column = new QVBoxLayout(m_view);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        // Captures `column` by reference, so it may only be called inside this block. The button
        // is made by the caller and comes with its click already connected.
        const auto actionCard = [&](const QString& title, const QString& text, QPushButton* button) {
            QWidget* card = borderedBox(QStringLiteral("dangerCard"));
            setBorderRole(card, ColorRole::dangerAt35);
            auto* row = new QHBoxLayout(card);
            row->setContentsMargins(16, 16, 16, 16);
            row->setSpacing(16);
            auto* texts = new QVBoxLayout;
            texts->addWidget(bold(title));
            texts->addWidget(plainText(text, 12, QFont::Normal, true));
            row->addLayout(texts, 1);
            row->addWidget(button, 0, Qt::AlignVCenter);
            column->addWidget(card);
        };
        column->addWidget(sectionLabel(QStringLiteral("Business Workspace")));
        QPushButton* deleteBusiness = dangerButton(QStringLiteral("Delete Business"), kDeleteForever, true);
        deleteBusiness->setObjectName(QStringLiteral("deleteBusiness"));
        connect(deleteBusiness, &QPushButton::clicked, this, [this] { deleteStore(); });
        actionCard(QStringLiteral("Delete \"") + business.name + QLatin1Char('"'),
                   QStringLiteral("Permanently delete ") + business.name +
                       QStringLiteral(", including all its products, sales, inventory, and settings. Your user account and other "
                                      "businesses will remain active."),
                   deleteBusiness);
        column->addSpacing(14);
        column->addWidget(sectionLabel(QStringLiteral("User Account")));
        QPushButton* deleteAccountButton = dangerButton(QStringLiteral("Delete Account"), kDeleteForever, true);
        deleteAccountButton->setObjectName(QStringLiteral("deleteAccount"));
        connect(deleteAccountButton, &QPushButton::clicked, this, [this] { deleteAccount(); });
        actionCard(QStringLiteral("Delete Account & All Data"),
                   QStringLiteral("Permanently remove ") + m_session->user.email +
                       QStringLiteral(", sessions, and all owned business records."),
                   deleteAccountButton);
    }
    static_cast<QVBoxLayout*>(layout())->addWidget(m_view);
}

// Asks for the business name, deletes the business and then decides where the app goes next: to
// the business selection when others remain, otherwise to sign-out. Does nothing without an owned
// business and a token.
QCoro::Task<void> DangerZoneSection::deleteStore() {
    const std::optional<AuthBusiness> target = ownedBusiness();
    if (!target || !m_token) {
        co_return;
    }
    // Counts every other business in the session, owned or not: with three listed the note says 2,
    // and with one it is 0 and the note speaks of the login only.
    const int others = static_cast<int>(m_session->businesses.size()) - 1;
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(bold(QStringLiteral("Are you sure you want to delete \"") + target->name + QStringLiteral("\"?")));
    column->addWidget(plainText(QStringLiteral("All inventory, sales records, purchases, and settings for this workspace will be "
                                               "permanently removed.")));
    QLabel* kept = plainText(others <= 0 ? QStringLiteral("Your account login will remain active.")
                                         : QStringLiteral("Your account and ") + QString::number(others) +
                                               QStringLiteral(" other business(es) will remain unaffected."));
    kept->setObjectName(QStringLiteral("keptNote"));
    setTextRole(kept, ColorRole::success);
    column->addWidget(kept);
    column->addWidget(plainText(QStringLiteral("Type \"") + target->name + QStringLiteral("\" to confirm:")));
    auto* input = new QLineEdit;
    input->setObjectName(QStringLiteral("confirmInput"));
    input->setPlaceholderText(target->name);
    ui::_inputDecoration(input, input->placeholderText());
    column->addWidget(input);
    // The name is compared without outer spaces and without regard to case: for a business called
    // "Corner Shop", typing " corner shop" enables the button.
    const QString expected = target->name.trimmed().toLower();
    auto* card = new TypedConfirmCard(this, QStringLiteral("Delete Business Workspace"), body, QStringLiteral("Delete Business"),
                                      [expected](const QString& text) { return text.trimmed().toLower() == expected; });
    QPointer self(this);
    const bool yes = co_await confirmer()(card);
    // Cancelling also emits deleteFinished(), so the signal means that the attempt ended, not that
    // something was deleted.
    if (!yes || !self) {
        if (self) {
            emit deleteFinished();
        }
        co_return;
    }
    // Token and context are copied while the section is known to exist. The steps after the delete
    // use these copies, so they complete even if the section is destroyed meanwhile.
    const QString token = *m_token;
    const PageContext ctx = context();
    try {
        co_await ctx.clients->auth.deleteBusiness(token, target->id);
    } catch (const std::exception& e) {
        if (self) {
            showTopToast(this, QStringLiteral("Failed to delete business: ") + errorText(e), ToastType::error);
            emit deleteFinished();
        }
        co_return;
    }
    // The back end deleted it: from here on nothing is reported as a failure.
    if (self) {
        showTopToast(this, QStringLiteral("Business \"") + target->name + QStringLiteral("\" deleted."));
    }
    // Read before anything is written, since the comparison below needs to know which business was
    // stored at this point.
    const std::optional<SavedSession> saved = co_await SessionStorage::loadSession();
    std::optional<AuthSession> fresh;
    // A failure here is caught and leaves `fresh` empty, so it is handled as a missing answer and
    // not shown as a failed delete.
    try {
        fresh = co_await ctx.clients->auth.me(token);
    } catch (const std::exception&) {
        fresh.reset();
    }
    if (!fresh) {
        // Without a fresh answer the app cannot tell where to go: it signs out.
        co_await SessionStorage::clearSession();
        if (ctx.onLogout) {
            ctx.onLogout();
        }
        co_return;
    }
    if (!fresh->businesses.isEmpty()) {
        // The stored session is rewritten only if there is none or it points at the deleted
        // business. With A deleted and B stored, B stays; with A stored, the first remaining
        // business takes its place.
        if (!saved || saved->business.id == target->id) {
            co_await SessionStorage::saveSession(token, fresh->businesses.first());
        }
        if (ctx.onOpenBusinessSelection) {
            ctx.onOpenBusinessSelection();
        }
    } else {
        // No business is left to open, so the stored session is removed before the shell is told
        // to sign out.
        co_await SessionStorage::clearSession();
        if (ctx.onLogout) {
            ctx.onLogout();
        }
    }
    if (self) {
        emit deleteFinished();
    }
}

// Follows the same steps as deleteStore(), but a success has one outcome: the stored session is
// cleared and the shell signs out.
QCoro::Task<void> DangerZoneSection::deleteAccount() {
    if (!m_token || !m_session) {
        co_return;
    }
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(plainText(QStringLiteral("Permanently delete your user account (") + m_session->user.email +
                                QStringLiteral(") and all business data.")));
    column->addWidget(plainText(QStringLiteral("This action cannot be undone. All owned workspaces and records will be purged "
                                               "immediately.")));
    column->addWidget(plainText(QStringLiteral("Type \"DELETE\" to confirm:")));
    auto* input = new QLineEdit;
    input->setObjectName(QStringLiteral("confirmInput"));
    input->setPlaceholderText(QStringLiteral("DELETE"));
    ui::_inputDecoration(input, input->placeholderText());
    column->addWidget(input);
    // Outer spaces are ignored but case counts, unlike for the business name: " DELETE " passes
    // and "delete" doesn't.
    auto* card = new TypedConfirmCard(this, QStringLiteral("Delete User Account"), body, QStringLiteral("Delete Account"),
                                      [](const QString& text) { return text.trimmed() == QLatin1String("DELETE"); });
    QPointer self(this);
    const bool yes = co_await confirmer()(card);
    if (!yes || !self) {
        if (self) {
            emit deleteFinished();
        }
        co_return;
    }
    // Copied before the request so that onLogout can still be called when the section no longer
    // exists.
    const PageContext ctx = context();
    try {
        co_await ctx.clients->auth.deleteAccount(*m_token);
    } catch (const std::exception& e) {
        if (self) {
            showTopToast(this, QStringLiteral("Failed to delete account: ") + errorText(e), ToastType::error);
            emit deleteFinished();
        }
        co_return;
    }
    // Runs whether or not the section is alive, because the stored session belongs to an account
    // that has just been deleted.
    co_await SessionStorage::clearSession();
    // The toast and the signal need the section, so they come before onLogout hands control to the
    // shell.
    if (self) {
        showTopToast(this, QStringLiteral("Your account has been deleted."));
        emit deleteFinished();
    }
    if (ctx.onLogout) {
        ctx.onLogout();
    }
}

} // namespace settings_ui
