/*
 * Shows a business's POS templates as a filterable grid of cards and edits them in a form that
 * takes the grid's place. refresh() rebuilds the visible widget from m_loading, m_loadError,
 * m_filter, m_custom and m_builder, so those must be set before it runs. Server calls are
 * coroutines that hold a QPointer to the section and test it after a wait, before touching
 * members. The form checks its input and hands a PosTemplate to saveTemplate() or
 * updateTemplate(), which send it, put the server's answer into m_custom and close the form. The
 * built-in template is made in code, apart from m_custom.
 */
#include "app/settings/ui/pos_templates_section.hpp"

#include "app/settings/api/settings_api_client.hpp"
#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/button_text.hpp"
#include "app/shared/widgets/delete_dialog.hpp"
#include "app/shared/widgets/icon_button.hpp"
#include "app/shared/widgets/page_icons.hpp"
#include "app/shared/widgets/top_toast.hpp"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace settings_ui {

namespace {

constexpr char16_t kCart = 0xe8cc;
constexpr char16_t kLayout = 0xe8f1; // view_quilt

// The comparison is exact, so "ShoppingCart", an empty key or an unknown key gets the layout icon.
char16_t iconForKey(const QString& key) {
    return key == QLatin1String("shoppingCart") ? kCart : kLayout;
}

// Text leaves the switch and shares the last return with values outside the enumerators, so a type
// cast from a stray number still gets a glyph.
char16_t fieldGlyph(TemplateFieldType type) {
    switch (type) {
    case TemplateFieldType::number: return 0xe400;
    case TemplateFieldType::select: return 0xe5d7;
    case TemplateFieldType::date: return 0xe916;
    case TemplateFieldType::image: return 0xe3f4;
    case TemplateFieldType::notes: return 0xe873;
    case TemplateFieldType::text: break;
    }
    return 0xe262;
}

/// A badge in `colour` on a 12% wash of it.
QLabel* badge(const QString& text, ColorRole colour, ColorRole wash) {
    auto* label = new QLabel(text);
    label->setFont(AppTheme::font(11, QFont::DemiBold));
    setTextRole(label, colour);
    setFillRole(label, wash);
    label->setStyleSheet(QStringLiteral("border-radius: 6px; padding: 2px 8px;"));
    return label;
}

QWidget* chip(char16_t glyph, const QString& text) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("fieldChip"));
    // A plain QWidget needs this attribute for Qt to draw a style sheet background on it.
    box->setAttribute(Qt::WA_StyledBackground);
    setFillRole(box, ColorRole::textWash6);
    // The rule is tied to the object name because bare declarations on a container would also
    // reach the icon and label inside it.
    box->setStyleSheet(QStringLiteral("#fieldChip { border-radius: 6px; }"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(5);
    auto* icon = new QLabel;
    AppFonts::showGlyph(icon, glyph, 13, ColorRole::muted);
    row->addWidget(icon);
    auto* label = new QLabel(text);
    label->setFont(AppTheme::font(12));
    setTextRole(label, ColorRole::text);
    row->addWidget(label);
    // Keeps the pill at its size hint, whatever space the surrounding layout has to spare.
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return box;
}

/// A builder row: label, kind and remove on one line from 560 px, else the
/// label above the kind and the remove button.
class FieldRowBox : public QWidget {
public:
    // Adding the three widgets to the grid makes them children of this box, so deleting the box
    // deletes them too. place(true) has to agree with the initial m_wide, because resizeEvent()
    // acts on a change of mode alone.
    FieldRowBox(QWidget* label, QWidget* type, QWidget* remove) : m_label(label), m_type(type), m_remove(remove) {
        m_grid = new QGridLayout(this);
        m_grid->setContentsMargins(0, 0, 0, 0);
        m_grid->setSpacing(8);
        place(true);
    }

protected:
    // Moves the widgets when the width crosses the limit, not on every resize: going from 600 to
    // 559 px flips m_wide and places them again, while going on from 559 to 400 px changes
    // nothing.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        const bool wide = width() >= 560;
        if (wide != m_wide) {
            place(wide);
        }
    }

private:
    // m_wide is stored before the grid changes, so a resize set off by the new arrangement is
    // compared with the new mode.
    void place(bool wide) {
        m_wide = wide;
        // The two modes use different cells and spans, so the widgets leave their old cells before
        // they get new ones.
        for (QWidget* w : {m_label, m_type, m_remove}) {
            m_grid->removeWidget(w);
        }
        if (wide) {
            m_grid->addWidget(m_label, 0, 0);
            m_grid->addWidget(m_type, 0, 1);
            m_grid->addWidget(m_remove, 0, 2);
            // Spare width goes 3 to 2 to label and kind, so 500 px for the two become about 300
            // and 200. The button column has no stretch and keeps its own width.
            m_grid->setColumnStretch(0, 3);
            m_grid->setColumnStretch(1, 2);
        } else {
            m_grid->addWidget(m_label, 0, 0, 1, 3);
            m_grid->addWidget(m_type, 1, 0, 1, 2);
            m_grid->addWidget(m_remove, 1, 2);
            // The grid remembers stretch factors, so both are set again here; otherwise the 3 to 2
            // split of the wide mode would remain.
            m_grid->setColumnStretch(0, 1);
            m_grid->setColumnStretch(1, 1);
        }
    }

    QWidget* m_label;
    QWidget* m_type;
    QWidget* m_remove;
    QGridLayout* m_grid;
    bool m_wide = true;
};

} // namespace

// The field type is turned from the server's text into the enum, while status and icon stay as
// text. A status or icon key this code does not know can therefore survive an edit.
PosTemplate PosTemplate::fromRecord(const POSTemplateRecord& record) {
    PosTemplate t;
    t.id = record.id;
    t.name = record.name;
    t.iconKey = record.icon;
    t.status = record.status;
    t.standard = record.isStandard;
    for (const POSTemplateFieldRecord& field : record.fields) {
        t.fields.append({field.label, _templateFieldTypeFromApiValue(field.type)});
    }
    return t;
}

// The reverse of fromRecord() for sending. It leaves out the id, which updateTemplate() passes
// beside the body, and requestId, which the sending methods fill in.
POSTemplateDraft PosTemplate::toDraft() const {
    POSTemplateDraft draft;
    draft.name = name;
    draft.icon = iconKey;
    draft.status = status;
    for (const TemplateFieldRow& field : fields) {
        draft.fields.append({field.label, templateFieldWire(field.type)});
    }
    return draft;
}

// No id is set, as this template does not come from the server. The standard flag makes
// buildList() show the read-only line in place of the Edit and Delete buttons.
PosTemplate PosTemplate::builtIn() {
    PosTemplate t;
    t.name = QStringLiteral("Standard POS Sale");
    t.iconKey = QStringLiteral("shoppingCart");
    t.standard = true;
    t.fields = {{"Item / Product", TemplateFieldType::text}, {"Quantity", TemplateFieldType::number},
                {"Unit Price", TemplateFieldType::number},   {"Discount (%)", TemplateFieldType::number},
                {"Customer", TemplateFieldType::text},       {"Payment Method", TemplateFieldType::select},
                {"Notes", TemplateFieldType::notes}};
    return t;
}

PosTemplatesSection::PosTemplatesSection(PageContext context, QWidget* parent) : SectionContent(std::move(context), parent) {
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    // Has to come last: a QCoro task runs at once up to its first real wait, so refresh() already
    // uses m_root inside this call. Without a session the whole load finishes before the
    // constructor returns.
    loadTemplates();
}

// The built-in template comes first. With two custom templates, "all" gives three entries,
// "standard" one and "custom" two; "custom" is the one filter that can give an empty list.
QList<PosTemplate> PosTemplatesSection::visibleTemplates() const {
    switch (m_filter) {
    case TemplateFilter::standard: return {PosTemplate::builtIn()};
    case TemplateFilter::custom: return m_custom;
    case TemplateFilter::all: break;
    }
    return QList<PosTemplate>{PosTemplate::builtIn()} + m_custom;
}

// An open builder wins over everything else, then the loading box, then the error card, then the
// list. Widgets are rebuilt from scratch, except the builder, which is kept so that a refresh does
// not lose what the user has typed.
void PosTemplatesSection::refresh() {
    if (m_view != nullptr) {
        // Often the call comes from a button inside m_view, so the view must outlive its own click
        // handler; deleteLater() waits for the event loop. Hiding it first takes it out of the
        // layout's space until then.
        m_view->hide();
        m_view->deleteLater();
        m_view = nullptr;
    }
    if (m_builder != nullptr) {
        // The builder is added once; later refreshes find it in the layout and just show it.
        if (m_root->indexOf(m_builder) < 0) {
            m_root->addWidget(m_builder);
        }
        m_builder->show();
        return;
    }
    if (m_loading) {
        m_view = loadingBox();
    } else if (m_loadError) {
        m_view = loadErrorCard(*m_loadError, [this] { loadTemplates(); });
    } else {
        m_view = buildList();
    }
    m_root->addWidget(m_view);
}

// Builds a fresh, unparented view from the present state; refresh() gives it a parent by adding it
// to m_root. Counts, highlighted filter and cards are fixed at this moment, so a change to
// m_custom or m_filter needs another refresh().
QWidget* PosTemplatesSection::buildList() {
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("templateList"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto* header = new QHBoxLayout;
    header->addWidget(sectionLabel(QStringLiteral("POS Field Templates")), 1);
    QPushButton* create = filledButton(QStringLiteral("New Template"), PageIcons::add);
    create->setObjectName(QStringLiteral("newTemplate"));
    connect(create, &QPushButton::clicked, this, [this] { openBuilder(std::nullopt); });
    header->addWidget(create);
    column->addLayout(header);

    auto* filters = new QHBoxLayout;
    filters->setSpacing(6);
    // Counts include the built-in template: with three custom ones the buttons read All 4,
    // Standard 1 and Custom 3.
    const QList<std::tuple<TemplateFilter, QString, int>> segments = {
        {TemplateFilter::all, QStringLiteral("All"), 1 + int(m_custom.size())},
        {TemplateFilter::standard, QStringLiteral("Standard"), 1},
        {TemplateFilter::custom, QStringLiteral("Custom"), int(m_custom.size())}};
    for (const auto& [value, label, count] : segments) {
        auto* segment = new QPushButton(label + QStringLiteral("  ") + QString::number(count));
        segment->setObjectName(QStringLiteral("filter") + label);
        segment->setCursor(Qt::PointingHandCursor);
        segment->setFixedHeight(34);
        const bool current = value == m_filter;
        setBorderRole(segment, ColorRole::border);
        setTextRole(segment, ColorRole::text);
        setFillRole(segment, current ? ColorRole::textWash8 : ColorRole::transparent);
        segment->setStyleSheet(QStringLiteral("QPushButton { border-radius: 6px; padding: 0 14px; font-weight: %1; }")
                                   .arg(current ? QStringLiteral("bold") : QStringLiteral("normal")));
        // The handler needs its own copy, as the segments list is gone when this function returns.
        const TemplateFilter target = value;
        connect(segment, &QPushButton::clicked, this, [this, target] { setFilter(target); });
        filters->addWidget(segment);
    }
    filters->addStretch(1);
    column->addLayout(filters);

    const QList<PosTemplate> visible = visibleTemplates();
    if (visible.isEmpty()) {
        auto* empty = borderedBox(QStringLiteral("emptyTemplates"));
        auto* emptyColumn = new QVBoxLayout(empty);
        emptyColumn->setContentsMargins(24, 24, 24, 24);
        auto* icon = new QLabel;
        AppFonts::showGlyph(icon, kLayout, 28, ColorRole::muted);
        emptyColumn->addWidget(icon, 0, Qt::AlignCenter);
        QLabel* title = plainText(QStringLiteral("No custom templates yet"), 14, QFont::DemiBold);
        title->setAlignment(Qt::AlignCenter);
        emptyColumn->addWidget(title);
        QLabel* text = plainText(QStringLiteral("Create your first template to add custom fields to POS sales."), 12, QFont::Normal, true);
        text->setAlignment(Qt::AlignCenter);
        emptyColumn->addWidget(text);
        QPushButton* create2 = outlinedButton(QStringLiteral("New Template"));
        connect(create2, &QPushButton::clicked, this, [this] { openBuilder(std::nullopt); });
        emptyColumn->addWidget(create2, 0, Qt::AlignCenter);
        column->addWidget(empty);
        return view;
    }
    auto* grid = new QGridLayout;
    grid->setSpacing(12);
    // A width of 0 means the section has not been laid out, so it gets the two-column form rather
    // than being taken for a narrow one.
    const int perRow = width() >= 620 || width() == 0 ? 2 : 1;
    for (int i = 0; i < visible.size(); ++i) {
        const PosTemplate& t = visible[i];
        auto* card = borderedBox(QStringLiteral("templateCard"));
        auto* cardColumn = new QVBoxLayout(card);
        cardColumn->setContentsMargins(14, 14, 14, 14);
        cardColumn->setSpacing(10);
        auto* top = new QHBoxLayout;
        auto* icon = new QLabel;
        icon->setFixedSize(36, 36);
        icon->setAlignment(Qt::AlignCenter);
        AppFonts::showGlyph(icon, iconForKey(t.iconKey), 18, ColorRole::accent);
        setFillRole(icon, ColorRole::accentWash10);
        icon->setStyleSheet(QStringLiteral("border-radius: 8px;"));
        top->addWidget(icon);
        auto* names = new QVBoxLayout;
        names->setSpacing(0);
        QLabel* name = plainText(t.name, 14, QFont::Bold);
        name->setWordWrap(false);
        name->setObjectName(QStringLiteral("templateName"));
        names->addWidget(name);
        names->addWidget(plainText(QString::number(t.fields.size()) + QStringLiteral(" fields"), 12, QFont::Normal, true));
        top->addLayout(names, 1);
        // Any status other than exactly "Active" is shown in the warning colours, including one
        // that differs just in case.
        top->addWidget(badge(t.status, t.status == QLatin1String("Active") ? ColorRole::success : ColorRole::warning,
                             t.status == QLatin1String("Active") ? ColorRole::successWash12 : ColorRole::warningWash12), 0,
                       Qt::AlignTop);
        if (t.standard) {
            top->addWidget(badge(QStringLiteral("Standard"), ColorRole::accent, ColorRole::accentWash12), 0, Qt::AlignTop);
        }
        cardColumn->addLayout(top);
        auto* chips = new QGridLayout;
        chips->setSpacing(6);
        for (int f = 0; f < t.fields.size(); ++f) {
            // Two chips to a line: the built-in template's seven fields fill four lines, with the
            // last one (f = 6) alone at row 3, column 0.
            chips->addWidget(chip(fieldGlyph(t.fields[f].type), t.fields[f].label), f / 2, f % 2, Qt::AlignLeft);
        }
        cardColumn->addLayout(chips);
        if (t.standard) {
            cardColumn->addWidget(plainText(QStringLiteral("Built-in POS template · read-only"), 12, QFont::Normal, true));
        } else {
            auto* actions = new QHBoxLayout;
            QPushButton* edit = outlinedButton(QStringLiteral("Edit"));
            edit->setObjectName(QStringLiteral("editTemplate"));
            QPushButton* remove = dangerButton(QStringLiteral("Delete"), 0, true);
            remove->setObjectName(QStringLiteral("deleteTemplate"));
            // t is a reference into the local list, but the capture copies the template itself, so
            // the handler stays valid after this function returns.
            connect(edit, &QPushButton::clicked, this, [this, t] { openBuilder(t); });
            connect(remove, &QPushButton::clicked, this, [this, t] {
                // The dialog's action may run long after this click, when the section could be
                // gone, so it holds a QPointer and does nothing once that is null.
                QPointer self(this);
                DeleteDialog::open(this, QStringLiteral("Delete Template"),
                                   QStringLiteral("Delete ") + t.name + QStringLiteral("? This removes the template from PoS custom fields."),
                                   [self, t]() -> QCoro::Task<void> {
                                       if (self) {
                                           co_await self->deleteTemplate(t);
                                       }
                                   });
            });
            actions->addWidget(edit, 1);
            actions->addWidget(remove, 1);
            cardColumn->addLayout(actions);
        }
        cardColumn->addStretch(1);
        // Cards fill row by row: with two per row, card 3 lands at row 1, column 1.
        grid->addWidget(card, i / perRow, i % perRow);
    }
    for (int col = 0; col < perRow; ++col) {
        grid->setColumnStretch(col, 1);
    }
    column->addLayout(grid);
    return view;
}

// Fetches the templates and then the settings that hold the saved filter. Without a session it
// ends the loading state, so the list appears with whatever m_custom holds, and loadFinished is
// emitted on that path too.
QCoro::Task<void> PosTemplatesSection::loadTemplates() {
    // The copy lives in the coroutine frame, so both requests go out with the same token and
    // business id even if the section's context changes between them.
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        m_loading = false;
        refresh();
        emit loadFinished();
        co_return;
    }
    m_loading = true;
    // The success path does not clear the error, so it has to go here; otherwise the error card
    // would return after a retry that worked.
    m_loadError.reset();
    refresh();
    QPointer self(this);
    try {
        const QList<POSTemplateRecord> records = co_await ctx.clients->settings.listPOSTemplates(ctx.accessToken, ctx.businessId);
        // The section can be destroyed during any wait, and members may be touched again just
        // after this test. It is repeated after the second request and in the catch block.
        if (!self) {
            co_return;
        }
        const BusinessSettingsRecord settings = co_await ctx.clients->settings.getSettings(ctx.accessToken, ctx.businessId, false);
        if (!self) {
            co_return;
        }
        // Members change after both requests have succeeded, so a failure of the second leaves the
        // earlier filter and templates as they were. The filter is assigned directly because
        // setFilter() would send it back to the server.
        m_filter = _templateFilterFromApiValue(settings.posTemplateVisibility);
        m_custom.clear();
        for (const POSTemplateRecord& record : records) {
            m_custom.append(PosTemplate::fromRecord(record));
        }
        m_loading = false;
    } catch (const std::exception& e) {
        if (!self) {
            co_return;
        }
        m_loading = false;
        m_loadError = settingsFailureText(e, QStringLiteral("Could not load POS templates."));
    }
    refresh();
    emit loadFinished();
}

// Switches the list at once and sends the choice afterwards, going back if the server refuses.
// Choosing the current filter again does nothing and emits no signal.
QCoro::Task<void> PosTemplatesSection::setFilter(TemplateFilter filter) {
    if (filter == m_filter) {
        co_return;
    }
    const TemplateFilter previous = m_filter;
    m_filter = filter;
    refresh();
    const PageContext ctx = context();
    // Without a session the new filter stays in place for display but is not sent, and filterSaved
    // is not emitted.
    if (!ctx.hasSession()) {
        co_return;
    }
    BusinessSettingsUpdate update;
    update.posTemplateVisibility = templateFilterWire(filter);
    QPointer self(this);
    try {
        co_await sendUpdate(ctx, update, m_filterIdentity, this);
        if (!self) {
            co_return;
        }
    } catch (const std::exception& e) {
        if (!self) {
            co_return;
        }
        // The filter goes back before refresh(), so the rebuilt list and the highlighted button
        // agree again.
        m_filter = previous;
        showTopToast(this, settingsFailureText(e, QStringLiteral("Could not update POS template visibility.")),
                     ToastType::error);
        refresh();
    }
    // Reached after success and after a handled failure alike, so the signal means the attempt has
    // ended, not that the filter was stored.
    emit filterSaved();
}

// Opens the form empty for nullopt, or filled from the given template. A form that is already open
// is dropped first, with its input. The new form has no parent until refresh() adds it to the
// layout.
void PosTemplatesSection::openBuilder(std::optional<PosTemplate> editing) {
    closeBuilder();
    m_builder = new TemplateBuilderForm(std::move(editing), this);
    refresh();
}

// Does nothing when no form is open. It is reached from the form's own buttons, hence the deferred
// delete; m_builder must be null before refresh(), which would otherwise show the form again.
void PosTemplatesSection::closeBuilder() {
    if (m_builder != nullptr) {
        m_builder->hide();
        m_builder->deleteLater();
        m_builder = nullptr;
        refresh();
    }
}

// Creates a template from the open form; m_builder must be set, as it is used without a test
// before the request. The draft is taken by value so that it lives in the coroutine frame after
// the caller has returned. The early returns emit no saveFinished.
QCoro::Task<void> PosTemplatesSection::saveTemplate(PosTemplate draft) {
    if (m_saving) {
        co_return;
    }
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        showTopToast(this, kNoSession, ToastType::error);
        co_return;
    }
    POSTemplateDraft body = draft.toDraft();
    // The JSON is made before requestId is assigned, so the id does not feed into the bytes it is
    // requested for.
    body.requestId = m_saveIdentity.requestIdFor(body.toJson().toJson());
    // Set before the wait, so a second click during the request returns at the top instead of
    // creating another template.
    m_saving = true;
    m_builder->setSaving(true);
    QPointer self(this);
    try {
        const POSTemplateRecord created = co_await ctx.clients->settings.createPOSTemplate(ctx.accessToken, ctx.businessId, body);
        if (!self) {
            co_return;
        }
        m_saveIdentity.finished(nullptr);
        // The server's record is stored rather than the draft, because it carries the new id that
        // a later edit or delete needs. It goes in before closeBuilder(), whose refresh() then
        // shows it as the first custom card.
        m_custom.prepend(PosTemplate::fromRecord(created));
        m_saving = false;
        closeBuilder();
        showTopToast(this, draft.name + QStringLiteral(" created."));
    } catch (const std::exception& e) {
        if (!self) {
            co_return;
        }
        m_saveIdentity.finished(&e);
        m_saving = false;
        // After a failure the form stays open with its input and gets its buttons back, so the
        // user can try again.
        if (m_builder != nullptr) {
            m_builder->setSaving(false);
        }
        showTopToast(this, settingsFailureText(e, QStringLiteral("Could not create template.")), ToastType::error);
    }
    emit saveFinished();
}

// Works like saveTemplate() and shares its m_saving guard and m_saveIdentity, but needs a draft
// with an id and replaces an entry instead of adding one.
QCoro::Task<void> PosTemplatesSection::updateTemplate(PosTemplate draft) {
    if (m_saving) {
        co_return;
    }
    const PageContext ctx = context();
    if (!ctx.hasSession() || draft.id.isEmpty()) {
        showTopToast(this, kNoSession, ToastType::error);
        co_return;
    }
    POSTemplateDraft body = draft.toDraft();
    // The id is added to the bytes because the body lacks it; without it, the same content sent
    // for two templates would look like one request.
    body.requestId = m_saveIdentity.requestIdFor(body.toJson().toJson() + draft.id.toUtf8());
    m_saving = true;
    m_builder->setSaving(true);
    QPointer self(this);
    try {
        const POSTemplateRecord updated =
            co_await ctx.clients->settings.updatePOSTemplate(ctx.accessToken, ctx.businessId, body, draft.id);
        if (!self) {
            co_return;
        }
        m_saveIdentity.finished(nullptr);
        // Looked up by id after the wait, since m_custom may have been reloaded meanwhile. If the
        // id is no longer there, the list stays as it is.
        for (PosTemplate& t : m_custom) {
            if (t.id == draft.id) {
                t = PosTemplate::fromRecord(updated);
                break;
            }
        }
        m_saving = false;
        closeBuilder();
        showTopToast(this, draft.name + QStringLiteral(" updated."));
    } catch (const std::exception& e) {
        if (!self) {
            co_return;
        }
        m_saveIdentity.finished(&e);
        m_saving = false;
        if (m_builder != nullptr) {
            m_builder->setSaving(false);
        }
        showTopToast(this, settingsFailureText(e, QStringLiteral("Could not update template.")), ToastType::error);
    }
    emit saveFinished();
}

// Reports failure to the awaiting caller by exception, as the task returns no value. Even the
// early exit without a session throws, so that a caller cannot take it for a finished delete.
QCoro::Task<void> PosTemplatesSection::deleteTemplate(PosTemplate target) {
    const PageContext ctx = context();
    if (!ctx.hasSession() || target.id.isEmpty()) {
        showTopToast(this, kNoSession, ToastType::error);
        throw ApiError(kNoSession);
    }
    QPointer self(this);
    try {
        co_await ctx.clients->settings.deletePOSTemplate(ctx.accessToken, ctx.businessId, target.id);
    } catch (const std::exception& e) {
        if (self) {
                showTopToast(this, settingsFailureText(e, QStringLiteral("Could not delete template.")),
                         ToastType::error);
        }
        // Thrown on even when the section is gone; just the toast depends on it.
        throw;
    }
    if (!self) {
        co_return;
    }
    // Removal is by id and follows the server's answer, so a failed delete leaves the card in the
    // list.
    m_custom.removeIf([&](const PosTemplate& t) { return t.id == target.id; });
    showTopToast(this, target.name + QStringLiteral(" deleted."), ToastType::info);
    refresh();
}

// Having a template in m_editing is what makes this an edit: it sets the texts and the starting
// values here and decides in save() between update and create. The section must outlive the form,
// as m_section is a plain pointer.
TemplateBuilderForm::TemplateBuilderForm(std::optional<PosTemplate> editing, PosTemplatesSection* section)
    : m_editing(std::move(editing)), m_section(section) {
    setObjectName(QStringLiteral("templateBuilder"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto* header = new QHBoxLayout;
    header->addWidget(sectionLabel(m_editing ? QStringLiteral("Edit POS Template") : QStringLiteral("New POS Template")), 1);
    auto* close = new IconButton(AppIcons::close, 18);
    close->setToolTip(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("closeBuilder"));
    connect(close, &IconButton::clicked, this, [this] {
        // setSaving() does not disable this button, so it asks the section itself and ignores
        // clicks during a save.
        if (!m_section->saving()) {
            m_section->closeBuilder();
        }
    });
    header->addWidget(close);
    column->addLayout(header);
    auto* nameBox = new QVBoxLayout;
    nameBox->addWidget(sectionLabel(QStringLiteral("Template Name")));
    m_name = new QLineEdit(m_editing ? m_editing->name : QString());
    m_name->setPlaceholderText(QStringLiteral("Enter template name"));
    ui::_inputDecoration(m_name, m_name->placeholderText());
    nameBox->addWidget(m_name);
    column->addLayout(nameBox);
    auto* statusBox = new QVBoxLayout;
    statusBox->addWidget(sectionLabel(QStringLiteral("Status")));
    m_status = new ui::ChoiceBox;
    m_status->addItems({QStringLiteral("Active"), QStringLiteral("Draft")});
    ui::_inputDecoration(m_status, QString());
    if (m_editing && m_status->findText(m_editing->status) >= 0) {
        m_status->setCurrentText(m_editing->status);
    } else if (m_editing) {
        // A status outside the two choices is added as a third, so that saving does not silently
        // change it. The search is exact: a stored "active" does not match "Active" and gets its
        // own entry.
        m_status->addItem(m_editing->status);
        m_status->setCurrentText(m_editing->status);
    }
    statusBox->addWidget(m_status);
    column->addLayout(statusBox);
    auto* info = borderedBox(QStringLiteral("defaultFields"));
    auto* infoColumn = new QVBoxLayout(info);
    infoColumn->setContentsMargins(12, 12, 12, 12);
    infoColumn->addWidget(sectionLabel(QStringLiteral("Default Order Fields (Automatically Included)")));
    auto* included = new QHBoxLayout;
    included->addWidget(chip(0xe400, QStringLiteral("Unit Price · Included")));
    included->addWidget(chip(0xe400, QStringLiteral("Quantity · Included")));
    included->addStretch(1);
    infoColumn->addLayout(included);
    infoColumn->addWidget(plainText(QStringLiteral("Unit Price and Quantity are always built into POS orders automatically. Add only "
                                                   "extra custom specifications below."),
                                    12, QFont::Normal, true));
    column->addWidget(info);
    column->addWidget(sectionLabel(QStringLiteral("Custom Specification Fields")));
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setSpacing(8);
    column->addLayout(m_rowsLayout);
    QList<TemplateFieldRow> rows;
    // A new form starts with two unlabelled rows, text and image. A template without fields gets
    // one blank row, which keeps to the minimum of one row that removeField() also holds.
    if (!m_editing) {
        rows = {{QString(), TemplateFieldType::text}, {QString(), TemplateFieldType::image}};
    } else {
        rows = m_editing->fields.isEmpty() ? QList<TemplateFieldRow>{{QString(), TemplateFieldType::text}} : m_editing->fields;
    }
    for (const TemplateFieldRow& row : rows) {
        appendRow(row);
    }
    rebuildRows();
    QPushButton* add = outlinedButton(QStringLiteral("Add Field"), PageIcons::add);
    add->setObjectName(QStringLiteral("addField"));
    connect(add, &QPushButton::clicked, this, &TemplateBuilderForm::addField);
    column->addWidget(add, 0, Qt::AlignLeft);
    auto* buttons = new QHBoxLayout;
    m_cancel = outlinedButton(QStringLiteral("Cancel"));
    m_save = filledButton(m_editing ? QStringLiteral("Update Template") : QStringLiteral("Save Template"));
    m_save->setObjectName(QStringLiteral("saveTemplate"));
    buttons->addWidget(m_cancel, 1);
    buttons->addWidget(m_save, 1);
    column->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_section->closeBuilder(); });
    connect(m_save, &QPushButton::clicked, this, &TemplateBuilderForm::save);
}

QLineEdit* TemplateBuilderForm::labelEdit(int row) const {
    return m_rows[row].label;
}
QComboBox* TemplateBuilderForm::typeBox(int row) const {
    return m_rows[row].type;
}
QPushButton* TemplateBuilderForm::removeButton(int row) const {
    return m_rows[row].remove;
}

// Adds the boxes again in m_rows order; Qt takes a box out of its old place in the layout before
// adding it, so none appears twice. A single row has its remove button disabled, and adding a
// second enables both.
void TemplateBuilderForm::rebuildRows() {
    for (int i = 0; i < m_rows.size(); ++i) {
        m_rowsLayout->addWidget(m_rows[i].box);
        m_rows[i].remove->setEnabled(m_rows.size() > 1);
    }
}

// Creates the row's widgets and records them in m_rows, but leaves the layout alone, so callers
// must run rebuildRows() afterwards for the row to appear.
void TemplateBuilderForm::appendRow(const TemplateFieldRow& row) {
    auto* label = new QLineEdit(row.label);
    label->setPlaceholderText(QStringLiteral("Field label"));
    ui::_inputDecoration(label, label->placeholderText());
    auto* type = new ui::ChoiceBox;
    ui::_inputDecoration(type, QString());
    for (TemplateFieldType t : {TemplateFieldType::text, TemplateFieldType::number, TemplateFieldType::select,
                                TemplateFieldType::date, TemplateFieldType::image, TemplateFieldType::notes}) {
        type->addItem(templateFieldLabel(t), static_cast<int>(t));
    }
    // The enum value is used as an index, so the order of the list above must match the
    // enumerators' numeric values.
    type->setCurrentIndex(static_cast<int>(row.type));
    auto* remove = new QPushButton;
    remove->setIcon(AppFonts::icon(AppIcons::deleteOutline, 18, ColorRole::danger));
    remove->setToolTip(QStringLiteral("Remove field"));
    remove->setFlat(true);
    auto* box = new FieldRowBox(label, type, remove);
    // Captures the box and looks up its position at click time, because positions shift: after row
    // 1 of three is removed, the former row 2 is row 1.
    connect(remove, &QPushButton::clicked, this, [this, box] {
        for (int i = 0; i < m_rows.size(); ++i) {
            if (m_rows[i].box == box) {
                removeField(i);
                return;
            }
        }
    });
    m_rows.append({box, label, type, remove});
}

void TemplateBuilderForm::addField() {
    appendRow({});
    rebuildRows();
}

// Refuses to remove the last row and ignores positions out of range.
void TemplateBuilderForm::removeField(int row) {
    if (m_rows.size() <= 1 || row < 0 || row >= m_rows.size()) {
        return;
    }
    const Row removed = m_rows.takeAt(row);
    // The click comes from a button inside this box, so the delete has to wait for the event loop.
    // The label, kind and button go with the box as its children.
    removed.box->hide();
    removed.box->deleteLater();
    rebuildRows();
}

void TemplateBuilderForm::save() {
    QList<TemplateFieldRow> rows;
    for (const Row& row : m_rows) {
        // The kind is read from the item's stored number, so it does not depend on the text shown.
        rows.append({row.label->text(), static_cast<TemplateFieldType>(row.type->currentData().toInt())});
    }
    QList<TemplateFieldRow> fields;
    // A returned text is the reason for refusal: it is shown, nothing is sent and the form stays
    // open. Otherwise the draft takes its fields from the list the check was given to fill, not
    // from the raw rows.
    if (const std::optional<QString> problem = checkTemplateForm(m_name->text(), rows, &fields)) {
        showTopToast(this, *problem, ToastType::error);
        return;
    }
    PosTemplate draft;
    if (m_editing) {
        draft.id = m_editing->id;
        // The form has no control for the icon, so it is carried over; otherwise an edit would
        // drop it.
        draft.iconKey = m_editing->iconKey;
    }
    draft.name = m_name->text().trimmed();
    draft.fields = fields;
    draft.status = m_status->currentText();
    if (m_editing) {
        // The returned task is not kept: the QCoro coroutine runs on by itself with its own copy
        // of draft, and the section re-enables or closes this form when it ends.
        m_section->updateTemplate(draft);
    } else {
        m_section->saveTemplate(draft);
    }
}

// Called by the section around a request. Cancel closes the form without asking whether a save is
// running, so it must be disabled for that time.
void TemplateBuilderForm::setSaving(bool saving) {
    m_save->setEnabled(!saving);
    m_cancel->setEnabled(!saving);
    m_save->setText(saving ? QStringLiteral("Saving…") : (m_editing ? QStringLiteral("Update Template") : QStringLiteral("Save Template")));
}

} // namespace settings_ui
