#pragma once

// A small circular progress spinner, as the delete button and the export
// toast show while their work runs.

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

class Spinner : public QWidget {
    Q_OBJECT
public:
    Spinner(int size, double stroke, QWidget* parent = nullptr);

    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    double m_stroke;
    QColor m_color;
    QVariantAnimation m_turn;
    double m_angle = 0;
};
