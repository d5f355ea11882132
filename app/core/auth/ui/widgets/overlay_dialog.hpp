#pragma once

// A modal card over a shaded window: the base of the location PIN dialog and
// the software update dialog. Clicking the shade (or pressing Escape) dismisses
// it when it is dismissible; its result can be awaited, and a dialog that is
// destroyed before it was answered counts as dismissed.

#include "app/core/auth/ui/services/pending_result.hpp"

#include <QDialog>

#include <QCoro/QCoroTask>

class OverlayDialog : public QDialog {
    Q_OBJECT
public:
    /// The result of a click outside the card.
    static constexpr int kDismissed = -1;

    /// Covers the window of `page`; the card is `cardWidth` pixels wide and
    /// the shade black at `shadeOpacity`.
    OverlayDialog(QWidget* page, int cardWidth, double shadeOpacity);
    ~OverlayDialog() override;

    /// The card; subclasses lay their content out in it.
    QWidget* card() const { return m_card; }
    void setDismissible(bool dismissible) { m_dismissible = dismissible; }
    bool isDismissible() const { return m_dismissible; }

    /// Opens the dialog window-modal and waits for its result code.
    QCoro::Task<int> openAndWait();

    void done(int result) override;
    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    /// Fits the card to its content again and centres it.
    void placeCard();

private:
    void coverWindow();

    QWidget* m_window;
    QWidget* m_card;
    double m_shadeOpacity;
    bool m_dismissible = true;
    PendingResult<int> m_result;
};
