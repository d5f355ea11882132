#pragma once

// The app's one way of telling the user that something succeeded or failed:
// a banner that slides in at the top right of the window, stays 3 s and
// slides out. There is no queue: every call adds its own banner at the same
// place, the newest on top. Banners never take the pointer's input, except a
// notice that asks the user to act: it stays until the user closes it with
// its close button or its caller dismisses it (once the user has acted).

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

/// Only the icon depends on the kind.
enum class ToastType { success, error, info };

/// How long a toast stays: its 3 s, or until it is closed or dismissed.
enum class ToastStay { timed, untilClosed };

class TopToastBanner;

/// Shows a toast over the window of `context`.
void showTopToast(QWidget* context, const QString& message, ToastType type = ToastType::success);
/// Shows a toast inside `overlay` (the window's page stack), for callers
/// that hold no page of their own; gives the banner (null without `overlay`).
TopToastBanner* showTopToastInOverlay(QWidget* overlay, const QString& message, ToastType type,
                                      ToastStay stay = ToastStay::timed);

/// One top toast. Public for tests; callers use the functions above.
class TopToastBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 320;
    static constexpr int kMargin = 24;
    static constexpr int kShowMs = 3000;
    static constexpr int kSlideMs = 300;

    TopToastBanner(QWidget* host, QString message, ToastType type, ToastStay stay = ToastStay::timed);
    ~TopToastBanner() override;

    const QString& message() const { return m_message; }
    ToastType type() const { return m_type; }
    /// The close button of a toast that stays until closed, else null.
    QAbstractButton* closeButton() const { return m_close; }
    /// Slides the toast out and closes it; a second call does nothing.
    void dismiss();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void slideOut();
    int heightForText() const;
    int bannerWidth() const;
    int textWidth() const;

    QString m_message;
    ToastType m_type;
    QVariantAnimation m_slide;
    double m_offset = 1.0; // 1: one width to the right of its place; 0: in place
    int m_timer = -1;
    int m_removal = -1;
    QAbstractButton* m_close = nullptr;
    bool m_leaving = false;
};
