#pragma once

// A small circular progress spinner, as the delete button and the export
// toast show while their work runs.

#include "app/shared/theme/theme_roles.hpp"

#include <QVariantAnimation>
#include <QWidget>

class Spinner : public QWidget {
    Q_OBJECT
public:
    Spinner(int size, double stroke, QWidget* parent = nullptr);

    /// The role of the arc's colour, read when it is painted; `none` is the
    /// palette's highlight.
    void setRole(ColorRole role);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    double m_stroke;
    ColorRole m_role = ColorRole::none;
    QVariantAnimation m_turn;
    double m_angle = 0;
};
