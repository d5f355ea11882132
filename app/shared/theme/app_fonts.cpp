#include "app/shared/theme/app_fonts.hpp"

#include "app/core/platform/app_paths.hpp"
#include "app/shared/theme/app_theme.hpp"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

namespace AppFonts {

namespace {

const QString kIconFamily = QStringLiteral("Material Icons");
const QString kIconFile = QStringLiteral("MaterialIcons-Regular.ttf");

/// Folders searched for the font files, the app's own first.
QStringList fontFolders() {
    QStringList out;
    if (const QString dir = AppPaths::executableDir(); !dir.isEmpty()) {
        out << QDir(dir).filePath(QStringLiteral("fonts"));
    }
    out << QStringLiteral("/usr/share/fonts/opentype/inter") << QStringLiteral("/usr/share/fonts/truetype/inter")
        << QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont")
        << QStringLiteral("/usr/local/share/fonts");
    return out;
}

bool hasFamily(const QString& family) {
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

/// Draws a glyph at any size the icon is asked for.
class GlyphIconEngine : public QIconEngine {
public:
    GlyphIconEngine(char16_t glyph, double pixelSize, QColor color)
        : m_glyph(glyph), m_pixelSize(pixelSize), m_color(std::move(color)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor color = m_color;
        if (mode == QIcon::Disabled) {
            color.setAlphaF(0.4f);
        }
        const double size = std::min<double>(m_pixelSize, std::min(rect.width(), rect.height()));
        paintIcon(*painter, rect, m_glyph, size, color);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        QPainter painter(&pm);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    QIconEngine* clone() const override { return new GlyphIconEngine(m_glyph, m_pixelSize, m_color); }

private:
    char16_t m_glyph;
    double m_pixelSize;
    QColor m_color;
};

} // namespace

LoadResult load() {
    static LoadResult result = [] {
        LoadResult out;
        for (const QString& folder : fontFolders()) {
            const QDir dir(folder);
            for (const QFileInfo& file : dir.entryInfoList({QStringLiteral("Inter-*.otf"), QStringLiteral("Inter-*.ttf"),
                                                            QStringLiteral("Inter.ttf"), kIconFile},
                                                           QDir::Files)) {
                QFontDatabase::addApplicationFont(file.absoluteFilePath());
            }
        }
        out.inter = hasFamily(QStringLiteral("Inter"));
        out.icons = hasFamily(kIconFamily);
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
            QGuiApplication::setFont(AppTheme::font(14));
        }
        return out;
    }();
    return result;
}

QString iconFamily() {
    return kIconFamily;
}

QFont iconFont(double pixelSize) {
    QFont font(kIconFamily);
    font.setPixelSize(std::max(1, qRound(pixelSize)));
    font.setStyleStrategy(QFont::NoFontMerging);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

void paintIcon(QPainter& painter, const QRectF& box, char16_t glyph, double pixelSize, const QColor& color) {
    painter.save();
    painter.setFont(iconFont(pixelSize));
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter, QString(QChar(glyph)));
    painter.restore();
}

QIcon icon(char16_t glyph, double pixelSize, const QColor& color) {
    return QIcon(new GlyphIconEngine(glyph, pixelSize, color));
}

} // namespace AppFonts
