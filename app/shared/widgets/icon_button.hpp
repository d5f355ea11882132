#pragma once

// A round button that shows one icon-font glyph, with a hover highlight.

#include <QAbstractButton>
#include <QColor>

class IconButton : public QAbstractButton {
    Q_OBJECT
public:
    IconButton(char16_t glyph, int glyphSize = 20, QWidget* parent = nullptr);

    void setGlyph(char16_t glyph);
    char16_t glyph() const { return m_glyph; }
    /// A fixed colour for the glyph; an invalid colour follows the theme's text colour.
    void setColor(const QColor& color);
    void setDiameter(int diameter);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    char16_t m_glyph;
    int m_glyphSize;
    int m_diameter = 36;
    QColor m_color;
};
