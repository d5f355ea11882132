/*
 * Shows and edits one business's profile: logo, currency, contact fields, VAT and the location
 * PIN. A load copies the server's record into the widgets and keeps it in m_loaded, which Cancel
 * restores from and a save compares against. Edits stay in the form until a save sends them all in
 * one update, and the answer becomes the new m_loaded. The PIN takes its own path: dialogs hand
 * their input to submitPin, which writes to the server and the stored session at once. The network
 * work runs in coroutines that may outlive the widget, so they check a QPointer after waiting and
 * before touching members.
 */
#include "app/settings/ui/business_profile_section.hpp"

#include "app/core/auth/ui/services/session_storage.hpp"
#include "app/core/backend/api_errors.hpp"
#include "app/settings/api/settings_api_client.hpp"
#include "app/settings/ui/location_pin_dialogs.hpp"
#include "app/settings/ui/settings_rules.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/utils/currency_formatter.hpp"
#include "app/shared/widgets/icon_button.hpp"
#include "app/shared/widgets/top_toast.hpp"

#include <QComboBox>
#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace settings_ui {

namespace {
// Both code points lie in Unicode's private use area, so they only show as pictures when drawn
// with the icon font through AppFonts::paintIcon.
constexpr char16_t kPhoto = 0xe3b0;     // photo_camera
constexpr char16_t kStorefront = 0xea12; // storefront
} // namespace

/// The 80 by 80 logo box: the logo, else the initials, else a placeholder.
class LogoBox : public QWidget {
public:
    // The widget is 12 pixels larger than the 80 pixel box so that the remove button can overhang
    // the corner: the box covers x 0 to 80 and y 8 to 88, the button x 70 to 92 and y 0 to 22.
    LogoBox(BusinessProfileSection* section) : m_section(section) {
        setFixedSize(92, 92);
        setCursor(Qt::PointingHandCursor);
        m_remove = new IconButton(AppIcons::close, 14, this);
        m_remove->setObjectName(QStringLiteral("removeLogo"));
        m_remove->setDiameter(22);
        m_remove->move(70, 0);
        connect(m_remove, &IconButton::clicked, this, [this] { m_section->removeLogo(); });
    }
    // Call this after the logo changes, since the remove button's visibility is set only here. A
    // plain update() is enough when just the name changed.
    void refresh() {
        m_remove->setVisible(m_section->logoBytes().has_value());
        update();
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            // The picker may answer long after the click, so the callback holds the section
            // through a QPointer and drops the answer if the section is gone or the path is empty.
            BusinessProfileSection::logoFilePicker()(this, [section = QPointer(m_section)](const QString& path) {
                if (section && !path.isEmpty()) {
                    section->useLogoFile(path);
                }
            });
        }
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(0, 8, 80, 80);
        const AppThemeColors c = AppTheme::colors();
        QPainterPath clip;
        clip.addRoundedRect(box, 10, 10);
        p.setClipPath(clip);
        p.fillRect(box, AppTheme::withOpacity(c.textPrimary, 0.06));
        const std::optional<QByteArray> bytes = m_section->logoBytes();
        QImage image;
        // There are three cases. Bytes that decode are drawn scaled to fit and centred; no bytes
        // gives the initials or the storefront icon; bytes that do not decode draw no picture, yet
        // still get the name strip and badge below, so the stored logo can be seen and removed.
        if (bytes && image.loadFromData(*bytes)) {
            const QImage scaled = image.scaled(box.size().toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
            p.drawImage(QPointF(box.center().x() - scaled.width() / 2.0, box.center().y() - scaled.height() / 2.0), scaled);
        } else if (!bytes) {
            // The name is tested for blank text first, so a field of spaces falls through to the
            // storefront icon whatever initials() would return for it.
            const QString initials = m_section->nameField()->text().trimmed().isEmpty() ? QString() : m_section->initials();
            if (initials.isEmpty()) {
                AppFonts::paintIcon(p, box, kStorefront, 30, c.textMuted);
            } else {
                p.setPen(c.textPrimary);
                p.setFont(AppTheme::font(26, QFont::Bold));
                p.drawText(box, Qt::AlignCenter, initials);
            }
        }
        if (bytes) {
            // The strip fills the box's lowest 18 pixels, y 70 to 88. The name is elided to 72
            // pixels, the 80 of the box less the 4 pixel margin on each side.
            const QRectF strip(box.left(), box.bottom() - 18, box.width(), 18);
            p.fillRect(strip, QColor(0, 0, 0, 150));
            p.setPen(Qt::white);
            p.setFont(AppTheme::font(10));
            const QString name = m_section->logoName().isEmpty() ? QStringLiteral("Logo") : m_section->logoName();
            p.drawText(strip.adjusted(4, 0, -4, 0), Qt::AlignCenter,
                       QFontMetrics(p.font()).elidedText(name, Qt::ElideRight, int(strip.width()) - 8));
        }
        p.setClipping(false);
        // With a logo the badge sits 6 pixels above the box's centre, at y 29 to 55, which keeps
        // it clear of the name strip that starts at y 70.
        const QRectF badge(box.center().x() - 13, box.center().y() - 13 - (bytes ? 6 : -18), 26, 26);
        p.setPen(Qt::NoPen);
        p.setBrush(bytes ? QColor(0, 0, 0, 120) : AppTheme::withOpacity(c.textPrimary, 0.0));
        if (bytes) {
            p.drawEllipse(badge);
            AppFonts::paintIcon(p, badge, kPhoto, 14, Qt::white);
        }
    }

private:
    BusinessProfileSection* m_section;
    IconButton* m_remove;
};

// Hands out a reference to one shared function, so assigning to it replaces the picker for every
// section from then on. A replacement has to call the callback with the chosen path.
BusinessProfileSection::LogoPicker& BusinessProfileSection::logoFilePicker() {
    // On the heap, a child of the logo's tile, without a loop of its own: it
    // goes with the section, and a pick reaches only a tile that exists.
    static LogoPicker picker = [](QWidget* parent, std::function<void(QString)> chosen) {
        auto* dialog = new QFileDialog(parent, QStringLiteral("Business Logo"), QString(),
                                       QStringLiteral("Images (*.png *.jpg *.jpeg *.webp)"));
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // The tile is the connection's context object, so the callback is dropped with it. A
        // cancelled dialog emits no fileSelected, and the callback then never runs.
        QObject::connect(dialog, &QFileDialog::fileSelected, parent,
                         [chosen = std::move(chosen)](const QString& path) { chosen(path); });
        // open() returns at once, so the dialog must live on the heap; WA_DeleteOnClose frees it
        // once it closes.
        dialog->open();
    };
    return picker;
}

BusinessProfileSection::BusinessProfileSection(PageContext context, QWidget* parent)
    : SectionContent(std::move(context), parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // buildForm runs before m_states is assigned, so nothing it calls may use refreshState. The
    // load starts last because it switches m_states and the buttons straight away.
    m_states = new SectionStates(buildForm());
    column->addWidget(m_states);
    loadSettings();
}

// Works from the text now in the field, not the saved name, so the logo box follows the typing.
QString BusinessProfileSection::initials() const {
    return _initials(m_name->text());
}

QWidget* BusinessProfileSection::buildForm() {
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(24);

    auto* logoBlock = new QVBoxLayout;
    logoBlock->setSpacing(8);
    logoBlock->addWidget(sectionLabel(QStringLiteral("Business Logo (max 5MB)")));
    m_logo = new LogoBox(this);
    logoBlock->addWidget(m_logo);
    column->addLayout(logoBlock);

    auto* currencyBlock = new QVBoxLayout;
    currencyBlock->setSpacing(6);
    currencyBlock->addWidget(sectionLabel(QStringLiteral("Default Currency")));
    m_currency = new ui::ChoiceBox;
    m_currency->setObjectName(QStringLiteral("currency"));
    ui::_inputDecoration(m_currency, QString());
    m_currency->setPlaceholderText(QStringLiteral("Select currency"));
    for (const QString& label : currencyLabels()) {
        // Each entry carries its currency code as item data; applySettings searches by it and
        // saveForm reads it back.
        m_currency->addItem(label, currencyCodeOf(label));
    }
    currencyBlock->addWidget(m_currency);
    column->addLayout(currencyBlock);

    m_name = new LabeledField(QStringLiteral("Business Name"), QStringLiteral("Enter business name"));
    m_website = new LabeledField(QStringLiteral("Website"), QStringLiteral("Enter website URL"));
    m_email = new LabeledField(QStringLiteral("Contact Email"), QStringLiteral("Enter contact email"));
    m_phone = new LabeledField(QStringLiteral("Contact Number"), QStringLiteral("Enter contact number"));
    m_address = new LabeledField(QStringLiteral("Business Location"), QStringLiteral("Enter business location"));
    m_website->edit()->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    m_email->edit()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_phone->edit()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    // The logo box paints initials taken from this field, so each edit has to repaint it.
    connect(m_name->edit(), &QLineEdit::textChanged, this, [this] { m_logo->update(); });
    for (LabeledField* field : {m_name, m_website, m_email, m_phone, m_address}) {
        column->addWidget(field);
    }

    auto* tax = new QVBoxLayout;
    tax->setSpacing(12);
    tax->addWidget(sectionLabel(QStringLiteral("Tax")));
    m_vatSwitch = new SwitchRow(QStringLiteral("Enable VAT"), QStringLiteral("Show VAT in POS checkout and save tax on sales."));
    m_vat = new LabeledField(QStringLiteral("VAT Percentage"), QStringLiteral("Enter VAT percentage"));
    m_vat->edit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_pricesSwitch = new SwitchRow(QStringLiteral("Prices include VAT"),
                                   QStringLiteral("Use this when shelf prices already include the VAT amount."));
    tax->addWidget(m_vatSwitch);
    tax->addWidget(m_vat);
    tax->addWidget(m_pricesSwitch);
    column->addLayout(tax);

    auto* security = new QVBoxLayout;
    security->setSpacing(12);
    security->addWidget(sectionLabel(QStringLiteral("Location Security & PIN Lock")));
    m_pinSwitch = new SwitchRow(QStringLiteral("Require PIN for this Location"),
                                QStringLiteral("Require a 4-digit PIN when switching into this store branch on shared computers."));
    m_pinSwitch->setHandler([this](bool value) { handlePinToggle(value); });
    security->addWidget(m_pinSwitch);
    m_changePin = outlinedButton(QStringLiteral("Change Location PIN"));
    m_changePin->setObjectName(QStringLiteral("changePin"));
    connect(m_changePin, &QPushButton::clicked, this, [this] { showSetPinModal(true); });
    security->addWidget(m_changePin, 0, Qt::AlignLeft);
    column->addLayout(security);

    column->addSpacing(16);
    auto* buttons = new QHBoxLayout;
    m_cancel = outlinedButton(QStringLiteral("Cancel"));
    m_save = filledButton(QStringLiteral("Save Changes"));
    m_save->setObjectName(QStringLiteral("saveProfile"));
    m_cancel->setFixedHeight(48);
    m_save->setFixedHeight(48);
    buttons->addWidget(m_cancel, 1);
    buttons->addWidget(m_save, 1);
    column->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, [this] { resetForm(); });
    connect(m_save, &QPushButton::clicked, this, [this] { saveForm(); });
    // Has to come after all the widgets are built, as it touches the switches, the PIN button and
    // the logo box.
    refreshSwitches();
    return form;
}

// Copies the flags into the switches; the flags are the truth and the widgets only show them.
// Whoever changes m_vatEnabled, m_pricesIncludeVat or m_pinEnabled must call this afterwards.
void BusinessProfileSection::refreshSwitches() {
    m_vatSwitch->toggle()->show(m_vatEnabled);
    m_vatSwitch->setHandler([this](bool on) {
        m_vatEnabled = on;
        if (!on) {
            // Prices cannot include a tax that is switched off, so turning VAT off by hand clears
            // this too, and turning it on again does not bring it back. A loaded record is
            // different: applySettings takes both flags as stored.
            m_pricesIncludeVat = false;
        }
        refreshSwitches();
    });
    m_pricesSwitch->toggle()->show(m_pricesIncludeVat);
    if (m_vatEnabled) {
        m_pricesSwitch->setHandler([this](bool on) {
            m_pricesIncludeVat = on;
            refreshSwitches();
        });
    } else {
        // With VAT off the row gets an empty handler, so a click on it cannot set
        // m_pricesIncludeVat.
        m_pricesSwitch->setHandler({});
    }
    m_pinSwitch->toggle()->show(m_pinEnabled);
    m_changePin->setVisible(m_pinEnabled);
    m_logo->refresh();
}

// Loading wins over an error, and an error over the form. Call this after changing m_loading,
// m_error or m_saving; the error view's retry starts a new load.
void BusinessProfileSection::refreshState() {
    if (m_loading) {
        m_states->showLoading();
    } else if (m_error) {
        m_states->showError(*m_error, [this] { loadSettings(); });
    } else {
        m_states->showContent();
    }
    m_save->setEnabled(!m_saving);
    m_cancel->setEnabled(!m_saving);
    m_save->setText(m_saving ? QStringLiteral("Saving…") : QStringLiteral("Save Changes"));
}

QCoro::Task<void> BusinessProfileSection::loadSettings() {
    // A copy held in the coroutine's frame, so it stays usable across the waits even if the
    // section is deleted.
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        m_loading = false;
        m_error = QStringLiteral("Open settings after selecting a business.");
        refreshState();
        emit loadFinished();
        co_return;
    }
    m_loading = true;
    m_error.reset();
    refreshState();
    QPointer self(this);
    try {
        const std::optional<SavedSession> saved = co_await SessionStorage::loadSession();
        if (!self) {
            co_return;
        }
        // The PIN flag is taken from the stored session, not from the settings record, and only if
        // that session belongs to this business. Otherwise the flag keeps its value.
        if (saved && saved->business.id == ctx.businessId) {
            m_pinEnabled = saved->business.pinEnabled;
        }
        BusinessSettingsRecord record = co_await ctx.clients->settings.getSettings(ctx.accessToken, ctx.businessId, true);
        if (!self) {
            co_return;
        }
        applySettings(record);
        m_loaded = record;
        m_loading = false;
    } catch (const std::exception& e) {
        if (!self) {
            co_return;
        }
        m_loading = false;
        m_error = settingsFailureText(e, QStringLiteral("Could not load business settings."));
    }
    refreshState();
    refreshSwitches();
    emit loadFinished();
}

// Overwrites the whole form with a record and discards unsaved edits; it serves the load, Cancel
// and the answer to a save. The PIN flag is left alone, so Cancel does not undo a PIN change.
void BusinessProfileSection::applySettings(const BusinessSettingsRecord& record) {
    m_name->setText(record.businessName);
    m_website->setText(record.website);
    m_email->setText(record.email);
    m_phone->setText(record.phone);
    m_address->setText(record.address);
    for (LabeledField* field : {m_name, m_website, m_email, m_phone, m_address, m_vat}) {
        field->setError(std::nullopt);
    }
    // A stored currency outside the five stays as an extra entry, so that a
    // save sends it back unchanged.
    while (m_currency->count() > currencyLabels().size()) {
        // Drops the extra entry a previous record may have added, so that repeated calls do not
        // pile them up.
        m_currency->removeItem(m_currency->count() - 1);
    }
    // Trimmed and upper-cased for the search only: a stored " usd " finds the entry with USD. The
    // label is tried first, then this code.
    const QString code = record.currencyCode.trimmed().toUpper();
    int index = currencyLabels().indexOf(record.currencyLabel);
    if (index < 0) {
        index = m_currency->findData(code);
    }
    if (index < 0 && !code.isEmpty()) {
        const QString label = record.currencyLabel.trimmed().isEmpty() ? record.currencyCode : record.currencyLabel;
        // The entry keeps the code exactly as stored, not the cleaned form used for the search,
        // because saveForm sends this item data.
        m_currency->addItem(label, record.currencyCode);
        index = m_currency->count() - 1;
    }
    // The index is still negative here only if the record has no code and an unknown label; the
    // first currency is then selected.
    m_currency->setCurrentIndex(index < 0 ? 0 : index);
    CurrencyFormatter::setCurrency(record.currencyCode);
    m_vatEnabled = record.vatEnabled;
    m_pricesIncludeVat = record.pricesIncludeTax;
    m_vat->setText(_formatPercent(record.vatRate));
    m_logoName = record.logoName.isEmpty() ? std::nullopt : std::optional<QString>(record.logoName);
    m_logoBytes = _decodeLogoData(record.logoData);
    // Marks the logo as unchanged since the record was read, which makes saveForm send the stored
    // text instead of encoding m_logoBytes again.
    m_logoTouched = false;
    refreshSwitches();
}

// Goes back to the last record loaded or saved. Before the first successful load there is none,
// and the call does nothing.
void BusinessProfileSection::resetForm() {
    if (m_loaded) {
        applySettings(*m_loaded);
    }
}

QCoro::Task<void> BusinessProfileSection::saveForm() {
    // A second call during a save returns without emitting saveFinished; the running save emits it
    // when it ends.
    if (m_saving) {
        co_return;
    }
    bool valid = true;
    // Sets or clears the field's message and can only turn valid to false. All four checks run, so
    // the user sees every error at once.
    const auto check = [&](LabeledField* field, const std::optional<QString>& message) {
        field->setError(message);
        valid = valid && !message;
    };
    check(m_name, validateRequired(m_name->text()));
    check(m_email, validateEmail(m_email->text()));
    check(m_phone, validateRequired(m_phone->text()));
    check(m_vat, _validateVatRate(m_vat->text(), m_vatEnabled));
    if (!valid) {
        emit saveFinished();
        co_return;
    }
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        showTopToast(this, QStringLiteral("Select a business before saving settings."), ToastType::error);
        emit saveFinished();
        co_return;
    }
    BusinessSettingsUpdate update;
    update.businessName = m_name->text().trimmed();
    update.website = m_website->text().trimmed();
    update.email = m_email->text().trimmed();
    update.phone = m_phone->text().trimmed();
    update.address = m_address->text().trimmed();
    // Without a loaded record there is nothing to send back, so the form's own logo is used. A
    // removed logo is sent as an empty name and empty data.
    if (m_logoTouched || !m_loaded) {
        update.logoName = m_logoName.value_or(QString());
        update.logoData = m_logoBytes ? QString::fromLatin1(m_logoBytes->toBase64()) : QString();
    } else {
        // An untouched logo goes back exactly as it was read, even one that
        // does not decode.
        update.logoName = m_loaded->logoName;
        update.logoData = m_loaded->logoData;
    }
    const QString label = m_currency->currentIndex() < 0 ? kDefaultCurrencyLabel : m_currency->currentText();
    update.currencyLabel = label;
    update.currencyCode = m_currency->currentIndex() < 0 ? currencyCodeOf(label) : m_currency->currentData().toString();
    // Listed currencies take their code from the label. The extra entry sits right after the list,
    // at index 5 when there are five labels, so it skips this and keeps its stored code.
    if (m_currency->currentIndex() < currencyLabels().size()) {
        update.currencyCode = currencyCodeOf(label);
    }
    update.vatEnabled = m_vatEnabled;
    // If the text still matches the stored rate as displayed, the stored number itself is sent, so
    // digits lost in formatting are not lost in the record by an unrelated save.
    update.vatRate = (m_loaded && m_vat->text() == _formatPercent(m_loaded->vatRate)) ? m_loaded->vatRate
                                                                                     : vatRateOf(m_vat->text());
    update.pricesIncludeTax = m_pricesIncludeVat;
    m_saving = true;
    refreshState();
    QPointer self(this);
    try {
        BusinessSettingsRecord answer = co_await sendUpdate(ctx, update, m_identity, this);
        if (!self) {
            co_return;
        }
        // The server's answer, not the submitted values, becomes the state that Cancel returns to
        // and that the next save compares with.
        m_loaded = answer;
        m_saving = false;
        applySettings(answer);
        if (ctx.onBusinessUpdated) {
            ctx.onBusinessUpdated(answer);
        }
        // The callback is outside code and may have closed the settings, so the pointer is checked
        // again although nothing was awaited since the last check.
        if (!self) {
            co_return;
        }
        showTopToast(this, QStringLiteral("Business profile saved."));
    } catch (const std::exception& e) {
        if (!self) {
            co_return;
        }
        // The form is not reset on failure: the user's entries stay and can be saved again.
        m_saving = false;
        showTopToast(this, settingsFailureText(e, QStringLiteral("Could not save business profile.")), ToastType::error);
    }
    refreshState();
    emit saveFinished();
}

void BusinessProfileSection::useLogoFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << "Logo picker failed:" << file.errorString();
        showTopToast(this, QStringLiteral("Could not open image upload."), ToastType::error);
        return;
    }
    // The limit applies to the file as picked, before compression, and is tested before the
    // content is read into memory. A file of exactly the limit passes. On either error the
    // previous logo stays.
    if (file.size() > kMaxLogoBytes) {
        showTopToast(this, QStringLiteral("Logo file must be 5MB or less."), ToastType::error);
        return;
    }
    m_logoBytes = _compressLogo(file.readAll());
    m_logoName = QFileInfo(path).fileName();
    m_logoTouched = true;
    m_logo->refresh();
}

void BusinessProfileSection::removeLogo() {
    m_logoBytes.reset();
    m_logoName.reset();
    // Without this mark saveForm would send the stored logo back and the removal would be lost.
    // Nothing reaches the server until a save, and Cancel restores the logo.
    m_logoTouched = true;
    m_logo->refresh();
}

// Only opens a dialog. m_pinEnabled changes in submitPin, once the server has accepted the
// request.
void BusinessProfileSection::handlePinToggle(bool value) {
    if (value) {
        showSetPinModal(false);
    } else {
        showDisablePinModal();
    }
}

void BusinessProfileSection::showSetPinModal(bool change) {
    QPointer self(this);
    // The flag is true from the change button and also whenever a PIN is already on. If the
    // section has gone, the callback throws, so the dialog gets a failure instead of an apparent
    // success.
    LocationPinDialog::openSet(this, change || m_pinEnabled, [self](std::optional<QString> current, QString pin) -> QCoro::Task<void> {
        if (!self) {
            throw ApiError(QStringLiteral("The settings were closed."));
        }
        co_await self->submitPin(current, pin, true);
    });
}

void BusinessProfileSection::showDisablePinModal() {
    QPointer self(this);
    LocationPinDialog::openDisable(this, [self](QString current) -> QCoro::Task<void> {
        if (!self) {
            throw ApiError(QStringLiteral("The settings were closed."));
        }
        co_await self->submitPin(current, QString(), false);
    });
}

// Writes in a fixed order: server, stored session, then this widget. A refused request throws to
// the dialog's callback before the session or the flag has changed. The parameters are taken by
// value because the coroutine can outlive its caller's variables.
QCoro::Task<void> BusinessProfileSection::submitPin(std::optional<QString> currentPin, QString newPin, bool enabled) {
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        throw ApiError(QStringLiteral("Sign in and select a business first."));
    }
    QPointer self(this);
    co_await ctx.clients->auth.setBusinessPin(ctx.accessToken, ctx.businessId, currentPin, newPin, enabled);
    const std::optional<SavedSession> saved = co_await SessionStorage::loadSession();
    if (saved && saved->business.id == ctx.businessId) {
        // loadSettings reads the PIN flag from this stored session, so an old copy would bring
        // back the old state on the next load. The write comes before the check of self, so it
        // happens even if the settings were closed meanwhile.
        co_await SessionStorage::saveSession(saved->accessToken, saved->business.copyWith(std::nullopt, enabled));
    }
    if (!self) {
        co_return;
    }
    m_pinEnabled = enabled;
    refreshSwitches();
    showTopToast(this, enabled ? QStringLiteral("Location PIN successfully updated") : QStringLiteral("Location PIN has been disabled"),
                 enabled ? ToastType::success : ToastType::info);
    emit pinChanged();
}

} // namespace settings_ui
