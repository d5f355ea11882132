/*
 * Shows a caption over a row or column of push buttons and fills the one whose option equals the
 * current value. A press goes through setValue and then emits chosen, while setValue called from
 * code only restyles. A resize may switch between row and column, for which arrange lays out the
 * same buttons again; restyle recolours them after a change of value or theme.
 */
#include "app/shared/widgets/segmented_choice.hpp"

#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/widgets/button_text.hpp"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

QString css(const QColor& c) {
    return c.name(QColor::HexArgb);
}

} // namespace

SegmentedChoice::SegmentedChoice(const QString& caption, QStringList options, QWidget* parent)
    : QWidget(parent), m_options(std::move(options)), m_caption(new QLabel(caption)), m_box(new QWidget) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_caption->setFont(AppTheme::font(12, QFont::Medium));
    column->addWidget(m_caption);
    column->addWidget(m_box);
    for (const QString& option : m_options) {
        auto* tile = new QPushButton(literalText(option), m_box);
        tile->setFixedHeight(40);
        tile->setCursor(Qt::PointingHandCursor);
        tile->setFont(AppTheme::font(13, QFont::Medium));
        // Without a width hint of their own, the tiles get equal widths however long their texts
        // are.
        tile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        connect(tile, &QPushButton::clicked, this, [this, option] {
            // The value is set before the signal, so a receiver that reads value() gets the new
            // one. Pressing the current tile emits again.
            setValue(option);
            emit chosen(option);
        });
        m_tiles.append(tile);
    }
    arrange();
    restyle();
    connect(ThemeController::instance(), &ThemeController::colorsChanged, this, &SegmentedChoice::restyle);
}

void SegmentedChoice::setValue(const QString& value) {
    m_value = value;
    restyle();
}

void SegmentedChoice::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Two options stay side by side at any width; three stack at 419 px and form a row at 420.
    const bool stack = m_options.size() > 2 && width() < kStackBelow;
    if (stack != m_stacked) {
        m_stacked = stack;
        arrange();
    }
}

void SegmentedChoice::arrange() {
    // A widget holds one layout at a time, so the old one must go first. Deleting a layout leaves
    // its widgets alive, and on the first call there is none to delete.
    delete m_box->layout();
    QBoxLayout* row = m_stacked ? static_cast<QBoxLayout*>(new QVBoxLayout(m_box)) : new QHBoxLayout(m_box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (QPushButton* tile : m_tiles) {
        row->addWidget(tile, 1);
    }
}

void SegmentedChoice::restyle() {
    const AppThemeColors c = AppTheme::colors();
    QPalette caption = m_caption->palette();
    caption.setColor(QPalette::WindowText, c.textMuted);
    m_caption->setPalette(caption);
    for (int i = 0; i < m_tiles.size(); ++i) {
        // Tiles and options share their index, so both lists must keep the same order.
        const bool selected = m_options[i] == m_value;
        m_tiles[i]->setStyleSheet(
            selected ? QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %1; border-radius: 4px; }")
                           .arg(css(c.textPrimary), css(c.background))
                     : QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2;"
                                      " border-radius: 4px; } QPushButton:hover { background: %3; }")
                           .arg(css(c.textPrimary), css(c.border), css(c.surfaceAlt)));
    }
}
