#pragma once

// The building blocks of the sign-in pages and the business choice: the
// centred surface, the brand and page headers, the note under the business
// list, the text-button look, Google's "G" mark and a small spinner.

#include "app/shared/theme/app_theme.hpp"

#include <QColor>
#include <QPainter>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

class QTimer;

/// The colour roles of the theme shown now.
AppThemeColors themeColors();

/// A full page on the background colour with its content centred, scrollable,
/// at most 360 pixels wide and 24 pixels from the edges.
class AuthSurface : public QWidget {
    Q_OBJECT
public:
    explicit AuthSurface(QWidget* content, QWidget* parent = nullptr);
};

/// The product image above "Veltmark", centred.
class AuthBrandHeader : public QWidget {
    Q_OBJECT
public:
    explicit AuthBrandHeader(QWidget* parent = nullptr);
};

/// The brand header, then a title and a subtitle, centred.
class AuthPageHeader : public QWidget {
    Q_OBJECT
public:
    AuthPageHeader(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
    QString title() const;
    QString subtitle() const;

private:
    QLabel* m_title;
    QLabel* m_subtitle;
};

/// An icon and a short note in small muted type, centred; the note wraps
/// only when the line is too narrow for it.
class AuthNote : public QWidget {
    Q_OBJECT
public:
    explicit AuthNote(const QString& note, QWidget* parent = nullptr);
    /// How many lines the note takes now.
    int lineCount() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* m_icon;
    QLabel* m_text;
};

/// The look of the text buttons on these pages.
void applyAuthTextButtonStyle(QPushButton* button);

/// Paints Google's "G" mark into `box` (a square).
void paintGoogleG(QPainter& painter, const QRectF& box);

/// Google's "G" mark, 18 by 18.
class GoogleGLogo : public QWidget {
    Q_OBJECT
public:
    explicit GoogleGLogo(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// A label that cuts its text with an ellipsis to fit its width on one line.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return m_fullText; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refit();
    QString m_fullText;
};
