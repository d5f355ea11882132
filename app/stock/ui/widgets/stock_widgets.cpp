/*
 * Builds the labels, cards, rows and input parts that stock pages are put together from, and
 * handles text formatting, picture decoding and painting, write sending and page opening. Colours
 * come largely from setTone with a named tone, while the local style sheets add shape and padding.
 * SerialInput and LoadErrorState report clicks as signals and leave it to the page to change its
 * state. Many builders return widgets without a parent, which the caller must place in a layout or
 * delete.
 */
#include "app/stock/ui/widgets/stock_widgets.hpp"

#include "app/core/backend/api_errors.hpp"
#include "app/core/backend/request_identity.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/css_color.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/widgets/form_inputs.hpp"
#include "app/shared/widgets/spinner.hpp"
#include "app/shared/widgets/page_layout.hpp"
#include "app/shared/utils/page_format.hpp"
#include "app/stock/api/stock_api_client.hpp"

#include "app/shared/widgets/top_toast.hpp"
#include "app/shared/theme/trade_styles.hpp"

#include <QHBoxLayout>
#include <QPainterPath>
#include <QPointer>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace stock_ui {

namespace {

} // namespace

QString _fmt(double value) {
    return ui::compactAmount(value);
}

// One damaged character makes the whole text count as no picture, since decoding aborts on errors
// instead of skipping them. The header is matched in any letter case and dropped up to the first
// comma: "DATA:image/png;base64,QUJD" decodes to the three bytes "ABC". The bytes are not checked
// to be an image, so loading them may still fail.
std::optional<QByteArray> _decodeImageData(const QString& text) {
    QString data = text.trimmed();
    if (data.isEmpty()) {
        return std::nullopt;
    }
    if (data.contains(QLatin1Char(',')) && data.toLower().startsWith(QLatin1String("data:image"))) {
        data = data.mid(data.indexOf(QLatin1Char(',')) + 1);
    }
    const auto decoded = QByteArray::fromBase64Encoding(data.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
        return std::nullopt;
    }
    return decoded.decoded;
}

QString _formatDate(const std::optional<QDateTime>& time) {
    if (!time || !time->isValid()) {
        return QStringLiteral("Unknown date");
    }
    const QDateTime local = time->toLocalTime();
    return local.toString(QStringLiteral("dd/MM/")) + QString::number(local.date().year()) +
           local.toString(QStringLiteral(" HH:mm"));
}

QString _movementLabel(const QString& type) {
    if (type == QLatin1String("initial")) return QStringLiteral("Initial Intake");
    if (type == QLatin1String("restock")) return QStringLiteral("Restock");
    if (type.isEmpty()) return QStringLiteral("Stock Movement");
    // Just the first letter changes: "stockOut" becomes "StockOut".
    return type.left(1).toUpper() + type.mid(1);
}

QString quantityText(double value) {
    // From 1e15 on a whole number skips the integer conversion, as a huge or infinite value would
    // not fit qint64.
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        return QString::number(static_cast<qint64>(value));
    }
    // The loop cuts zeros only behind the point, where it stops: 2.5 goes from "2.500" to "2.5",
    // 0.0001 from "0.000" over "0." to "0", and -0.0001 ends as "-0", which the last line turns
    // into "0".
    QString text = QString::number(value, 'f', 3);
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

QLabel* label(const QString& text, double pixelSize, QFont::Weight weight, const QString& tone, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(AppTheme::font(pixelSize, weight));
    setTone(l, tone);
    l->setStyleSheet(QStringLiteral("background: transparent;"));
    // Without this, QLabel guesses the format and would render text that looks like HTML as rich
    // text.
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Maps the member pointer to a tone name; every role other than textMuted becomes "text", so a
// further role needs its own case here.
QLabel* label(const QString& text, double pixelSize, QFont::Weight weight, QColor AppThemeColors::*role, QWidget* parent) {
    return label(text, pixelSize, weight, role == &AppThemeColors::textMuted ? QStringLiteral("muted") : QStringLiteral("text"),
                 parent);
}

QLabel* caption(const QString& text, double pixelSize, QWidget* parent) {
    QLabel* l = label(text.toUpper(), pixelSize, QFont::Bold, &AppThemeColors::textMuted, parent);
    QFont f = l->font();
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    l->setFont(f);
    return l;
}

QFrame* divider(double opacity, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    setTone(line, QStringLiteral("stockDivider%1").arg(qRound(opacity * 100)));
    line->setStyleSheet(QStringLiteral("border: none;"));
    return line;
}

// The selector by object name keeps the radius on this frame and off the widgets inside it;
// renaming the frame loses the radius. An opacity of 0.5 selects the tone "stockCard50".
QFrame* card(double borderOpacity, int radius, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("stockCard"));
    setTone(frame, QStringLiteral("stockCard%1").arg(qRound(borderOpacity * 100)));
    frame->setStyleSheet(QStringLiteral("QFrame#stockCard { border-radius: %1px; }").arg(radius));
    return frame;
}

ui::FormSection* formSection(const QString& title) {
    auto* section = new ui::FormSection(title);
    section->setSidePadding([](int w) { return ui::_detailSectionPadding(w); });
    // The heading is found by its object name and hidden, not removed; a hidden label takes no
    // room in a layout.
    if (title.isEmpty()) {
        if (auto* heading = section->findChild<QLabel*>(QStringLiteral("sectionTitle"))) heading->hide();
    }
    return section;
}

SummaryBox::SummaryBox(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("summaryBox"));
    setTone(this, QStringLiteral("stockSummaryBox"));
    setStyleSheet(QStringLiteral("QFrame#summaryBox { border-radius: 6px; }"));
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(16, 16, 16, 16);
    m_rows->setSpacing(10);
}

// The key serves as the row's object name and as the handle for setValue and value. Adding a key
// twice leaves both rows in the box, but later calls reach only the second one.
void SummaryBox::addRow(const QString& key, const QString& text, bool emphasised) {
    auto* row = new ui::SummaryRow(text, QString(), emphasised, nullptr, 13);
    row->setObjectName(key);
    m_rows->addWidget(row);
    m_values.insert(key, row);
}

void SummaryBox::addDivider() {
    m_rows->addWidget(divider(0.45));
}

void SummaryBox::setValue(const QString& key, const QString& value, ColorRole role) {
    if (ui::SummaryRow* row = m_values.value(key)) row->setValue(value, role);
}

QString SummaryBox::value(const QString& key) const {
    const ui::SummaryRow* row = m_values.value(key);
    return row ? row->value() : QString();
}

// The stretches above and below centre the block vertically. With retry false there is no button,
// and nothing here emits retryRequested.
LoadErrorState::LoadErrorState(const QString& message, bool retry, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(12);
    layout->addStretch();
    auto* icon = new QLabel;
    AppFonts::showGlyph(icon, AppIcons::errorOutline, 28, ColorRole::muted);
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    QLabel* text = label(message, 13, QFont::Normal, &AppThemeColors::textMuted);
    text->setObjectName(QStringLiteral("errorMessage"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    layout->addWidget(text);
    if (retry) {
        auto* button = new QPushButton(QStringLiteral("Retry"));
        button->setObjectName(QStringLiteral("retryButton"));
        button->setCursor(Qt::PointingHandCursor);
        button->setIcon(AppFonts::icon(AppIcons::refresh, 16, ColorRole::text));
        setTone(button, QStringLiteral("stockRetry"));
        button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border-radius: 4px; padding: 8px 16px; }"));
        auto* row = new QHBoxLayout;
        row->addStretch();
        row->addWidget(button);
        row->addStretch();
        layout->addSpacing(4);
        layout->addLayout(row);
        connect(button, &QPushButton::clicked, this, &LoadErrorState::retryRequested);
    }
    layout->addStretch();
}

// Enter and the add button both emit addRequested and leave the field as it is: the handler can
// read entry(), for example through addSerial, and pass the new list to setSerials. With
// Heading::none the count pill is not made and m_count stays null.
SerialInput::SerialInput(Heading heading, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(heading == Heading::regular ? 8 : 12);
    if (heading != Heading::none) {
        auto* head = new QHBoxLayout;
        head->addWidget(label(QStringLiteral("Add Barcodes / Serials"), 12,
                              heading == Heading::medium ? QFont::Medium : QFont::Normal, &AppThemeColors::textPrimary));
        head->addStretch();
        m_count = label(QStringLiteral("0 Added"), 11, QFont::DemiBold, &AppThemeColors::textMuted);
        m_count->setObjectName(QStringLiteral("serialCount"));
        setTone(m_count, QStringLiteral("stockSerialCount"));
        m_count->setStyleSheet(QStringLiteral("border-radius: 9px; padding: 3px 8px;"));
        head->addWidget(m_count);
        column->addLayout(head);
    }
    auto* entryRow = new QHBoxLayout;
    entryRow->setSpacing(8);
    m_entry = inputField(QStringLiteral("Scan or type barcode and press Enter..."));
    m_entry->setObjectName(QStringLiteral("serialEntry"));
    m_add = new QPushButton;
    m_add->setObjectName(QStringLiteral("serialAdd"));
    m_add->setFixedSize(40, 40);
    m_add->setIcon(AppFonts::icon(0xe145 /*add*/, 20, ColorRole::onAccent));
    m_add->setIconSize(QSize(20, 20));
    m_add->setCursor(Qt::PointingHandCursor);
    setTone(m_add, QStringLiteral("stockSerialAdd"));
    m_add->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 6px; }"));
    entryRow->addWidget(m_entry, 1);
    entryRow->addWidget(m_add);
    column->addLayout(entryRow);
    m_chips = new QWidget;
    m_flow = new ui::FlowLayout(8, 8, m_chips);
    m_chips->hide();
    column->addWidget(m_chips);
    connect(m_entry, &QLineEdit::returnPressed, this, &SerialInput::addRequested);
    connect(m_add, &QPushButton::clicked, this, &SerialInput::addRequested);
}

// Rebuilds all chips from the given list, which the widget does not keep, so it must be called
// again after each change. An empty list hides the chip area.
void SerialInput::setSerials(const QStringList& serials) {
    if (m_count) m_count->setText(QString::number(serials.size()) + QStringLiteral(" Added"));
    while (QLayoutItem* item = m_flow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_removes.clear();
    for (const QString& serial : serials) {
        auto* chip = new QFrame;
        chip->setObjectName(QStringLiteral("serialChip"));
        chip->setMaximumWidth(220);
        setTone(chip, QStringLiteral("stockSerialChip"));
        chip->setStyleSheet(QStringLiteral("QFrame#serialChip { border-radius: 4px; }"));
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(10, 7, 10, 7);
        row->setSpacing(6);
        auto* icon = new QLabel;
        AppFonts::showGlyph(icon, 0xe8b6, 13, ColorRole::muted);
        row->addWidget(icon);
        QLabel* text = label(QString(), 12, QFont::Medium, &AppThemeColors::textPrimary);
        text->setToolTip(serial);
        text->setText(QFontMetrics(text->font()).elidedText(serial, Qt::ElideRight, 150));
        text->setAccessibleName(serial);
        row->addWidget(text);
        auto* remove = new QPushButton;
        remove->setObjectName(QStringLiteral("removeSerial"));
        remove->setAccessibleName(serial);
        remove->setFixedSize(16, 16);
        remove->setFlat(true);
        remove->setIcon(AppFonts::icon(AppIcons::close, 13, ColorRole::muted));
        remove->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
        remove->setCursor(Qt::PointingHandCursor);
        row->addWidget(remove);
        // The lambda holds its own copy of the full serial, so the signal names the right entry
        // even when the chip shows a shortened text.
        connect(remove, &QPushButton::clicked, this, [this, serial] { emit removeRequested(serial); });
        m_removes.append(remove);
        m_flow->addWidget(chip);
    }
    m_chips->setVisible(!serials.isEmpty());
    m_flow->invalidate();
}

// A refused entry keeps its text in the field. Letter case counts, so "a1" and "A1" are two
// serials.
bool addSerial(QStringList& serials, QLineEdit* entry) {
    const QString serial = entry->text().trimmed();
    if (serial.isEmpty() || serials.contains(serial)) {
        return false;
    }
    serials.append(serial);
    entry->clear();
    return true;
}

QLineEdit* inputField(const QString& hint, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    ui::_inputDecoration(field, hint);
    return field;
}

QString leadingNumber(const QString& text) {
    // Every part is optional, so the match always succeeds, if need be with an empty text: "abc"
    // and "-3" give "", and ".5x" gives ".5".
    static const QRegularExpression leading(QStringLiteral(R"(^\d*(\.\d*)?)"));
    return leading.match(text).captured(0);
}

// textEdited fires for user edits but not for setText, so the correction does not trigger itself.
// setText sends the cursor to the end, hence the restore: typing "a" after "12" puts the cursor at
// 3, which is cut to 2, the length of the kept text.
void keepLeadingNumber(QLineEdit* field) {
    QObject::connect(field, &QLineEdit::textEdited, field, [field](const QString& text) {
        const QString kept = leadingNumber(text);
        if (kept != text) {
            const int cursor = std::min(field->cursorPosition(), static_cast<int>(kept.size()));
            field->setText(kept);
            field->setCursorPosition(cursor);
        }
    });
}

} // namespace stock_ui

#include "app/shared/shell/page_stack.hpp"
#include "app/shared/theme/theme_roles.hpp"

namespace stock_ui {

namespace {

PageStack* stackOf(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* stack = qobject_cast<PageStack*>(w)) return stack;
    }
    return nullptr;
}

} // namespace

QWidget* loadingView() {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    auto* spinner = new Spinner(28, 3);
    spinner->setObjectName(QStringLiteral("loadingIndicator"));
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    return holder;
}

// Loading wins over an error left from an earlier try, and build runs only when neither holds.
QWidget* stateView(bool loading, const std::optional<QString>& error, const std::function<void()>& retry,
                   const std::function<QWidget*()>& build) {
    if (loading) {
        return loadingView();
    }
    if (error) {
        auto* view = new LoadErrorState(*error, true);
        // With the view as context the connection ends with the view, and retry is copied, so the
        // caller's function object need not outlive this call.
        QObject::connect(view, &LoadErrorState::retryRequested, view, retry);
        return view;
    }
    return build();
}

void addStandaloneBar(QWidget* page, QVBoxLayout* layout, const QString& title, std::function<void()> back) {
    paintBackground(page, ColorRole::background);
    auto* bar = new ui::PageTopBar(title);
    // Having page as the context drops the handler once the page is destroyed, so back may capture
    // it.
    QObject::connect(bar, &ui::PageTopBar::back, page, std::move(back));
    layout->addWidget(bar);
}

SummaryBox* valueSummary(const QString& costLabel, const QString& retailLabel) {
    auto* box = new SummaryBox;
    box->addRow(QStringLiteral("cost"), costLabel);
    box->addRow(QStringLiteral("retail"), retailLabel);
    box->addRow(QStringLiteral("margin"), QStringLiteral("Estimated Margin"));
    box->addDivider();
    box->addRow(QStringLiteral("profit"), QStringLiteral("Projected Profit"), true);
    return box;
}

// Changes the painter's render hints, pen and brush and leaves them changed; only the clip is
// undone.
void paintPicture(QPainter& p, const QRectF& box, const QImage& image, double radius, double borderOpacity,
                  double iconSize) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const AppThemeColors c = AppTheme::colors();
    QPainterPath clip;
    // Half a pixel inwards puts the 1-pixel border line on pixel centres and inside the box.
    clip.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.fillPath(clip, AppTheme::isDark() ? QColor(0x24, 0x24, 0x24) : QColor(0xF0, 0xF0, 0xF0));
    if (!image.isNull()) {
        p.save();
        p.setClipPath(clip);
        // The picture fills the box and its overhang is clipped: 200x100 in a 40x40 box becomes
        // 80x40, with 20 cut off at either side.
        const QSizeF cover = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(box.center().x() - cover.width() / 2, box.center().y() - cover.height() / 2, cover.width(),
                           cover.height()),
                    image);
        p.restore();
    } else {
        AppFonts::paintIcon(p, box, 0xe3f4 /*image*/, iconSize, c.textMuted);
    }
    p.setPen(QPen(AppTheme::withOpacity(c.border, borderOpacity), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(clip);
}

// body and send are taken by value because the coroutine can outlive the caller's arguments; send
// must stay alive while its task runs, as a lambda coroutine reads its captures from the lambda
// object. attempt is not owned and must live as long as page, since after the wait only the page
// guard protects its use. Exceptions not derived from std::exception pass on to the awaiting
// caller.
QCoro::Task<bool> sendWrite(QWidget* page, ui::WriteIdentity* attempt, QByteArray body,
                            std::function<QCoro::Task<void>(QString requestId)> send) {
    QPointer<QWidget> guard(page);
    const QString requestId = attempt->requestIdFor(body);
    try {
        co_await send(requestId);
        // A page closed during the wait may have taken attempt with it, so neither is touched.
        if (!guard) co_return false;
        attempt->succeeded();
        co_return true;
    } catch (const std::exception& error) {
        if (!guard) co_return false;
        attempt->failed(error);
        showTopToast(page, ::errorText(error), ToastType::error);
        co_return false;
    }
}

void discard(QWidget* widget) {
    if (!widget) return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

void openRoute(QWidget* from, QWidget* page) {
    if (PageStack* stack = stackOf(from)) {
        stack->push(page);
        return;
    }
    // No stack takes the page here, so closing its window has to free it. A null from also leads
    // here and gets the default size.
    page->setAttribute(Qt::WA_DeleteOnClose);
    page->resize(from && from->window() ? from->window()->size() : QSize(1280, 800));
    page->show();
}

} // namespace stock_ui
