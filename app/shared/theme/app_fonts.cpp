/*
 * Registers the Inter and Material Icons fonts with Qt and draws single icon glyphs as text in a
 * theme colour. load() scans the font folders once and keeps its result; the drawing functions
 * only name the icon family, so the font has to be registered before they are used. Drawing runs
 * through one path: icon() wraps a GlyphEngine, which looks up its role's colour at paint time and
 * hands over to paintIcon(). showGlyph() adds a helper object to the label that repeats this path
 * whenever the theme changes.
 */
#include "app/shared/theme/app_fonts.hpp"

#include "app/core/platform/app_paths.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/theme/theme_roles.hpp"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIconEngine>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

namespace AppFonts {

namespace {

const QString kIconFamily = QStringLiteral("Material Icons");
const QString kIconFile = QStringLiteral("MaterialIcons-Regular.ttf");

/// Folders searched for the font files, the app's own first.
QStringList fontFolders() {
    QStringList out;
    // An empty directory is skipped, since QDir would read it as the current working directory and
    // search a "fonts" folder there.
    if (const QString dir = AppPaths::executableDir(); !dir.isEmpty()) {
        out << QDir(dir).filePath(QStringLiteral("fonts"));
    }
    out << QStringLiteral("/usr/share/fonts/opentype/inter") << QStringLiteral("/usr/share/fonts/truetype/inter")
        << QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont")
        << QStringLiteral("/usr/local/share/fonts");
    return out;
}

// Compares whole names without regard to case, so "Inter" is not satisfied by a longer family name
// that merely begins with it.
bool hasFamily(const QString& family) {
    return QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

/// Draws a glyph at any size the icon is asked for, in its role's colour of
/// the theme in force when it is drawn.
class GlyphEngine : public QIconEngine {
public:
    GlyphEngine(char16_t glyph, double pixelSize, ColorRole role, double opacity)
        : m_glyph(glyph), m_pixelSize(pixelSize), m_role(role), m_opacity(opacity) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor color = roleColor(m_role);
        // A disabled icon gets a flat alpha of 0.4 in place of its own; otherwise the role's alpha
        // and the opacity multiply, so 1.0 at opacity 0.5 paints at 0.5.
        color.setAlphaF(mode == QIcon::Disabled ? 0.4f : color.alphaF() * static_cast<float>(m_opacity));
        // The glyph shrinks to the shorter side but never grows past its own size: 20 in a 16 by
        // 24 rectangle is drawn at 16, and in 40 by 40 it stays 20.
        const double size = std::min<double>(m_pixelSize, std::min(rect.width(), rect.height()));
        paintIcon(*painter, rect, m_glyph, size, color);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pm(size);
        // A new pixmap's contents are undefined until filled, and paint() covers only the glyph's
        // strokes.
        pm.fill(Qt::transparent);
        QPainter painter(&pm);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    QIconEngine* clone() const override { return new GlyphEngine(m_glyph, m_pixelSize, m_role, m_opacity); }

private:
    char16_t m_glyph;
    double m_pixelSize;
    ColorRole m_role;
    double m_opacity;
};

/// A label's glyph, kept with its role and drawn again in each theme.
class GlyphPicture : public QObject {
public:
    // The label is the parent, so this object and its theme connection end with the label and
    // m_label cannot outlive it. The object name is the key showGlyph() searches by.
    explicit GlyphPicture(QLabel* label) : QObject(label), m_label(label) {
        setObjectName(QStringLiteral("glyphPicture"));
        connect(ThemeController::instance(), &ThemeController::themeChanged, this, &GlyphPicture::draw);
    }

    void show(char16_t glyph, double pixelSize, ColorRole role, double opacity) {
        m_icon = icon(glyph, pixelSize, role, opacity);
        m_size = qRound(pixelSize);
        draw();
    }

private:
    // The pixmap is requested afresh each time, which makes the engine look up the role's colour
    // again.
    void draw() { m_label->setPixmap(m_icon.pixmap(m_size, m_size)); }

    QLabel* m_label;
    QIcon m_icon;
    int m_size = 0;
};

} // namespace

LoadResult load() {
    // The static's initialiser runs on the first call only; later calls return the stored result
    // without touching the disk.
    static LoadResult result = [] {
        LoadResult out;
        for (const QString& folder : fontFolders()) {
            const QDir dir(folder);
            // Looks at the folder's own files, not at subfolders; a folder that does not exist
            // gives an empty list.
            for (const QFileInfo& file : dir.entryInfoList({QStringLiteral("Inter-*.otf"), QStringLiteral("Inter-*.ttf"),
                                                            QStringLiteral("Inter.ttf"), kIconFile},
                                                           QDir::Files)) {
                QFontDatabase::addApplicationFont(file.absoluteFilePath());
            }
        }
        // Success is judged by the families Qt now knows, not by the files added above, so a font
        // already installed in the system counts too.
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
    // Qt refuses pixel sizes below 1, so 0.4, which rounds to 0, becomes 1.
    font.setPixelSize(std::max(1, qRound(pixelSize)));
    // Without merging, a code point the icon font lacks is not borrowed from some other font.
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

QIcon icon(char16_t glyph, double pixelSize, ColorRole role, double opacity) {
    return QIcon(new GlyphEngine(glyph, pixelSize, role, opacity));
}

void showGlyph(QLabel* label, char16_t glyph, double pixelSize, ColorRole role, double opacity) {
    // GlyphPicture has no Q_OBJECT macro, so it is found by object name and then cast. Only direct
    // children count, so a picture belonging to a nested label is not taken.
    auto* picture = dynamic_cast<GlyphPicture*>(
        label->findChild<QObject*>(QStringLiteral("glyphPicture"), Qt::FindDirectChildrenOnly));
    // Reusing the helper keeps one theme connection per label, however often the glyph is
    // replaced.
    if (picture == nullptr) {
        picture = new GlyphPicture(label);
    }
    picture->show(glyph, pixelSize, role, opacity);
}

} // namespace AppFonts
