/*
 * Builds the receipt settings panel and keeps it in step with the business settings record that
 * the back end returns. The constructor creates the widgets once and starts loadSettings().
 * Loading, saving and test printing then follow one pattern: set a flag, call refresh(), await the
 * work, record the answer or failure, call refresh() again and emit a finished signal. refresh()
 * derives what is shown from the members, so state has to change before it is called. Print
 * options and the template choice have separate flags, so their saves may overlap.
 */
#include "app/shared/theme/theme_controller.hpp"
#include "app/settings/ui/receipt_settings_section.hpp"

#include "app/settings/api/settings_api_client.hpp"
#include "app/settings/ui/printer_selector.hpp"
#include "app/settings/ui/settings_rules.hpp"
#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/utils/currency_formatter.hpp"
#include "app/shared/utils/thermal_receipt_printer.hpp"
#include "app/shared/widgets/spinner.hpp"
#include "app/shared/widgets/top_toast.hpp"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace settings_ui {

namespace {

// These code points lie in Unicode's private use area, so they show a picture only in a font that
// assigns them one. They are handed to outlinedButton() and AppFonts::showGlyph() as numbers, not
// as text.
constexpr char16_t kPrint = 0xe8ad;
constexpr char16_t kCheck = 0xe5ca;
constexpr char16_t kReceipt = 0xef6e;

// Makes a label for the sample sheet. The size is given in points and scaled by 4/3, the ratio of
// points to pixels at 96 dpi: 8 becomes about 10.67 and 10 about 13.33. The label has no parent
// until a layout takes it in, so a caller that does not add it to one has to delete it.
QLabel* ink(const QString& text, double pt, bool bold, ColorRole colour, Qt::Alignment align = Qt::AlignLeft) {
    auto* label = new QLabel(text);
    QFont font = AppTheme::font(pt * 4.0 / 3.0, bold ? QFont::Bold : QFont::Normal);
    label->setFont(font);
    label->setAlignment(align | Qt::AlignVCenter);
    setTextRole(label, colour);
    label->setStyleSheet(QStringLiteral("background: transparent;"));
    return label;
}

QWidget* rule() {
    auto* line = new QFrame;
    line->setFixedHeight(1);
    setFillRole(line, ColorRole::paperRule);
    line->setStyleSheet(QStringLiteral("border: none;"));
    return line;
}

// Puts a label at the left edge and its value at the right, with the stretch between them taking
// up the spare width. A bold pair also turns its label from grey to black, which is how the TOTAL
// line stands out from the sums above it.
QWidget* pair(const QString& label, const QString& value, bool bold = false) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 1, 0, 1);
    row->addWidget(ink(label, 8, bold, bold ? ColorRole::paperBlack : ColorRole::neutral));
    row->addStretch(1);
    row->addWidget(ink(value, 8, bold, ColorRole::paperBlack, Qt::AlignRight));
    return box;
}

/// Eight black bars of a barcode sample.
class BarcodeSample : public QWidget {
public:
    // The width has to match the bars drawn in paintEvent(): eight bars with 1 px of space on both
    // sides take 8 * 2 = 16 px, and the bar widths 2+1+3+1+2+1+3+2 add up to 15, giving 31 px.
    // Changing a bar means changing the 15 as well, or the last bar is cut off or followed by a
    // gap.
    BarcodeSample() { setFixedSize(8 * 2 + 15, 14); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        int x = 0;
        for (int width : {2, 1, 3, 1, 2, 1, 3, 2}) {
            // One pixel is skipped before a bar and one after it, so neighbouring bars are 2 px
            // apart. The first bar covers x = 1 and 2, and the second starts at x = 5.
            x += 1;
            p.fillRect(x, 0, width, 14, Qt::black);
            x += width + 1;
        }
    }
};

// Draws a sample receipt whose head comes from the business's record while the sale itself is
// fixed text. Without a record it still gives a complete sheet, with the fallback logo and name
// and no contact lines. The returned sheet has no parent; rebuildPreview() puts it in a layout
// that takes it over.
QWidget* receiptSheet(const std::optional<BusinessSettingsRecord>& settings) {
    auto* sheet = new QFrame;
    sheet->setObjectName(QStringLiteral("receiptSheet"));
    sheet->setFixedWidth(220);
    setFillRole(sheet, ColorRole::paper);
    addShadow(sheet, 12, QPointF(0, 2), {40, 40});
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(4);
    const ColorRole grey = ColorRole::neutral;
    auto* logo = new QLabel;
    logo->setAlignment(Qt::AlignCenter);
    QImage image;
    // A logo can fail in two steps: the stored text may not decode to bytes, or the bytes may not
    // be an image Qt can read. Both cases, and a missing record, end in the fallback glyph.
    const std::optional<QByteArray> bytes = settings ? _decodeLogoData(settings->logoData) : std::nullopt;
    if (bytes && image.loadFromData(*bytes)) {
        // The picture is fitted inside 88 by 42 with its proportions kept, so a 200 by 100 logo
        // becomes 84 by 42. Small logos are enlarged in the same way: 20 by 20 becomes 42 by 42.
        logo->setPixmap(QPixmap::fromImage(image.scaled(88, 42, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        logo->setObjectName(QStringLiteral("previewLogo"));
    } else {
        logo->setFixedSize(42, 42);
        logo->setObjectName(QStringLiteral("previewLogoFallback"));
        AppFonts::showGlyph(logo, 0xea12, 22, ColorRole::onAccent);
        setFillRole(logo, ColorRole::paperInk);
        logo->setStyleSheet(QStringLiteral("border-radius: 6px;"));
    }
    column->addWidget(logo, 0, Qt::AlignHCenter);
    column->addSpacing(6);
    const QString name = settings ? settings->businessName.trimmed() : QString();
    column->addWidget(ink(name.isEmpty() ? QStringLiteral("VELTMARK") : name, 10, true, ColorRole::paperBlack, Qt::AlignHCenter));
    if (settings) {
        // Blank contact fields are left out instead of leaving an empty line, so the head of the
        // sheet is as tall as the profile is complete.
        for (const QString& line : {settings->website, settings->address, settings->email, settings->phone}) {
            if (!line.trimmed().isEmpty()) {
                column->addWidget(ink(line.trimmed(), 8, false, grey, Qt::AlignHCenter));
            }
        }
    }
    column->addWidget(new BarcodeSample, 0, Qt::AlignHCenter);
    column->addWidget(rule());
    column->addWidget(pair(QStringLiteral("Receipt"), QStringLiteral("SAL-00048")));
    column->addWidget(pair(QStringLiteral("Date"), QStringLiteral("13 Aug 2026")));
    column->addWidget(pair(QStringLiteral("Customer"), QStringLiteral("Walk-in")));
    column->addWidget(rule());
    // Adds one line of the item table to the sheet. The sheet is 220 px wide with 16 px margins,
    // which leaves 188; quantity, gap and total take 24 + 8 + 48 = 80, so the item name gets 108
    // px and wraps when it is longer. The fixed widths keep the figures of separate rows in line,
    // as no grid joins them.
    const auto itemRow = [&](const QString& item, const QString& qty, const QString& total, bool head) {
        auto* box = new QWidget;
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 1, 0, 1);
        row->setSpacing(0);
        QLabel* name = ink(item, 8, head, head ? grey : ColorRole::paperBlack);
        name->setWordWrap(!head);
        row->addWidget(name, 1);
        QLabel* q = ink(qty, 8, head, head ? grey : ColorRole::paperBlack, Qt::AlignRight);
        q->setFixedWidth(24);
        row->addWidget(q);
        row->addSpacing(8);
        QLabel* t = ink(total, 8, head, head ? grey : ColorRole::paperBlack, Qt::AlignRight);
        t->setFixedWidth(48);
        row->addWidget(t);
        column->addWidget(box);
    };
    itemRow(QStringLiteral("ITEM"), QStringLiteral("QTY"), QStringLiteral("TOTAL"), true);
    column->addWidget(rule());
    itemRow(QStringLiteral("Premium Coffee Beans"), QStringLiteral("1"), QStringLiteral("25,000"), false);
    itemRow(QStringLiteral("Ceramic Mug"), QStringLiteral("2"), QStringLiteral("40,000"), false);
    itemRow(QStringLiteral("Gift Wrap"), QStringLiteral("1"), QStringLiteral("5,000"), false);
    column->addWidget(rule());
    const QString code = CurrencyFormatter::activeCurrencyCode();
    // The sample sums agree with the items above: 25,000 + 40,000 + 5,000 = 70,000, which is
    // 59,322 plus 18% tax of 10,678, and 80,000 paid leaves 10,000 change. Alter them together.
    // The currency code is the active one, but the amounts are not converted.
    column->addWidget(pair(QStringLiteral("Subtotal"), code + QStringLiteral(" 59,322")));
    column->addWidget(pair(QStringLiteral("VAT 18%"), code + QStringLiteral(" 10,678")));
    column->addWidget(pair(QStringLiteral("Paid"), code + QStringLiteral(" 80,000")));
    column->addWidget(pair(QStringLiteral("Change"), code + QStringLiteral(" 10,000")));
    column->addWidget(pair(QStringLiteral("TOTAL"), code + QStringLiteral(" 70,000"), true));
    column->addSpacing(6);
    column->addWidget(ink(QStringLiteral("Thanks for choosing us"), 8, false, grey, Qt::AlignHCenter));
    column->addWidget(ink(QStringLiteral("Powered by Veltmark"), 7, false, grey, Qt::AlignHCenter));
    return sheet;
}

} // namespace

// The widgets have to exist before loadSettings() runs, because it calls refresh() before its
// first wait. Without a session the load ends inside this constructor, so loadFinished is emitted
// before a caller can connect to it.
ReceiptSettingsSection::ReceiptSettingsSection(PageContext context, QWidget* parent)
    : SectionContent(std::move(context), parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_states = new SectionStates(buildContent());
    column->addWidget(m_states);
    loadSettings();
}

// Passes on the stored width, or no value while there is no record, and leaves the choice of a
// usable width to effectivePaperWidth(). The highlighted button and the width sent by a save both
// come from here, so they agree.
int ReceiptSettingsSection::effectiveWidth() const {
    return effectivePaperWidth(m_settings ? std::optional<int>(m_settings->receiptPaperWidthMm) : std::nullopt);
}

// Creates the controls and connects them, without putting any stored value in them; refresh() does
// that later. Handlers hand their change to the coroutines and do not touch the record themselves.
QWidget* ReceiptSettingsSection::buildContent() {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(sectionLabel(QStringLiteral("Receipt Designs")));

    m_templateCard = borderedBox(QStringLiteral("designCard"));
    auto* design = new QVBoxLayout(m_templateCard);
    design->setContentsMargins(12, 12, 12, 12);
    design->setSpacing(10);
    // The member is declared as a plain QWidget, yet rebuildPreview() casts it back to QScrollArea
    // without a check. Whatever is stored here has to stay a QScrollArea.
    m_previewHolder = new QScrollArea;
    auto* previewScroll = static_cast<QScrollArea*>(m_previewHolder);
    previewScroll->setFixedHeight(360);
    previewScroll->setWidgetResizable(true);
    previewScroll->setFrameShape(QFrame::NoFrame);
    previewScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    design->addWidget(m_previewHolder);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(plainText(QStringLiteral("Branded Receipt"), 14, QFont::Bold));
    m_defaultBadge = new QLabel(QStringLiteral("Default"));
    setTextRole(m_defaultBadge, ColorRole::success);
    setFillRole(m_defaultBadge, ColorRole::successWash12);
    m_defaultBadge->setStyleSheet(QStringLiteral("border-radius: 6px; padding: 2px 8px;"));
    titleRow->addWidget(m_defaultBadge);
    titleRow->addStretch(1);
    design->addLayout(titleRow);
    design->addWidget(plainText(QStringLiteral("Logo-first layout for counters, delivery slips, and customer records."), 12,
                                QFont::Normal, true));
    m_makeDefault = outlinedButton(QStringLiteral("Make Default"), kCheck);
    m_makeDefault->setObjectName(QStringLiteral("makeDefault"));
    m_makeDefault->setFixedHeight(38);
    connect(m_makeDefault, &QPushButton::clicked, this, [this] { setDefault(QStringLiteral("branded")); });
    design->addWidget(m_makeDefault);
    auto* designs = new QHBoxLayout;
    designs->addWidget(m_templateCard);
    designs->addStretch(1);
    column->addLayout(designs);

    auto* print = borderedBox(QStringLiteral("printCard"));
    auto* printColumn = new QVBoxLayout(print);
    printColumn->setContentsMargins(16, 16, 16, 16);
    printColumn->setSpacing(16);
    auto* autoRow = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setFixedSize(36, 36);
    icon->setAlignment(Qt::AlignCenter);
    AppFonts::showGlyph(icon, kReceipt, 18, ColorRole::accent);
    setFillRole(icon, ColorRole::accentWash10);
    icon->setStyleSheet(QStringLiteral("border-radius: 8px;"));
    autoRow->addWidget(icon, 0, Qt::AlignTop);
    auto* autoTexts = new QVBoxLayout;
    autoTexts->addWidget(plainText(QStringLiteral("Auto print after checkout"), 14, QFont::DemiBold));
    autoTexts->addWidget(plainText(QStringLiteral("After a sale is saved, Veltmark sends one ESC/POS receipt to the selected "
                                                  "thermal printer."),
                                   12, QFont::Normal, true));
    autoRow->addLayout(autoTexts, 1);
    m_autoPrint = new BoxToggle;
    m_autoPrint->setAccessibleName(QStringLiteral("Auto print after checkout"));
    // An argument of std::nullopt means "keep what is stored", so a control passes just the value
    // it changes.
    m_autoPrint->setHandler([this](bool on) { updatePrintSettings(on, std::nullopt, std::nullopt, std::nullopt); });
    m_autoSpinner = new Spinner(20, 2);
    autoRow->addWidget(m_autoPrint, 0, Qt::AlignVCenter);
    autoRow->addWidget(m_autoSpinner, 0, Qt::AlignVCenter);
    printColumn->addLayout(autoRow);
    // The selector starts empty and is given the stored printer by refresh(). Its callback reports
    // the name first and the address second, the same order as the last two arguments of
    // updatePrintSettings(); both are QString, so swapping them would still compile.
    m_selector = new PrinterSelector(QString(), QString(), [this](const QString& name, const QString& url) {
        updatePrintSettings(std::nullopt, std::nullopt, name, url);
    });
    printColumn->addWidget(m_selector);
    printColumn->addWidget(plainText(QStringLiteral("Paper width"), 13, QFont::DemiBold));
    auto* widths = new QHBoxLayout;
    widths->setSpacing(8);
    // refresh() finds the width of a button by its position in an identical list, so the values
    // and their order have to be the same in both places.
    for (int width : {58, 76, 80}) {
        auto* option = new QPushButton(QString::number(width) + QStringLiteral("mm"));
        option->setObjectName(QStringLiteral("paperWidth"));
        option->setFixedHeight(38);
        option->setCursor(Qt::PointingHandCursor);
        connect(option, &QPushButton::clicked, this, [this, width] {
            if (!m_savingPrint) {
                updatePrintSettings(std::nullopt, width, std::nullopt, std::nullopt);
            }
        });
        widths->addWidget(option, 1);
        m_widths.append(option);
    }
    printColumn->addLayout(widths);
    m_test = outlinedButton(QStringLiteral("Test Print"), kPrint);
    m_test->setObjectName(QStringLiteral("testPrint"));
    m_test->setFixedHeight(40);
    connect(m_test, &QPushButton::clicked, this, [this] { testPrint(); });
    printColumn->addWidget(m_test);
    column->addWidget(print);
    return content;
}

void ReceiptSettingsSection::resizeEvent(QResizeEvent* event) {
    SectionContent::resizeEvent(event);
    // Two design cards a row from 620 px, else one at full width.
    const int available = width();
    // The 12 px are left between two cards: at 620 px the card is (620 - 12) / 2 = 304 wide, while
    // at 619 it takes the full 619.
    m_templateCard->setFixedWidth(available >= 620 ? (available - 12) / 2 : available);
}

// Replaces the whole preview instead of updating its labels. The previous sheet is destroyed with
// its holder, so a pointer obtained from preview() is good only until the next refresh() that
// shows the content.
void ReceiptSettingsSection::rebuildPreview() {
    auto* scroll = static_cast<QScrollArea*>(m_previewHolder);
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("previewHolder"));
    setFillRole(holder, ColorRole::textWash4);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(8, 12, 8, 12);
    m_preview = receiptSheet(m_settings);
    layout->addWidget(m_preview, 0, Qt::AlignHCenter | Qt::AlignTop);
    layout->addStretch(1);
    // takeWidget() gives ownership back to the caller, so the old holder has to be deleted here.
    // On the first call there is none, and deleting a null pointer does nothing.
    delete scroll->takeWidget();
    scroll->setWidget(holder);
}

// Brings the widgets in line with the members. Loading comes before an error and an error before
// the content; the first two return early, so the controls behind them keep their former state
// until the content is shown again.
void ReceiptSettingsSection::refresh() {
    if (m_loading) {
        m_states->showLoading();
        return;
    }
    if (m_error) {
        m_states->showError(*m_error, [this] { loadSettings(); });
        return;
    }
    m_states->showContent();
    const bool selected = m_selectedTemplateId == QLatin1String("branded");
    m_defaultBadge->setVisible(selected);
    // A selected template reads "Default" even while a save is running. The button can be pressed
    // just when the template is not selected and no template save is under way.
    m_makeDefault->setText(selected ? QStringLiteral("Default") : (m_savingTemplateId ? QStringLiteral("Saving…")
                                                                                       : QStringLiteral("Make Default")));
    m_makeDefault->setEnabled(!selected && !m_savingTemplateId);
    setBorderRole(m_templateCard, ColorRole::border);
    setFillRole(m_templateCard, selected ? ColorRole::accentWash4 : ColorRole::transparent);
    m_templateCard->setStyleSheet(QStringLiteral("#designCard { border-radius: 8px; }"));
    // This show() takes the toggle's state and is not QWidget::show(). Drawing from the record
    // also puts the toggle back after a failed save, since the record is then unchanged. While
    // saving, the spinner takes the toggle's place.
    m_autoPrint->show(m_settings && m_settings->autoPrintReceipts);
    m_autoPrint->setVisible(!m_savingPrint);
    m_autoSpinner->setVisible(m_savingPrint);
    m_selector->setSelection(m_settings ? m_settings->receiptPrinterUrl : QString(),
                             m_settings ? m_settings->receiptPrinterName : QString());
    m_selector->setInputEnabled(!m_savingPrint);
    const int width = effectiveWidth();
    for (int i = 0; i < m_widths.size(); ++i) {
        // The list repeats the one in buildContent(). With an effective width of 76, the button at
        // index 1 is filled and the others get a border.
        const bool filled = QList<int>{58, 76, 80}[i] == width;
        setFillRole(m_widths[i], filled ? ColorRole::invertedFill : ColorRole::transparent);
        setTextRole(m_widths[i], filled ? ColorRole::invertedText : ColorRole::text);
        setBorderRole(m_widths[i], filled ? ColorRole::none : ColorRole::border);
        m_widths[i]->setStyleSheet(filled ? QStringLiteral("QPushButton { border: none; border-radius: 6px; font-weight: bold; }")
                                          : QStringLiteral("QPushButton { border-radius: 6px; }"));
        m_widths[i]->setEnabled(!m_savingPrint);
    }
    // A running save blocks the test print, because the print uses the stored record. A running
    // test print does not block saves.
    m_test->setEnabled(!m_savingPrint && !m_testPrinting);
    m_test->setText(m_testPrinting ? QStringLiteral("Printing…") : QStringLiteral("Test Print"));
    rebuildPreview();
}

// Fetches the record and shows the content or an error with a retry. A failed reload leaves an
// earlier record in place, though the error is shown instead of it. loadFinished is emitted on
// success and failure alike, after the widgets are up to date.
QCoro::Task<void> ReceiptSettingsSection::loadSettings() {
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        m_loading = false;
        refresh();
        emit loadFinished();
        co_return;
    }
    m_loading = true;
    m_error.reset();
    refresh();
    // The section can be deleted while the coroutine waits for the answer. The guarded pointer
    // turns null then, and it has to be checked after the wait, in the failure branch too, before
    // a member is touched. The context is a local copy, so it outlives the section.
    QPointer self(this);
    try {
        BusinessSettingsRecord record = co_await ctx.clients->settings.getSettings(ctx.accessToken, ctx.businessId, true);
        if (!self) {
            co_return;
        }
        m_settings = record;
        // A business that has not chosen a template stores an empty id, which counts as the
        // branded one. Otherwise the only design offered would not be marked as the default.
        m_selectedTemplateId = record.receiptTemplateId.isEmpty() ? QStringLiteral("branded") : record.receiptTemplateId;
        m_loading = false;
    } catch (const std::exception& e) {
        if (!self) {
            co_return;
        }
        m_loading = false;
        m_error = settingsFailureText(e, QStringLiteral("Could not load receipt settings."));
    }
    refresh();
    emit loadFinished();
}

// Saves the print options. The arguments are taken by value because a coroutine keeps its own
// copies over a wait, whereas references to the caller's temporaries would dangle. An empty string
// is a value and clears the printer, unlike std::nullopt, which keeps it.
QCoro::Task<void> ReceiptSettingsSection::updatePrintSettings(std::optional<bool> autoPrint, std::optional<int> paperWidth,
                                                              std::optional<QString> printerName,
                                                              std::optional<QString> printerUrl) {
    const PageContext ctx = context();
    // A change made during a save is dropped, not queued, and nothing can be saved before a record
    // has loaded, as the unchanged values are taken from it. These exits emit no saveFinished, so
    // a caller should not wait for it without checking.
    if (m_savingPrint || !m_settings || !ctx.hasSession()) {
        co_return;
    }
    // The four print options are sent together and the update names no other setting, so values
    // saved elsewhere, such as the phone number, are not overwritten by this section's older copy.
    BusinessSettingsUpdate update;
    update.autoPrintReceipts = autoPrint.value_or(m_settings->autoPrintReceipts);
    update.receiptPrinterUrl = printerUrl.value_or(m_settings->receiptPrinterUrl);
    update.receiptPrinterName = printerName.value_or(m_settings->receiptPrinterName);
    // A stored width the back end no longer accepts goes out as the width shown.
    update.receiptPaperWidthMm = paperWidth.value_or(effectiveWidth());
    m_savingPrint = true;
    refresh();
    QPointer self(this);
    try {
        BusinessSettingsRecord answer = co_await sendUpdate(ctx, update, m_printIdentity, this);
        if (!self) {
            co_return;
        }
        // The back end's answer replaces the record, so the panel shows what was stored and not
        // what was asked for. On failure the record stays as it was, and the refresh() below
        // returns the controls to it.
        m_settings = answer;
        m_savingPrint = false;
        showTopToast(this, QStringLiteral("Receipt print settings saved."));
    } catch (const std::exception& e) {
        if (!self) {
            co_return;
        }
        m_savingPrint = false;
        showTopToast(this, settingsFailureText(e, QStringLiteral("Could not save receipt print settings.")), ToastType::error);
    }
    refresh();
    emit saveFinished();
}

// Makes a template the default. Choosing the current one again, or choosing during a template
// save, does nothing and emits no signal. Unlike a print option, a missing session is reported to
// the user.
QCoro::Task<void> ReceiptSettingsSection::setDefault(QString templateId) {
    if (m_savingTemplateId || templateId == m_selectedTemplateId) {
        co_return;
    }
    const PageContext ctx = context();
    if (!ctx.hasSession()) {
        showTopToast(this, QStringLiteral("Sign in and select a business first."), ToastType::error);
        co_return;
    }
    BusinessSettingsUpdate update;
    update.receiptTemplateId = templateId;
    m_savingTemplateId = templateId;
    refresh();
    QPointer self(this);
    try {
        BusinessSettingsRecord answer = co_await sendUpdate(ctx, update, m_templateIdentity, this);
        if (!self) {
            co_return;
        }
        m_selectedTemplateId = answer.receiptTemplateId;
        m_settings = answer;
        m_savingTemplateId.reset();
        showTopToast(this, QStringLiteral("Branded Receipt set as default."));
    } catch (const std::exception& e) {
        if (!self) {
            co_return;
        }
        m_savingTemplateId.reset();
        showTopToast(this, settingsFailureText(e, QStringLiteral("Could not update receipt template.")), ToastType::error);
    }
    refresh();
    emit saveFinished();
}

// Prints with the record last received from the back end. The flag prevents a second print during
// the first; without a record nothing happens and testPrintFinished is not emitted.
QCoro::Task<void> ReceiptSettingsSection::testPrint() {
    if (m_testPrinting || !m_settings) {
        co_return;
    }
    m_testPrinting = true;
    refresh();
    QPointer self(this);
    try {
        co_await ThermalReceiptPrinter::printTestReceipt(*m_settings);
        if (!self) {
            co_return;
        }
        m_testPrinting = false;
        showTopToast(this, QStringLiteral("Test receipt sent to printer."));
    } catch (const std::exception& e) {
        if (!self) {
            co_return;
        }
        m_testPrinting = false;
        // The failure text is shown as it comes, so a refusal such as no printer being selected
        // reaches the user in its own words.
        showTopToast(this, errorText(e), ToastType::error);
    }
    refresh();
    emit testPrintFinished();
}

} // namespace settings_ui
