/*
 * Shows and saves which actions of a business send notifications, and registers the device for
 * native push. The chosen rule keys live in m_rules; loadSettings() fills it, the toggles change
 * it and saveSettings() sends it. Widgets hold no state of their own that matters: each change
 * updates the members and calls refresh(), which builds a new view from them. The load, save and
 * push coroutines each have their own busy flag and finishing signal, and check after an await
 * that the section still exists.
 */
#include "app/settings/ui/notifications_section.hpp"

#include "app/notifications/ui/services/native_push_permission.hpp"
#include "app/settings/api/settings_api_client.hpp"
#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/widgets/button_text.hpp"
#include "app/shared/widgets/top_toast.hpp"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace settings_ui {

namespace {

// A group key not listed here gets the last glyph, so a new group still shows an icon.
char16_t groupGlyph(const QString& key) {
    if (key == QLatin1String("sales")) return 0xf17e;
    if (key == QLatin1String("purchasing")) return 0xe8cc;
    if (key == QLatin1String("stock")) return 0xe1a1;
    if (key == QLatin1String("finance")) return 0xe850;
    if (key == QLatin1String("contacts")) return 0xe7fb;
    return 0xe8b8;
}

} // namespace

// The heading is added once and stays, while refresh() swaps only the view below it. Loading comes
// last because it calls refresh(), which needs the layout.
NotificationsSection::NotificationsSection(PageContext context, QWidget* parent) : SectionContent(std::move(context), parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(sectionLabel(QStringLiteral("Notification Rules")));
    loadSettings();
}

// Reloads only for another token or business. Other context changes leave the view alone, and with
// it the toggles that haven't been saved.
void NotificationsSection::contextChanged(const PageContext& previous) {
    if (previous.accessToken != context().accessToken || previous.businessId != context().businessId) {
        loadSettings();
    }
}

// Finds the toggle by the object name given in refresh(), and only in the current view. Gives null
// while loading, after a load error or for an unknown key; ruleChip() works the same way.
BoxToggle* NotificationsSection::groupToggle(const QString& groupKey) const {
    return m_view ? m_view->findChild<BoxToggle*>(QStringLiteral("group-") + groupKey) : nullptr;
}

QCheckBox* NotificationsSection::ruleChip(const QString& ruleKey) const {
    return m_view ? m_view->findChild<QCheckBox*>(QStringLiteral("rule-") + ruleKey) : nullptr;
}

// Call it after every change of a member that the view shows. Pointers to widgets of the old view,
// such as those from groupToggle(), are not to be used afterwards.
void NotificationsSection::refresh() {
    if (m_view != nullptr) {
        m_view->hide();
        // Deleted later and not at once, because refresh() is often reached from a click on a
        // toggle, chip or button inside this very view.
        m_view->deleteLater();
    }
    m_view = new QWidget;
    // The old button goes away with its view, and the loading and error branches return before a
    // new one is made, so the pointer must be null for them.
    m_save = nullptr;
    auto* column = new QVBoxLayout(m_view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    static_cast<QVBoxLayout*>(layout())->addWidget(m_view);
    if (m_loading) {
        column->addWidget(loadingBox());
        return;
    }
    if (m_error) {
        QLabel* text = plainText(*m_error);
        text->setObjectName(QStringLiteral("errorText"));
        text->setAlignment(Qt::AlignCenter);
        column->addSpacing(32);
        column->addWidget(text);
        column->addSpacing(32);
        return;
    }
    const AppThemeColors c = AppTheme::colors();
    const auto tile = [&](char16_t glyph, int size) {
        auto* icon = new QLabel;
        icon->setFixedSize(size, size);
        icon->setAlignment(Qt::AlignCenter);
        AppFonts::showGlyph(icon, glyph, 18, ColorRole::accent);
        setFillRole(icon, ColorRole::accentWash10);
        icon->setStyleSheet(QStringLiteral("border-radius: 8px;"));
        return icon;
    };
    QWidget* push = borderedBox(QStringLiteral("pushCard"));
    auto* pushRow = new QHBoxLayout(push);
    pushRow->setContentsMargins(14, 12, 14, 12);
    pushRow->addWidget(tile(0xe7f4, 38));
    auto* pushTexts = new QVBoxLayout;
    pushTexts->addWidget(plainText(QStringLiteral("Native Push"), 14, QFont::DemiBold));
    QLabel* status = plainText(m_pushStatus, 12, QFont::Normal, true);
    status->setObjectName(QStringLiteral("pushStatus"));
    pushTexts->addWidget(status);
    pushRow->addLayout(pushTexts, 1);
    QPushButton* enable = outlinedButton(m_pushBusy ? QStringLiteral("…") : QStringLiteral("Enable"));
    enable->setObjectName(QStringLiteral("enablePush"));
    enable->setFixedSize(112, 36);
    enable->setEnabled(!m_pushBusy);
    connect(enable, &QPushButton::clicked, this, [this] { enableNativePush(); });
    pushRow->addWidget(enable);
    column->addWidget(push);

    for (const NotificationGroup& group : notificationGroups()) {
        QWidget* card = borderedBox(QStringLiteral("groupCard"));
        auto* cardColumn = new QVBoxLayout(card);
        cardColumn->setContentsMargins(14, 12, 14, 12);
        cardColumn->setSpacing(10);
        auto* top = new QHBoxLayout;
        top->addWidget(tile(groupGlyph(group.key), 38), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(plainText(group.label, 14, QFont::DemiBold));
        texts->addWidget(plainText(group.description, 12, QFont::Normal, true));
        // Counts only this group's actions. m_rules holds the keys of all groups together, so its
        // size would be the wrong number.
        int on = 0;
        for (const NotificationAction& action : group.actions) {
            on += m_rules.contains(action.key) ? 1 : 0;
        }
        QLabel* count = plainText(QString::number(on) + QStringLiteral(" of ") + QString::number(group.actions.size()) +
                                      QStringLiteral(" actions enabled"),
                                  11, QFont::Medium, true);
        count->setObjectName(QStringLiteral("count-") + group.key);
        texts->addWidget(count);
        top->addLayout(texts, 1);
        auto* toggle = new BoxToggle;
        toggle->setObjectName(QStringLiteral("group-") + group.key);
        toggle->setAccessibleName(group.label);
        // The group toggle is on only when every action is: with 2 of 3 enabled it shows off,
        // while the count line still says 2 of 3.
        const bool all = on == group.actions.size();
        toggle->show(all);
        // The key is copied for the handler, which runs long after the loop's `group` reference
        // has ended.
        const QString key = group.key;
        toggle->setHandler([this, key](bool value) { toggleGroup(key, value); });
        top->addWidget(toggle, 0, Qt::AlignTop);
        cardColumn->addLayout(top);
        auto* chips = new QGridLayout;
        chips->setSpacing(8);
        for (int i = 0; i < group.actions.size(); ++i) {
            const NotificationAction& action = group.actions[i];
            auto* chip = new QCheckBox(literalText(action.label));
            chip->setObjectName(QStringLiteral("rule-") + action.key);
            chip->setChecked(m_rules.contains(action.key));
            const QString ruleKey = action.key;
            // clicked fires for the user's clicks and not for setChecked(), so setting the box
            // from m_rules can't call back into toggleAction().
            connect(chip, &QCheckBox::clicked, this, [this, ruleKey](bool checked) { toggleAction(ruleKey, checked); });
            // Fills three columns row by row: the fifth chip, i = 4, goes to row 1, column 1,
            // counted from 0.
            chips->addWidget(chip, i / 3, i % 3);
        }
        cardColumn->addLayout(chips);
        column->addWidget(card);
    }
    m_save = filledButton(m_saving ? QStringLiteral("Saving…") : QStringLiteral("Save Notification Settings"));
    m_save->setObjectName(QStringLiteral("saveRules"));
    m_save->setFixedHeight(44);
    m_save->setEnabled(!m_saving);
    connect(m_save, &QPushButton::clicked, this, [this] { saveSettings(); });
    column->addSpacing(8);
    column->addWidget(m_save);
    Q_UNUSED(c);
}

// Loads may overlap when the context changes during a request. Each takes its own generation
// number, and only the newest may write its result; an older one ends without a redraw or a
// signal.
QCoro::Task<void> NotificationsSection::loadSettings() {
    // If load 1 is still waiting when load 2 starts, m_loadGeneration is 2 and the answer to load
    // 1 is dropped. The number rises before the session check, so losing the session also discards
    // a pending answer.
    const quint64 generation = ++m_loadGeneration;
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        m_loading = false;
        m_error = QStringLiteral("Sign in and select a business to manage notifications.");
        refresh();
        emit loadFinished();
        co_return;
    }
    m_loading = true;
    m_error.reset();
    refresh();
    QPointer self(this);
    try {
        const BusinessSettingsRecord record = co_await ctx.clients->settings.getSettings(ctx.accessToken, ctx.businessId, false);
        if (!self || generation != m_loadGeneration) {
            co_return;
        }
        m_rules = _normalizeRules(record.notificationRules);
        m_loading = false;
    } catch (const std::exception& e) {
        // A late failure is dropped like a late answer, otherwise it would put an error over the
        // newer load's result.
        if (!self || generation != m_loadGeneration) {
            co_return;
        }
        m_loading = false;
        m_error = errorText(e);
    }
    refresh();
    emit loadFinished();
}

// Adds or removes all keys of one group and leaves the other groups as they are. Adding a key that
// is already there changes nothing, since m_rules is a set, and an unknown group key only causes a
// redraw.
void NotificationsSection::toggleGroup(const QString& groupKey, bool on) {
    QSet<QString> next = m_rules;
    for (const NotificationGroup& group : notificationGroups()) {
        if (group.key == groupKey) {
            for (const NotificationAction& action : group.actions) {
                if (on) {
                    next.insert(action.key);
                } else {
                    next.remove(action.key);
                }
            }
        }
    }
    m_rules = next;
    refresh();
}

// Redraws the whole view for one chip because the group's count and toggle depend on it too. The
// change stays local until saveSettings() is run.
void NotificationsSection::toggleAction(const QString& ruleKey, bool on) {
    QSet<QString> next = m_rules;
    if (on) {
        next.insert(ruleKey);
    } else {
        next.remove(ruleKey);
    }
    m_rules = next;
    refresh();
}

// Sends only the notification rules, so the update carries no other setting. A failure leaves
// m_rules as it is, and the user can save again without repeating the choices.
QCoro::Task<void> NotificationsSection::saveSettings() {
    if (m_saving) {
        co_return;
    }
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        showTopToast(this, kNoSession, ToastType::error);
        co_return;
    }
    BusinessSettingsUpdate update;
    // Taken before the first await. A chip changed while the request runs is kept in m_rules but
    // is not part of this update.
    update.notificationRules = sortedRules(m_rules);
    // Set before the redraw, which then shows a disabled button with the saving text.
    m_saving = true;
    refresh();
    QPointer self(this);
    try {
        co_await sendUpdate(ctx, update, m_identity, this);
        if (!self) {
            co_return;
        }
        showTopToast(this, QStringLiteral("Notification settings saved."));
    } catch (const std::exception& e) {
        if (!self) {
            co_return;
        }
        showTopToast(this, errorText(e), ToastType::error);
    }
    // Reached after success and failure alike, so the button is usable again in both cases.
    m_saving = false;
    refresh();
    emit saveFinished();
}

// Asks the system for permission and registers the device only when permission and a push token
// are both there. The result is kept in m_pushStatus, because the label showing it is rebuilt with
// each refresh().
QCoro::Task<void> NotificationsSection::enableNativePush() {
    if (m_pushBusy) {
        co_return;
    }
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        showTopToast(this, kNoSession, ToastType::error);
        co_return;
    }
    // Disables the Enable button through the redraw and stops a second call at the top, so one
    // permission request runs at a time.
    m_pushBusy = true;
    refresh();
    QPointer self(this);
    try {
        const NativePushPermissionResult result = co_await NativePushPermission::request();
        if (!self) {
            co_return;
        }
        if (!result.granted) {
            m_pushStatus = QStringLiteral("Push notification permission was not allowed.");
            showTopToast(this, QStringLiteral("Push permission was not allowed."), ToastType::error);
        } else if (!result.hasPushToken()) {
            m_pushStatus = QStringLiteral("Permission allowed. Push token provider is not configured yet.");
            showTopToast(this, QStringLiteral("Permission allowed. Push provider needed next."));
        } else {
            // Uses the context copied at the start, so the device is registered for the business
            // that was open when the button was pressed, even if the context has changed since.
            co_await ctx.clients->push.registerDevice(ctx.accessToken, ctx.businessId, result.platform, result.deviceToken,
                                                      result.deviceName, result.appVersion);
            // Registration is a second await, so the section has to be checked again before its
            // members are written.
            if (!self) {
                co_return;
            }
            m_pushStatus = QStringLiteral("Native push is enabled on this device.");
            showTopToast(this, QStringLiteral("Native push enabled."));
        }
    } catch (const std::exception& e) {
        if (!self) {
            co_return;
        }
        // Covers a failed permission request as well as a failed registration; the message stays
        // in the card after the toast is gone.
        m_pushStatus = errorText(e);
        showTopToast(this, m_pushStatus, ToastType::error);
    }
    m_pushBusy = false;
    refresh();
    emit pushFinished();
}

} // namespace settings_ui
