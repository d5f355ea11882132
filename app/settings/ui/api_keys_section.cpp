/*
 * Shows the API keys page: the public address, the active keys, and an integration snippet, with
 * dialogs to create and revoke a key. loadKeys finds the session, fetches the list and calls
 * refresh, which rebuilds the whole view from m_loading, m_error and m_keys. createKey and
 * revokeKey each ask first, send their request and then start a new load. These are coroutines, so
 * after each wait they check that the section still exists before they touch its members. A load
 * counter also lets a newer load overrule the reply of an older one.
 */
#include "app/shared/theme/theme_controller.hpp"
#include "app/settings/ui/api_keys_section.hpp"

#include "app/core/auth/ui/services/desktop_browser.hpp"
#include "app/core/auth/ui/services/session_storage.hpp"
#include "app/core/platform/app_settings.hpp"
#include "app/settings/ui/settings_rules.hpp"
#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/icon_button.hpp"
#include "app/shared/widgets/page_icons.hpp"
#include "app/shared/widgets/top_toast.hpp"

#include <QAbstractButton>
#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace settings_ui {

namespace {

// These code points lie in Unicode's private use area, so they mean something only in an icon font
// and must not be put into ordinary text.
constexpr char16_t kCloud = 0xe2bd;
constexpr char16_t kCopy = 0xe14d;
constexpr char16_t kKey = 0xe73c;
constexpr char16_t kDelete = 0xe872;
constexpr char16_t kBook = 0xe865;
constexpr char16_t kCheckCircle = 0xe86c;

void copyText(QWidget* context, const QString& text, const QString& toast) {
    QGuiApplication::clipboard()->setText(text);
    showTopToast(context, toast);
}

// Ends with a semicolon, so it can be joined to other style rules on either side. The generic
// monospace family steps in where the named font is not installed.
QString mono() {
    return QStringLiteral("font-family: 'DejaVu Sans Mono', monospace;");
}

/// One access type of the new-key dialog: its title over its description,
/// each wrapped within the tile rather than cut; the chosen tile has a tint
/// and a thicker accent border. The tiles of one dialog exclude each other.
class TypeChoiceTile : public QAbstractButton {
public:
    // The labels are children laid over the button, and the button itself paints only the frame
    // and tint behind them.
    TypeChoiceTile(const QString& title, const QString& description, QWidget* parent)
        : QAbstractButton(parent) {
        setCheckable(true);
        // Exclusion works among checkable buttons with the same parent, so the tiles of one dialog
        // must share one. A click on the chosen tile leaves it chosen, so one always stays
        // selected once one has been checked.
        setAutoExclusive(true);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(title);
        setMinimumHeight(56);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 10, 12, 10);
        column->setSpacing(2);
        for (const auto& [text, font, role] : {std::tuple{title, AppTheme::font(13, QFont::DemiBold), ColorRole::text},
                                               std::tuple{description, AppTheme::font(12), ColorRole::muted}}) {
            auto* label = new QLabel(text, this);
            // Shows the text as it is, even if it holds characters that Qt would otherwise read as
            // markup.
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            label->setFont(font);
            setTextRole(label, role);
            label->setStyleSheet(QStringLiteral("background: transparent;"));
            // The labels cover most of the tile; without this they could take the mouse events
            // that the button needs for its clicks.
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            column->addWidget(label);
        }
        column->addStretch(1);
        connect(this, &QAbstractButton::toggled, this, qOverload<>(&QWidget::update));
    }

protected:
    // QAbstractButton draws nothing of its own, so the checked look comes entirely from here.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool on = isChecked();
        const double pen = on ? 2 : 1;
        painter.setPen(QPen(on ? AppTheme::brand() : AppTheme::colors().border, pen));
        painter.setBrush(on ? QColor(37, 99, 235, 20) : QColor(Qt::transparent));
        // A stroke is centred on its path, so the rectangle shrinks by half the pen on each side:
        // 1 for the chosen tile, 0.5 for the others. Without that the outer half of the border
        // would be cut off at the widget's edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2), 8, 8);
    }
};

// Shows the name field and the two tiles in a confirm card and waits for the answer. Cancelling
// gives no value, which createKey takes as "do nothing"; otherwise the typed name is returned
// untrimmed.
QCoro::Task<std::optional<ApiKeysSection::NewKeyAnswer>> askForNewKey(QWidget* page) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(sectionLabel(QStringLiteral("Key Name")));
    auto* name = new QLineEdit(QStringLiteral("Storefront"));
    name->setPlaceholderText(QStringLiteral("e.g. Website Storefront, Mobile App"));
    ui::_inputDecoration(name, name->placeholderText());
    column->addWidget(name);
    column->addSpacing(6);
    column->addWidget(sectionLabel(QStringLiteral("Access Type")));
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(8);
    // Shared between this coroutine and the tiles' click handlers, so the choice can still be read
    // after the card and its tiles are gone.
    auto chosen = std::make_shared<QString>(QStringLiteral("publishable"));
    const QList<std::tuple<QString, QString, QString>> kinds = {
        {QStringLiteral("publishable"), QStringLiteral("Publishable (PK)"), QStringLiteral("Public safe · Web & apps")},
        {QStringLiteral("secret"), QStringLiteral("Secret (SK)"), QStringLiteral("Private · Server sync only")}};
    for (const auto& [value, title, text] : kinds) {
        auto* tile = new TypeChoiceTile(title, text, body);
        tile->setObjectName(QStringLiteral("kind-") + value);
        // Must match the start value of the shared choice, or the dialog would show one type and
        // return another. Setting it in code does not emit clicked, so only the user changes the
        // choice.
        tile->setChecked(value == *chosen);
        QObject::connect(tile, &QAbstractButton::clicked, body, [chosen, value = value] { *chosen = value; });
        tiles->addWidget(tile, 1);
    }
    column->addLayout(tiles);
    auto* card = new ConfirmCard(page, 400, QStringLiteral("New API Key"), body, QStringLiteral("Cancel"), QStringLiteral("Create"), false);
    // The field belongs to the card's body and may be deleted by the time the answer arrives. The
    // name is then empty, and createKey falls back to "Storefront".
    QPointer<QLineEdit> nameGuard(name);
    const bool yes = co_await ConfirmCard::confirm(card);
    if (!yes) {
        co_return std::nullopt;
    }
    const QString typed = nameGuard ? nameGuard->text() : QString();
    co_return ApiKeysSection::NewKeyAnswer{typed, *chosen};
}


/// Puts "Docs" and "New Key" at the right of the cloud address, 12 from it,
/// when the card has 560 or more inside; else in a row of their own under
/// the address, at its start, 12 below it.
class EndpointButtonsPlacer : public QObject {
public:
    // The card is the parent and so deletes this object with itself. The first call puts the
    // buttons under the address, as the card's width is not settled yet; the first resize then
    // decides.
    EndpointButtonsPlacer(QWidget* card, QWidget* buttons, QBoxLayout* head, QBoxLayout* titles)
        : QObject(card), m_card(card), m_buttons(buttons), m_head(head), m_titles(titles) {
        card->installEventFilter(this);
        place(false);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            // The limit applies to the space inside the margins. With 16 at each side, a card 592
            // wide has 560 inside and puts the buttons beside the address, while 591 leaves 559
            // and puts them under it.
            const QMargins m = m_card->layout()->contentsMargins();
            place(m_card->width() - m.left() - m.right() >= 560);
        }
        // The event is only watched, so the card must still get it to lay out its content.
        return false;
    }

private:
    // Moves the one button box between the two layouts, with a fresh spacer before it each time.
    void place(bool beside) {
        // Resizing sends many events, and only a change of side needs work. On the first call
        // m_beside is empty, which equals neither true nor false, so that call always goes
        // through.
        if (m_beside == beside) {
            return;
        }
        m_beside = beside;
        // The box is in at most one of the layouts; removing it from one that does not hold it
        // does nothing, so both can be asked without tracking which.
        m_head->removeWidget(m_buttons);
        m_titles->removeWidget(m_buttons);
        if (m_spacer != nullptr) {
            m_titles->removeItem(m_spacer);
            m_head->removeItem(m_spacer);
            // removeItem hands the spacer back without deleting it, so it has to be freed here.
            delete m_spacer;
        }
        // Beside the address the gap is 12 wide, under it 12 high, to suit the direction of the
        // layout that takes it.
        m_spacer = beside ? new QSpacerItem(12, 0, QSizePolicy::Fixed) : new QSpacerItem(0, 12, QSizePolicy::Minimum, QSizePolicy::Fixed);
        if (beside) {
            m_head->addSpacerItem(m_spacer);
            m_head->addWidget(m_buttons, 0, Qt::AlignVCenter);
        } else {
            m_titles->addSpacerItem(m_spacer);
            m_titles->addWidget(m_buttons, 0, Qt::AlignLeft);
        }
    }

    QWidget* m_card;
    QWidget* m_buttons;
    QBoxLayout* m_head;
    QBoxLayout* m_titles;
    QSpacerItem* m_spacer = nullptr;
    // Empty until the first placement; false would make the constructor's call look already done
    // and leave the buttons in no layout.
    std::optional<bool> m_beside;
};

} // namespace

// Cuts all slashes at the end, so that callers can add a path such as "/docs" without doubling
// one. A value made only of slashes becomes empty, which the page treats as not configured.
QString publicApiAddress() {
    QString address = AppSettings::value("VELTMARK_PUBLIC_API_URL", QStringLiteral("api/public_url"));
    while (address.endsWith(QLatin1Char('/'))) {
        address.chop(1);
    }
    return address;
}

// Shows a new key this one time, with two ways to copy it and Done to close. The key is kept in
// m_rawKey for the copy buttons and in the label for reading, and done() clears both.
CreatedKeyDialog::CreatedKeyDialog(QWidget* page, QString rawKey) : OverlayDialog(page, 480, 0.5), m_rawKey(std::move(rawKey)) {
    setDismissible(false);
    auto* column = new QVBoxLayout(card());
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setFixedSize(32, 32);
    icon->setAlignment(Qt::AlignCenter);
    AppFonts::showGlyph(icon, kCheckCircle, 18, ColorRole::success);
    setFillRole(icon, ColorRole::successWash12);
    icon->setStyleSheet(QStringLiteral("border-radius: 16px;"));
    top->addWidget(icon);
    top->addWidget(plainText(QStringLiteral("API Key Generated"), 17, QFont::Bold), 1);
    column->addLayout(top);
    column->addWidget(plainText(QStringLiteral("Make sure to copy your API key now. You will not be able to see it again.")));
    auto* box = borderedBox(QStringLiteral("rawKeyBox"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 8, 10);
    m_key = new QLabel(m_rawKey);
    m_key->setObjectName(QStringLiteral("rawKey"));
    m_key->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_key->setWordWrap(true);
    setTextRole(m_key, ColorRole::success);
    m_key->setStyleSheet(mono() + QStringLiteral(" font-size: 13px;"));
    row->addWidget(m_key, 1);
    auto* copyIcon = new IconButton(kCopy, 18);
    copyIcon->setToolTip(QStringLiteral("Copy API Key"));
    // Reads m_rawKey at the time of the click, so it copies the key only while the dialog still
    // holds it.
    connect(copyIcon, &IconButton::clicked, this, [this] { copyText(this, m_rawKey, QStringLiteral("Key copied to clipboard!")); });
    row->addWidget(copyIcon);
    column->addWidget(box);
    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    m_copy = outlinedButton(QStringLiteral("Copy Key"), kCopy);
    m_done = filledButton(QStringLiteral("Done"));
    actions->addWidget(m_copy);
    actions->addWidget(m_done);
    column->addLayout(actions);
    connect(m_copy, &QPushButton::clicked, this, [this] { copyText(this, m_rawKey, QStringLiteral("Key copied to clipboard!")); });
    connect(m_done, &QPushButton::clicked, this, [this] { done(kClosed); });
}

QString CreatedKeyDialog::shownKey() const {
    return m_key->text();
}

// Clears the member and the label before the base class closes the dialog, so shownKey() is
// already empty for whatever runs on closing.
void CreatedKeyDialog::done(int result) {
    // The key is kept nowhere once the dialog closes.
    m_rawKey.fill(QLatin1Char(' '));
    m_rawKey.clear();
    m_key->clear();
    OverlayDialog::done(result);
    // Done is called from a button inside this dialog, so deletion has to wait until that click
    // has been handled. Code that keeps a pointer from keyCreated must not use it after the dialog
    // closes.
    deleteLater();
}

// Gives a reference to the one prompt of the program, so assigning to it replaces the dialog for
// every section. createKey looks it up on each call, so a replacement takes effect at once.
ApiKeysSection::NewKeyPrompt& ApiKeysSection::newKeyPrompt() {
    static NewKeyPrompt prompt = askForNewKey;
    return prompt;
}

// The layout must exist before loadKeys runs, because loadKeys calls refresh before its first wait
// and refresh adds the view to that layout.
ApiKeysSection::ApiKeysSection(PageContext context, QWidget* parent) : SectionContent(std::move(context), parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The returned task is not awaited: the coroutine starts at once and carries on by itself,
    // reporting its end through loadFinished.
    loadKeys();
}

QString ApiKeysSection::endpointState() {
    // A fixed label: the back end's state is not tested here.
    return QStringLiteral("ONLINE");
}

// Takes the token and the business id from the page only as a pair, so the two never come from
// different sessions. If either is null, what was found earlier stays in place.
void ApiKeysSection::resolveCredentials() {
    if (!context().accessToken.isNull() && !context().businessId.isNull()) {
        m_token = context().accessToken;
        m_businessId = context().businessId;
    }
}

// Fetches the keys and shows the result, with the loading box in between. It may be called again
// while a load is still waiting.
QCoro::Task<void> ApiKeysSection::loadKeys() {
    // Marks this load as the newest. If load 1 is waiting when a revoke starts load 2, the counter
    // is 2, so the reply to load 1 no longer matches and is dropped without a signal; load 2 then
    // ends the loading state.
    const quint64 generation = ++m_loadGeneration;
    m_loading = true;
    m_error.reset();
    refresh();
    // The section may be deleted during a wait. This guard lives in the coroutine's own frame, so
    // it can be read even then, while members cannot.
    QPointer self(this);
    resolveCredentials();
    // The saved session is read only when neither the page nor an earlier load has given both
    // values.
    if (!m_token || !m_businessId) {
        const std::optional<SavedSession> saved = co_await SessionStorage::loadSession();
        if (!self) {
            co_return;
        }
        if (saved) {
            m_token = saved->accessToken;
            m_businessId = saved->business.id;
        }
    }
    if (!m_token || !m_businessId) {
        m_error = QStringLiteral("Sign in required to manage API credentials.");
        m_loading = false;
        refresh();
        emit loadFinished();
        co_return;
    }
    try {
        const QList<QJsonObject> keys = co_await context().clients->auth.listApiKeys(*m_token, *m_businessId);
        // A reply for a deleted section or an overtaken load must change nothing. The catch branch
        // makes the same check, as a late failure could otherwise replace a newer list with an
        // error.
        if (!self || generation != m_loadGeneration) {
            co_return;
        }
        m_keys.clear();
        for (const QJsonObject& key : keys) {
            if (isActiveKey(key)) {
                m_keys.append(key);
            }
        }
        m_loading = false;
    } catch (const std::exception& e) {
        if (!self || generation != m_loadGeneration) {
            co_return;
        }
        m_error = errorText(e);
        m_loading = false;
    }
    refresh();
    emit loadFinished();
}

// Asks for the name and type, creates the key, and shows its raw text. createFinished comes on
// cancel, success and failure alike, but not once the section is gone.
QCoro::Task<void> ApiKeysSection::createKey() {
    QPointer self(this);
    const std::optional<NewKeyAnswer> answer = co_await newKeyPrompt()(this);
    if (!self) {
        co_return;
    }
    // Covers a cancelled dialog as well as a click made without a session; neither sends a
    // request.
    if (!answer || !m_token || !m_businessId) {
        emit createFinished();
        co_return;
    }
    // A name of blanks only becomes "Storefront", and " Shop " is sent as "Shop".
    const QString name = answer->name.trimmed().isEmpty() ? QStringLiteral("Storefront") : answer->name.trimmed();
    try {
        const QJsonObject created = co_await context().clients->auth.createApiKey(*m_token, *m_businessId, answer->keyType, name);
        if (!self) {
            co_return;
        }
        QString rawKey = created.value(QStringLiteral("raw_key")).toString();
        // Not awaited, so the key dialog opens without waiting for the new list.
        loadKeys();
        // A reply without a "raw_key" text gives an empty string; the list is still reloaded, but
        // there is nothing to show in a dialog.
        if (!rawKey.isEmpty()) {
            auto* dialog = new CreatedKeyDialog(this, rawKey);
            rawKey.fill(QLatin1Char(' '));
            dialog->open();
            // Sent after open(), so a receiver gets a dialog that is already showing. The dialog
            // deletes itself when it closes.
            emit keyCreated(dialog);
        }
    } catch (const std::exception& e) {
        if (self) {
            showTopToast(this, QStringLiteral("Failed to create key: ") + errorText(e), ToastType::error);
        }
    }
    if (self) {
        emit createFinished();
    }
}

// Asks before it revokes. The id and name are taken by value because the coroutine needs them
// after its waits, when a caller's strings may be gone; references would dangle.
QCoro::Task<void> ApiKeysSection::revokeKey(QString keyId, QString keyName) {
    QPointer self(this);
    auto* card = new ConfirmCard(this, 420, QStringLiteral("Revoke Key"),
                                 plainText(QStringLiteral("Revoke \"") + keyName +
                                           QStringLiteral("\"? Any website or app using this token will lose access immediately.")),
                                 QStringLiteral("Cancel"), QStringLiteral("Revoke"), true);
    card->setObjectName(QStringLiteral("revokeCard"));
    const bool yes = co_await ConfirmCard::confirm(card);
    if (!self) {
        co_return;
    }
    // Credentials are tested after the question, so a confirmed revoke without a session ends
    // quietly, with revokeFinished but no request.
    if (!yes || !m_token || !m_businessId) {
        emit revokeFinished();
        co_return;
    }
    try {
        co_await context().clients->auth.revokeApiKey(*m_token, *m_businessId, keyId);
        if (!self) {
            co_return;
        }
        m_keys.removeIf([&](const QJsonObject& key) { return key.value(QStringLiteral("id")).toString() == keyId; });
        showTopToast(this, QStringLiteral("Key deleted."));
        refresh();
        // Starts a full load, whose reply then replaces the list that was shortened here.
        loadKeys();
    } catch (const std::exception& e) {
        if (self) {
            showTopToast(this, QStringLiteral("Failed: ") + errorText(e), ToastType::error);
        }
    }
    if (self) {
        emit revokeFinished();
    }
}

// Builds a new view from the current state and swaps it for the old one; no widget is updated in
// place. Loading wins over an error, and an error wins over the keys, so a failed load hides any
// keys from before.
void ApiKeysSection::refresh() {
    if (m_view != nullptr) {
        // Hidden at once, so the old view takes no room beside the new one. It is deleted later
        // because refresh can run from a click on a button inside that view, which must live until
        // its signal has returned.
        m_view->hide();
        m_view->deleteLater();
    }
    if (m_loading) {
        m_view = loadingBox();
    } else if (m_error) {
        m_view = loadErrorCard(*m_error, [this] { loadKeys(); });
    } else {
        m_view = new QWidget;
        auto* column = new QVBoxLayout(m_view);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        const QString address = publicApiAddress();
        column->addWidget(sectionLabel(QStringLiteral("Endpoint & Gateway")));
        QWidget* endpoint = borderedBox(QStringLiteral("endpointCard"));
        auto* endpointRow = new QVBoxLayout(endpoint);
        endpointRow->setContentsMargins(16, 14, 16, 14);
        auto* head = new QHBoxLayout;
        auto* icon = new QLabel;
        icon->setFixedSize(40, 40);
        icon->setAlignment(Qt::AlignCenter);
        AppFonts::showGlyph(icon, kCloud, 20, ColorRole::accent);
        setFillRole(icon, ColorRole::accentWash10);
        icon->setStyleSheet(QStringLiteral("border-radius: 8px;"));
        head->addWidget(icon);
        auto* titles = new QVBoxLayout;
        auto* titleRow = new QHBoxLayout;
        titleRow->addWidget(plainText(QStringLiteral("Cloud REST API"), 14, QFont::Bold));
        auto* state = new QLabel(endpointState());
        state->setObjectName(QStringLiteral("endpointState"));
        setTextRole(state, ColorRole::success);
        setFillRole(state, ColorRole::successWash12);
        state->setStyleSheet(QStringLiteral("border-radius: 6px; padding: 1px 6px; font-size: 10px; font-weight: bold;"));
        titleRow->addWidget(state);
        titleRow->addStretch(1);
        titles->addLayout(titleRow);
        auto* addressRow = new QHBoxLayout;
        QLabel* addressText = plainText(address.isEmpty() ? QStringLiteral("The public API address is not configured for this installation.")
                                                          : address,
                                        12, QFont::Normal, address.isEmpty());
        addressText->setObjectName(QStringLiteral("cloudAddress"));
        // The notice wraps, so that it never holds the card wider than the
        // width at which the buttons move under it.
        addressText->setWordWrap(address.isEmpty());
        if (!address.isEmpty()) {
            // Adds to the style that plainText has set; setting mono() alone would throw that
            // style away.
            addressText->setStyleSheet(addressText->styleSheet() + mono());
        }
        addressRow->addWidget(addressText, 1);
        if (!address.isEmpty()) {
            auto* copy = new IconButton(kCopy, 16);
            copy->setDiameter(26);
            // The address is captured by value, since the local variable ends with this call while
            // the button lives on.
            connect(copy, &IconButton::clicked, this, [this, address] { copyText(this, address, QStringLiteral("Base URL copied!")); });
            addressRow->addWidget(copy);
        }
        titles->addLayout(addressRow);
        head->addLayout(titles, 1);
        endpointRow->addLayout(head);
        auto* buttonsBox = new QWidget;
        buttonsBox->setObjectName(QStringLiteral("endpointButtons"));
        auto* buttons = new QHBoxLayout(buttonsBox);
        buttons->setContentsMargins(0, 0, 0, 0);
        QPushButton* docs = outlinedButton(QStringLiteral("Docs"), kBook);
        // Without an address the button stays disabled, so the browser is never sent to a bare
        // "/docs".
        docs->setEnabled(!address.isEmpty());
        connect(docs, &QPushButton::clicked, this, [address] { DesktopBrowser::launch(address + QStringLiteral("/docs")); });
        QPushButton* create = filledButton(QStringLiteral("New Key"), PageIcons::add);
        create->setObjectName(QStringLiteral("newKey"));
        connect(create, &QPushButton::clicked, this, [this] { createKey(); });
        buttons->addWidget(docs);
        buttons->addWidget(create);
        // Owned by the card, so the pointer need not be kept. It has to come after head is in the
        // card's layout, so that the button box gets the card as its parent when it is placed.
        new EndpointButtonsPlacer(endpoint, buttonsBox, head, titles);
        column->addWidget(endpoint);

        column->addWidget(sectionLabel(QStringLiteral("Active Keys")));
        if (m_keys.isEmpty()) {
            QWidget* empty = borderedBox(QStringLiteral("emptyKeys"));
            auto* emptyColumn = new QVBoxLayout(empty);
            emptyColumn->setContentsMargins(16, 20, 16, 20);
            auto* keyIcon = new QLabel;
            AppFonts::showGlyph(keyIcon, kKey, 26, ColorRole::muted);
            emptyColumn->addWidget(keyIcon, 0, Qt::AlignCenter);
            QLabel* title = plainText(QStringLiteral("No API keys generated"), 14, QFont::DemiBold);
            title->setAlignment(Qt::AlignCenter);
            emptyColumn->addWidget(title);
            QLabel* text = plainText(QStringLiteral("Create a Publishable Key (PK) to connect your website, storefront, or mobile app."),
                                     12, QFont::Normal, true);
            text->setAlignment(Qt::AlignCenter);
            emptyColumn->addWidget(text);
            column->addWidget(empty);
        }
        for (const QJsonObject& key : m_keys) {
            QWidget* row = borderedBox(QStringLiteral("keyRow"));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(12, 10, 8, 10);
            // Picks both the icon and the label, so the two cannot disagree: every key that is not
            // publishable is shown with a lock as secret.
            const bool publishable = isPublishableKey(key);
            auto* keyIcon = new QLabel;
            keyIcon->setFixedSize(38, 38);
            keyIcon->setAlignment(Qt::AlignCenter);
            AppFonts::showGlyph(keyIcon, publishable ? kKey : PageIcons::lock, 18, ColorRole::text);
            setFillRole(keyIcon, ColorRole::textWash6);
            keyIcon->setStyleSheet(QStringLiteral("border-radius: 8px;"));
            line->addWidget(keyIcon);
            auto* texts = new QVBoxLayout;
            auto* nameRow = new QHBoxLayout;
            QLabel* name = plainText(keyName(key), 14, QFont::DemiBold);
            name->setWordWrap(false);
            name->setObjectName(QStringLiteral("keyName"));
            nameRow->addWidget(name);
            auto* kind = new QLabel;
            setRoleText(kind, publishable ? QStringLiteral("<span style='color:{accent}'>●</span> Publishable")
                                          : QStringLiteral("<span style='color:{purple}'>●</span> Secret"));
            kind->setObjectName(QStringLiteral("keyKind"));
            kind->setStyleSheet(QStringLiteral("font-size: 11px;"));
            nameRow->addWidget(kind);
            nameRow->addStretch(1);
            texts->addLayout(nameRow);
            // Shows the stored prefix followed by twelve bullets, so "ab" reads as "ab" and twelve
            // dots. The number of bullets is fixed and says nothing about the key's length.
            QString meta = key.value(QStringLiteral("key_prefix")).toString() + QString(12, QChar(0x2022));
            const QString created = keyCreatedText(key.value(QStringLiteral("created_at")).toString());
            // The separator is added only with a date, so a key without a creation text does not
            // end in a loose dot.
            if (!created.isEmpty()) {
                meta += QStringLiteral("  ·  ") + created;
            }
            QLabel* metaText = plainText(meta, 12, QFont::Normal, true);
            metaText->setObjectName(QStringLiteral("keyMeta"));
            metaText->setTextInteractionFlags(Qt::TextSelectableByMouse);
            metaText->setStyleSheet(metaText->styleSheet() + mono());
            texts->addWidget(metaText);
            line->addLayout(texts, 1);
            auto* revoke = new IconButton(kDelete, 18);
            revoke->setObjectName(QStringLiteral("revokeKey"));
            revoke->setToolTip(QStringLiteral("Revoke Key"));
            revoke->setRole(ColorRole::danger);
            // The button keeps its own copies of the id and title, because a later load replaces
            // m_keys and a reference to this entry would not survive it.
            const QString id = key.value(QStringLiteral("id")).toString();
            const QString keyTitle = keyName(key);
            connect(revoke, &IconButton::clicked, this, [this, id, keyTitle] { revokeKey(id, keyTitle); });
            line->addWidget(revoke);
            column->addWidget(row);
        }

        column->addWidget(sectionLabel(QStringLiteral("Integration Snippet")));
        QWidget* snippetCard = borderedBox(QStringLiteral("snippetCard"));
        auto* snippetColumn = new QVBoxLayout(snippetCard);
        snippetColumn->setContentsMargins(14, 12, 14, 14);
        auto* snippetHead = new QHBoxLayout;
        snippetHead->addWidget(plainText(QStringLiteral("Catalog Fetch Request"), 14, QFont::DemiBold), 1);
        // The label and the copy button use this same string, so what is copied is what is shown.
        const QString snippet = integrationSnippet(address.isEmpty() ? QStringLiteral("https://<your-api-address>") : address);
        QPushButton* copyCode = outlinedButton(QStringLiteral("Copy Code"), kCopy);
        connect(copyCode, &QPushButton::clicked, this,
                [this, snippet] { copyText(this, snippet, QStringLiteral("Snippet copied to clipboard!")); });
        snippetHead->addWidget(copyCode);
        snippetColumn->addLayout(snippetHead);
        auto* code = new QLabel(snippet);
        code->setObjectName(QStringLiteral("snippet"));
        code->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Wrapping would break the snippet's lines in places where the copied text has no break.
        code->setWordWrap(false);
        setTextRole(code, ColorRole::codeText);
        setFillRole(code, ColorRole::codeFill);
        code->setStyleSheet(mono() + QStringLiteral(" border-radius: 6px; padding: 12px; font-size: 12px;"));
        snippetColumn->addWidget(code);
        column->addWidget(snippetCard);
    }
    // The cast relies on the constructor having installed a QVBoxLayout; a change of layout type
    // there must be made here too. All three branches have set m_view by now.
    static_cast<QVBoxLayout*>(layout())->addWidget(m_view);
}

} // namespace settings_ui
