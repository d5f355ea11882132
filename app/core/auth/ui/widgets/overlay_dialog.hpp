#pragma once

// A modal card drawn inside the window it belongs to, over a black shade that
// covers the window's page: the base of the location PIN dialog and the
// software update dialog. Being part of the window, it needs no compositor
// for its shade. Clicking the shade (or pressing Escape) dismisses it when it
// is dismissible; its result can be awaited, and a dialog that is destroyed
// before it was answered counts as dismissed. A dialog opened for a page
// lives no longer than that page: it is dismissed and deleted with it.

#include "app/core/auth/ui/services/pending_result.hpp"

#include <QWidget>

#include <QCoro/QCoroTask>

class OverlayDialog : public QWidget {
    Q_OBJECT
public:
    /// The result of a click outside the card.
    static constexpr int kDismissed = -1;
    /// The result of a plain close.
    static constexpr int kClosed = 0;

    /// Covers the window of `page`; the card is `cardWidth` pixels wide and
    /// the shade black at `shadeOpacity`. Without a page the dialog is a
    /// window of its own.
    OverlayDialog(QWidget* page, int cardWidth, double shadeOpacity);
    ~OverlayDialog() override;

    /// The card; subclasses lay their content out in it.
    QWidget* card() const { return m_card; }
    void setDismissible(bool dismissible) { m_dismissible = dismissible; }
    bool isDismissible() const { return m_dismissible; }
    double shadeOpacity() const { return m_shadeOpacity; }

    /// Shows the dialog over the window and keeps the keyboard inside it.
    void open();
    /// Opens the dialog and waits for its result code.
    QCoro::Task<int> openAndWait();

    /// Closes the dialog with `result`.
    virtual void done(int result);
    /// A dismissal: closes with kDismissed unless the dialog is not dismissible.
    void reject();

signals:
    void finished(int result);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    /// Fits the card to its content again and centres it.
    void placeCard();

private:
    void coverWindow();
    /// Focus that wanders onto the page under the shade comes back.
    void keepFocusInside(QWidget* now);

    QWidget* m_window;
    QWidget* m_card;
    double m_shadeOpacity;
    bool m_dismissible = true;
    bool m_finished = false;
    PendingResult<int> m_result;
};
