/*
 * Draws a picture tile that reports clicks, and separately picks, checks and shrinks a picture
 * file. The widget changes nothing by itself: clicks on the tile or the remove button only emit
 * signals, and its owner answers by calling setPicture. pick() gets a path from pickOpenFile or
 * from the test hook, refuses files over the limit and sends the bytes through
 * _compressProductImage. It is a coroutine that can outlive its page, so it checks a guard before
 * it uses the page again.
 */
#include "app/stock/ui/widgets/product_image_input.hpp"

#include "app/core/auth/ui/services/pending_result.hpp"

#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/widgets/page_layout.hpp"
#include "app/shared/widgets/top_toast.hpp"
#include "app/stock/ui/widgets/stock_widgets.hpp"
#include "app/shared/theme/trade_styles.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>

#include <cmath>

namespace {

constexpr int kLabelHeight = 20;
// Used for painting and for hit tests alike, so the clickable area is the one drawn.
const QRect kTile(0, kLabelHeight + 8, 92, 92);
// Shared by the whole process: once set, pick() asks this function and opens no dialog.
std::function<QString()> g_dialogForTesting;

} // namespace

ProductImageInput::ProductImageInput(QWidget* parent) : QWidget(parent), m_remove(new QPushButton(this)) {
    setObjectName(QStringLiteral("productImageInput"));
    // The label runs past the 104-pixel picture area.
    setFixedSize(260, kLabelHeight + 8 + 96);
    m_remove->setObjectName(QStringLiteral("removeImage"));
    m_remove->setFixedSize(20, 20);
    // Lands at x 81, y 21, so the button overlaps the top right corner of the tile, which starts
    // at y 28 and ends at x 91.
    m_remove->move(104 - 3 - 20, kLabelHeight + 8 - 7);
    m_remove->setIcon(AppFonts::icon(AppIcons::close, 13, ColorRole::muted));
    // Without tracking, move events arrive only while a mouse button is down, and the cursor would
    // not change on hover.
    setMouseTracking(true);
    setTone(m_remove, QStringLiteral("stockImageRemove"));
    m_remove->setStyleSheet(QStringLiteral("QPushButton { border-radius: 10px; }"));
    m_remove->hide();
    connect(m_remove, &QPushButton::clicked, this, &ProductImageInput::removeRequested);
}

void ProductImageInput::setPicture(const std::optional<QByteArray>& bytes, const std::optional<QString>& name) {
    // Records that bytes were given, not that they decode: the remove button and the name appear
    // for an unreadable picture too.
    m_hasPicture = bytes.has_value();
    m_name = name.value_or(QString());
    if (bytes) {
        // The old picture stays until a new one decodes.
        QImage decoded;
        if (decoded.loadFromData(*bytes)) {
            m_image = decoded;
        }
    } else {
        m_image = QImage();
    }
    m_remove->setVisible(m_hasPicture);
    update();
}

QString ProductImageInput::nameLabel() const {
    if (!m_hasPicture) return {};
    return m_name.isEmpty() ? QStringLiteral("Image") : m_name;
}

void ProductImageInput::mouseMoveEvent(QMouseEvent* event) {
    setCursor(kTile.contains(event->pos()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ProductImageInput::mouseReleaseEvent(QMouseEvent* event) {
    if (kTile.contains(event->pos())) {
        emit pickRequested();
    }
}

void ProductImageInput::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppThemeColors c = AppTheme::colors();
    const bool dark = AppTheme::isDark();
    QFont heading = AppTheme::font(10, QFont::Bold);
    heading.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    p.setFont(heading);
    p.setPen(c.textMuted);
    p.drawText(QRect(0, 0, 300, kLabelHeight), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("PRODUCT IMAGE (MAX 5MB)"));

    QPainterPath clip;
    clip.addRoundedRect(kTile, 6, 6);
    p.fillPath(clip, dark ? QColor(0x1A, 0x1A, 0x1A) : QColor(0xA3, 0xA3, 0xA3));
    // Bytes that do not decode can leave m_image null, in which case the plain backdrop stays.
    const bool showPicture = m_hasPicture && !m_image.isNull();
    if (showPicture) {
        p.save();
        p.setClipPath(clip);
        // Scales to cover the tile and centres the result: a 400 x 200 picture becomes 184 x 92
        // and starts at x 45 - 92 + 1 = -46, so the clip cuts 46 pixels from each side.
        const QSize cover = m_image.size().scaled(kTile.size(), Qt::KeepAspectRatioByExpanding);
        const QRect target(kTile.center().x() - cover.width() / 2 + 1, kTile.center().y() - cover.height() / 2 + 1,
                           cover.width(), cover.height());
        p.drawImage(target, m_image);
        p.restore();
    }
    p.setPen(QPen(AppTheme::withOpacity(c.border, 0.8), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(clip);
    // The centre badge.
    const QRect badge(36, kLabelHeight + 8 + 36, 22, 22);
    if (m_hasPicture) {
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::withOpacity(Qt::black, 0.56));
        p.drawEllipse(badge);
    }
    // Without a picture the tile's one sign is the add-photo glyph.
    AppFonts::paintIcon(p, m_hasPicture ? badge : kTile, m_hasPicture ? 0xe3b0 /*photo_camera*/ : 0xe439 /*add_a_photo*/,
                        m_hasPicture ? 16 : 22, m_hasPicture || dark ? Qt::white : Qt::black);
    if (m_hasPicture) {
        const QRect nameBox(7, kTile.bottom() - 8 - 14, 104 - 7 - 20, 14);
        QPainterPath back;
        back.addRoundedRect(nameBox, 3, 3);
        p.fillPath(back, AppTheme::withOpacity(Qt::black, 0.52));
        QFont small = AppTheme::font(9);
        p.setFont(small);
        p.setPen(Qt::white);
        p.drawText(nameBox.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(small).elidedText(nameLabel(), Qt::ElideRight, nameBox.width() - 8));
    }
}

namespace product_image {

QByteArray _compressProductImage(const QByteArray& bytes) {
    QImage image;
    if (!image.loadFromData(bytes)) {
        return bytes;
    }
    const int w = image.width();
    const int h = image.height();
    if (w > 800 || h > 800) {
        // The longer side becomes 800 and the other keeps the proportion: 1600 x 1000 gives 800 x
        // 500. Equal sides take the second branch and give 800 x 800.
        if (h < w) {
            image = image.scaled(800, static_cast<int>(std::lround(h * 800.0 / w)), Qt::IgnoreAspectRatio,
                                 Qt::FastTransformation);
        } else {
            image = image.scaled(static_cast<int>(std::lround(w * 800.0 / h)), 800, Qt::IgnoreAspectRatio,
                                 Qt::FastTransformation);
        }
    }
    // JPEG has no alpha channel, so it is dropped before encoding.
    if (image.hasAlphaChannel()) {
        image = image.convertToFormat(QImage::Format_RGB32);
    }
    QByteArray encoded;
    QBuffer buffer(&encoded);
    // When any of these steps fails the input comes back unchanged, so callers can't count on JPEG
    // bytes.
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "JPEG", 80) || encoded.isEmpty()) {
        return bytes;
    }
    return encoded;
}

void setDialogForTesting(std::function<QString()> dialog) {
    g_dialogForTesting = std::move(dialog);
}

namespace {

/// A child of the picker: when the picker goes unanswered (its page went with
/// it), the pick ends with no file, from the event loop once the page is
/// wholly gone (its guards then read null).
class UnansweredPick : public QObject {
public:
    UnansweredPick(QObject* picker, PendingResult<QString> chosen) : QObject(picker), m_chosen(std::move(chosen)) {}
    ~UnansweredPick() override {
        // Queued on the application object, because a call queued on this dying object would be
        // dropped. It runs after an answered pick too, as the dialog's deletion takes this child
        // along, so the pick relies on the first answer standing.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [chosen = m_chosen]() mutable { chosen.complete(QString()); },
            Qt::QueuedConnection);
    }

private:
    PendingResult<QString> m_chosen;
};

} // namespace

// The strings are taken by value so that the coroutine frame holds its own copies while it is
// suspended; references could dangle by then.
QCoro::Task<QString> pickOpenFile(QWidget* page, QString title, QString folder, QString filter) {
    auto* dialog = new QFileDialog(page, title, folder, filter);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    PendingResult<QString> chosen;
    new UnansweredPick(dialog, chosen);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, chosen](int result) mutable {
        const QStringList files = dialog->selectedFiles();
        chosen.complete(result == QDialog::Accepted && !files.isEmpty() ? files.first() : QString());
        // Deferred, since the dialog is still emitting its own signal here.
        dialog->deleteLater();
    });
    // Returns at once; the coroutine then waits below until the dialog finishes or is destroyed.
    dialog->open();
    co_return co_await chosen.result();
}

QCoro::Task<std::optional<PickedImage>> pick(QWidget* page) {
    // Turns null when the page is destroyed, which can happen while the dialog is open.
    QPointer<QWidget> guard(page);
    QString path;
    if (g_dialogForTesting) {
        path = g_dialogForTesting();
    } else {
        // Named, not built inside the co_await: g++ 12 destroys such temporaries twice.
        const QString title = QStringLiteral("Product image");
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        const QString filter = QStringLiteral("Images (*.png *.jpg *.jpeg *.webp)");
        path = co_await pickOpenFile(page, title, folder, filter);
    }
    // Checked before the toasts below use `page`. Nothing after this point awaits, so one check is
    // enough.
    if (!guard || path.isEmpty()) {
        co_return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << "Product image picker failed:" << file.errorString();
        showTopToast(page, QStringLiteral("Could not open image upload."), ToastType::error);
        co_return std::nullopt;
    }
    // Refuses a large file before any of it is read into memory.
    if (file.size() > kMaxFileBytes) {
        showTopToast(page, QStringLiteral("Product image must be 5MB or less."), ToastType::error);
        co_return std::nullopt;
    }
    // Reads at most one byte past the limit. That extra byte gives away a file that grew after the
    // size check, or whose reported size was too small, without loading all of it.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes) {
        showTopToast(page, QStringLiteral("Product image must be 5MB or less."), ToastType::error);
        co_return std::nullopt;
    }
    // The name stays as picked, so a .png name can come with JPEG bytes.
    co_return PickedImage{_compressProductImage(bytes), QFileInfo(path).fileName()};
}

} // namespace product_image
