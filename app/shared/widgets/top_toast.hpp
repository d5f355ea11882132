#pragma once

// The app's one way of telling the user that something succeeded or failed:
// a banner that slides in at the top right of the window, stays 3 s and
// slides out. There is no queue: every call adds its own banner at the same
// place, the newest on top. Banners never take the pointer's input.

#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

/// Only the icon depends on the kind.
enum class ToastType { success, error, info };

/// Shows a toast over the window of `context`.
void showTopToast(QWidget* context, const QString& message, ToastType type = ToastType::success);
/// Shows a toast inside `overlay` (the window's page stack), for callers
/// that hold no page of their own.
void showTopToastInOverlay(QWidget* overlay, const QString& message, ToastType type);

/// One top toast. Public for tests; callers use the functions above.
class TopToastBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 320;
    static constexpr int kMargin = 24;
    static constexpr int kShowMs = 3000;
    static constexpr int kSlideMs = 300;

    TopToastBanner(QWidget* host, QString message, ToastType type);
    ~TopToastBanner() override;

    const QString& message() const { return m_message; }
    ToastType type() const { return m_type; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void slideOut();
    int heightForText() const;
    int bannerWidth() const;

    QString m_message;
    ToastType m_type;
    QVariantAnimation m_slide;
    double m_offset = 1.0; // 1: one width to the right of its place; 0: in place
    int m_timer = -1;
    int m_removal = -1;
};
