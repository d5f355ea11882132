/*
 * Builds the settings screen: a navigation in two forms, side panel and drop-down, next to a
 * scroll area that holds one section at a time. m_section is the shared state; a click, a choice
 * in the drop-down or a new context changes it, after which rebuildNavigation marks the current
 * entry and showSection replaces the card with fresh content from buildContent. placeLayout picks
 * the form of navigation by width on each resize. One static table gives both forms their order,
 * titles and icons, and a factory registered with the shell creates the page.
 */
#include "app/settings/ui/settings_page.hpp"

#include "app/settings/ui/api_keys_section.hpp"
#include "app/settings/ui/business_profile_section.hpp"
#include "app/settings/ui/danger_zone_section.hpp"
#include "app/settings/ui/notifications_section.hpp"
#include "app/settings/ui/pos_templates_section.hpp"
#include "app/settings/ui/printer_drivers_section.hpp"
#include "app/settings/ui/receipt_settings_section.hpp"
#include "app/settings/ui/settings_widgets.hpp"
#include "app/shared/shell/page_registry.hpp"
#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/css_color.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/widgets/form_inputs.hpp"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>

namespace settings_ui {

namespace {

/// The side panel with its divider on the right edge.
class SidePanel : public QWidget {
public:
    SidePanel() { setFixedWidth(244); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The colour is read at each paint, so a repaint after a change of theme picks up the new
        // one. The line is drawn at width() - 1, the last column inside the panel: 243 of 244.
        p.setPen(AppTheme::colors().border);
        p.drawLine(width() - 1, 0, width() - 1, height());
    }
};

/// The 40 by 40 tinted square with the section's icon.
QLabel* iconSquare(char16_t glyph) {
    auto* label = new QLabel;
    label->setFixedSize(40, 40);
    label->setAlignment(Qt::AlignCenter);
    setFillRole(label, ColorRole::textWash7);
    label->setStyleSheet(QStringLiteral("border-radius: 8px;"));
    AppFonts::showGlyph(label, glyph, 20, ColorRole::text);
    return label;
}

} // namespace

const QList<SectionInfo>& sectionTable() {
    // The order here is the order of the entries in both forms of navigation, and the first row is
    // the one infoOf falls back to. Where the subtitle is empty, showSection leaves out the header
    // with its icon.
    static const QList<SectionInfo> table = {
        {SettingsSection::businessProfile, "Business Profile", "", 0xe0af},
        {SettingsSection::drivers, "Printer Drivers", "Download printer drivers and setup utilities for POS hardware.", 0xe8ad},
        {SettingsSection::posTemplates, "PoS Templates", "Configure point-of-sale sale templates and custom order presets.", 0xe8f1},
        {SettingsSection::receiptTemplates, "Receipt Templates", "Configure receipt, invoice, and quote print layouts.", 0xe8b0},
        {SettingsSection::notifications, "Notifications", "Manage alerts for sales, stock, purchases, finance, and staff activity.", 0xe7f4},
        {SettingsSection::apiKeys, "APIs", "Connect external websites, apps, and storefronts.", 0xe86f},
        {SettingsSection::dangerZone, "Danger Zone", "", 0xe002},
    };
    return table;
}

const SectionInfo& infoOf(SettingsSection section) {
    // The reference returned points into the static table, so callers may keep it. A section
    // without a row gets the first one, which spares callers a test for a missing row.
    for (const SectionInfo& info : sectionTable()) {
        if (info.section == section) {
            return info;
        }
    }
    return sectionTable().front();
}

SectionContent* buildContent(SettingsSection section, const PageContext& context) {
    // There is no default case, so a compiler can warn when a new section is left out; the return
    // below the switch serves values that name no section. The widget is made without a parent,
    // and showSection hands it to the card through its layout.
    switch (section) {
    case SettingsSection::businessProfile: return new BusinessProfileSection(context);
    case SettingsSection::drivers: return new PrinterDriversSection(context);
    case SettingsSection::posTemplates: return new PosTemplatesSection(context);
    case SettingsSection::receiptTemplates: return new ReceiptSettingsSection(context);
    case SettingsSection::notifications: return new NotificationsSection(context);
    case SettingsSection::apiKeys: return new ApiKeysSection(context);
    case SettingsSection::dangerZone: return new DangerZoneSection(context);
    }
    return new BusinessProfileSection(context);
}

// The parameter has been moved into the base and hides the method of the same name, hence
// this->context() for the section. The last three calls depend on the widgets made before them,
// and placeLayout comes after showSection because it also sets the margins of the card's holder.
SettingsPage::SettingsPage(PageContext context, QWidget* parent)
    : SectionPage(std::move(context), parent), m_section(this->context().section) {
    auto* root = new QBoxLayout(QBoxLayout::LeftToRight, this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    m_side = new SidePanel;
    m_selectorBox = new QWidget;
    auto* selectorLayout = new QVBoxLayout(m_selectorBox);
    selectorLayout->setContentsMargins(8, 8, 8, 0);
    m_selector = new ui::ChoiceBox;
    m_selector->setObjectName(QStringLiteral("sectionSelector"));
    m_selector->setMinimumHeight(40);
    selectorLayout->addWidget(m_selector);
    // activated is sent for a choice by the user, not for setCurrentIndex, so marking the current
    // entry does not come back here as a new selection. currentIndexChanged would, and also while
    // buildEntries fills the list.
    connect(m_selector, &QComboBox::activated, this, [this](int index) {
        const QVariant value = m_selector->itemData(index);
        if (value.isValid()) {
            selectSection(static_cast<SettingsSection>(value.toInt()));
        }
    });
    m_scroll = new QScrollArea;
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    root->addWidget(m_side);
    root->addWidget(m_selectorBox);
    root->addWidget(m_scroll, 1);
    rebuildNavigation();
    showSection();
    placeLayout();
}

QList<SettingsSection> SettingsPage::sections() const {
    QList<SettingsSection> offered;
    for (const SectionInfo& info : sectionTable()) {
        if (info.section != SettingsSection::dangerZone || context().isOwner) {
            offered.append(info.section);
        }
    }
    return offered;
}

bool SettingsPage::sidePanelShown() const {
    // isHidden tells what placeLayout chose even before the page is on screen; isVisible would be
    // false until the window is shown.
    return !m_side->isHidden();
}

void SettingsPage::selectSection(SettingsSection section) {
    // Choosing the current section again leaves its content widget as it is, with whatever has
    // been typed there.
    if (section == m_section) {
        return;
    }
    m_section = section;
    rebuildNavigation();
    showSection();
    // The callback comes last, when m_section is already set. If it leads back to contextChanged
    // with the new section, that section is found to be on show and its content is not built a
    // second time.
    if (context().onSectionChanged) {
        context().onSectionChanged(section);
    }
}

void SettingsPage::contextChanged(const PageContext& previous) {
    bool rebuild = false;
    // The section in the context counts only when it has itself changed. If the user moved from
    // Business Profile to APIs and a new context still names Business Profile as before, APIs
    // stays open.
    if (context().section != previous.section && context().section != m_section) {
        m_section = context().section;
        rebuild = true;
    }
    // This test follows the one above so that it also catches a new context that names the danger
    // zone without ownership, not just ownership lost while it is open.
    if (!context().isOwner && m_section == SettingsSection::dangerZone) {
        m_section = SettingsSection::businessProfile;
        rebuild = true;
    }
    // The same entries stay, and with them the focus: the list is made anew
    // only when the sections offered or the current one change.
    if (rebuild || context().isOwner != previous.isOwner) {
        rebuildNavigation();
    }
    if (rebuild) {
        showSection();
    } else if (m_content != nullptr) {
        // The content stays and is given the new context, such as a changed token, without being
        // rebuilt. In the other branch buildContent has already passed the new context on.
        m_content->setContext(context());
    }
}

void SettingsPage::rebuildNavigation() {
    // The same sections offered: the entries stay, and with them the focus;
    // they only show anew which one is current.
    const QList<SettingsSection> offered = sections();
    // On the first call m_offered is still empty, so the entries are built then; later it takes a
    // change in ownership.
    if (offered != m_offered) {
        buildEntries(offered);
    }
    markCurrentEntry();
}

void SettingsPage::buildEntries(const QList<SettingsSection>& offered) {
    m_offered = offered;
    m_entries.clear();
    // A widget holds one layout at a time, so the old one must go before a new one can be set on
    // the panel. Deleting a layout leaves its widgets in place, which is why they are removed
    // separately below.
    delete m_side->layout();
    // An entry may be the sender of the click that got here.
    for (QWidget* child : m_side->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // deleteLater waits for the event loop, so the old entries are hidden to keep them from
        // showing among the new ones until then.
        child->hide();
        child->deleteLater();
    }
    auto* column = new QVBoxLayout(m_side);
    column->setContentsMargins(12, 16, 12, 16);
    column->setSpacing(2);
    QLabel* heading = sectionLabel(QStringLiteral("Settings"));
    column->addWidget(heading);
    column->addSpacing(8);
    m_selector->clear();
    for (SettingsSection section : offered) {
        const SectionInfo& info = infoOf(section);
        auto* entry = new QPushButton(info.title);
        entry->setObjectName(QStringLiteral("sideEntry"));
        entry->setMinimumHeight(42);
        entry->setCursor(Qt::PointingHandCursor);
        // The keyboard's focus shows as an outline in the accent, as on a field.
        setFocusBorderRole(entry, ColorRole::accent);
        entry->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0 12px; border-radius: 6px; outline: none; }"));
        connect(entry, &QPushButton::clicked, this, [this, section] { selectSection(section); });
        column->addWidget(entry);
        m_entries.append(entry);
        // The section travels as the item's data. The activated handler and the findData call in
        // markCurrentEntry both go by it, so neither depends on row numbers.
        m_selector->addItem(AppFonts::icon(info.glyph, 18, ColorRole::text), info.title, static_cast<int>(section));
    }
    column->addStretch(1);
}

void SettingsPage::markCurrentEntry() {
    // m_entries and m_offered run in parallel, filled together by buildEntries, so index i means
    // the same section in both.
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        QPushButton* entry = m_entries[i];
        const bool current = m_offered[i] == m_section;
        entry->setIcon(AppFonts::icon(infoOf(m_offered[i]).glyph, 18, current ? ColorRole::text : ColorRole::muted));
        entry->setFont(AppTheme::font(13, current ? QFont::Bold : QFont::Medium));
        setTextRole(entry, current ? ColorRole::text : ColorRole::muted);
        setFillRole(entry, current ? ColorRole::chosenWash : ColorRole::transparent);
    }
    // findData gives -1 for a section that is not offered, which leaves the drop-down with nothing
    // chosen.
    m_selector->setCurrentIndex(m_selector->findData(static_cast<int>(m_section)));
}

void SettingsPage::showSection() {
    // takeWidget gives up ownership of the old holder, so it has to be deleted here; the card and
    // the section's content go with it, and m_content must not point at them any longer.
    QWidget* old = m_scroll->takeWidget();
    if (old != nullptr) {
        // Answers for the old section find it gone.
        delete old;
    }
    m_content = nullptr;
    const SectionInfo& info = infoOf(m_section);
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("settingsHolder"));
    // The id selector keeps the rule to the holder itself; a bare background rule would pass down
    // to the widgets inside it.
    holder->setStyleSheet(QStringLiteral("#settingsHolder { background: transparent; }"));
    auto* holderLayout = new QVBoxLayout(holder);
    // The limit and margins match those in placeLayout. During construction the page does not have
    // its final width yet, and the next resize corrects the margin.
    const int margin = width() >= 760 ? 16 : 8;
    holderLayout->setContentsMargins(margin, margin, margin, margin);
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("sectionCard"));
    card->setMaximumWidth(760);
    setFillRole(card, ColorRole::card);
    setBorderRole(card, ColorRole::borderAt50);
    card->setStyleSheet(QStringLiteral("#sectionCard { border-radius: 10px; }"));
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(0);
    if (!info.subtitle.isEmpty()) {
        auto* header = new QWidget;
        header->setObjectName(QStringLiteral("sectionHeader"));
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(24, 24, 24, 24);
        row->setSpacing(14);
        row->addWidget(iconSquare(info.glyph));
        auto* titles = new QVBoxLayout;
        titles->setSpacing(2);
        titles->addWidget(plainText(info.title, 16, QFont::Bold));
        titles->addWidget(plainText(info.subtitle, 13, QFont::Normal, true));
        row->addLayout(titles, 1);
        cardLayout->addWidget(header);
        auto* divider = new QFrame;
        divider->setFixedHeight(1);
        setFillRole(divider, ColorRole::border);
        divider->setStyleSheet(QStringLiteral("border: none;"));
        cardLayout->addWidget(divider);
    }
    auto* contentBox = new QVBoxLayout;
    contentBox->setContentsMargins(24, 24, 24, 24);
    m_content = buildContent(m_section, context());
    contentBox->addWidget(m_content);
    cardLayout->addLayout(contentBox);
    // The card takes the width up to 760 px; what is left stays empty at its right.
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    // With 1000 px to share, 10 parts to 1 would give the card about 909, but its maximum holds it
    // at 760 and the stretch takes the other 240.
    row->addWidget(card, 10, Qt::AlignTop);
    row->addStretch(1);
    holderLayout->addLayout(row);
    holderLayout->addStretch(1);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // placeLayout reads this pointer on later resizes, so it has to be renewed with each new
    // holder.
    m_cardHolder = holder;
    // QScrollArea expects the widget to have its layout when it is set, so this comes last. It
    // also takes ownership of the holder.
    m_scroll->setWidget(holder);
}

void SettingsPage::placeLayout() {
    const bool wide = width() >= 760;
    // The cast relies on the constructor having made the page's layout a QBoxLayout. Turning its
    // direction keeps the same widgets in place: at 760 px the side panel stands at the left, at
    // 759 the drop-down lies on top.
    auto* root = static_cast<QBoxLayout*>(layout());
    root->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_side->setVisible(wide);
    m_selectorBox->setVisible(!wide);
    if (m_cardHolder != nullptr) {
        const int margin = wide ? 16 : 8;
        m_cardHolder->layout()->setContentsMargins(margin, margin, margin, margin);
    }
}

void SettingsPage::resizeEvent(QResizeEvent* event) {
    SectionPage::resizeEvent(event);
    placeLayout();
}

} // namespace settings_ui

void registerSettingsPage() {
    // The page is returned without a parent, so the caller of the factory has to place it and own
    // it.
    PageRegistry::instance().add(PageKind::SettingsPage, [](const PageContext& context) -> QWidget* {
        return new settings_ui::SettingsPage(context);
    });
}
