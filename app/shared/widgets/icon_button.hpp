#pragma once

// A round button that shows one icon-font glyph, with a hover highlight;
// screen readers name it by its tooltip.

#include <QAbstractButton>

#include "app/shared/theme/theme_roles.hpp"

class IconButton : public QAbstractButton {
    Q_OBJECT
public:
    IconButton(char16_t glyph, int glyphSize = 20, QWidget* parent = nullptr);

    void setGlyph(char16_t glyph);
    char16_t glyph() const { return m_glyph; }
    /// The role of the glyph's colour, read from the theme in force when it
    /// is painted; `none` is the theme's text colour.
    void setRole(ColorRole role);
    ColorRole role() const { return m_role; }
    void setDiameter(int diameter);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    char16_t m_glyph;
    int m_glyphSize;
    int m_diameter = 36;
    ColorRole m_role = ColorRole::none;
    /// The accessible name last taken from the tooltip.
    QString m_nameFromTip;
};
