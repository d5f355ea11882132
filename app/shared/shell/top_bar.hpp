#pragma once

// The shell's top bar, 48 px high: the drawer button (narrow windows), the
// back button, the title, and at the right the business chip, the update
// chip and the account button.

#include <QAbstractButton>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <functional>

class IconButton;

/// A pill with an optional leading icon, a text and an optional trailing glyph.
class ChipButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Style { business, update };
    ChipButton(Style style, QWidget* parent = nullptr);

    void setLabel(const QString& text);
    QString label() const { return m_label; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    Style m_style;
    QString m_label;
};

/// The round avatar with the update dot and a chevron; its tooltip shows
/// 300 ms after the pointer rests on it.
class AccountButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit AccountButton(QWidget* parent = nullptr);

    void setUpdateDot(bool shown);
    bool updateDot() const { return m_dot; }
    /// The tooltip it shows itself, which also names it for screen readers.
    void setTip(const QString& tip) {
        m_tip = tip;
        setAccessibleName(tip);
    }
    QString tip() const { return m_tip; }
    QSize sizeHint() const override { return {52, 36}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool m_dot = false;
    QString m_tip;
    QTimer m_tipTimer;
};

class TopBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 48;

    struct State {
        bool narrow = false;
        int windowWidth = 0;
        bool showBack = false;
        QString title;
        /// No chip when empty.
        QString businessName;
        bool updateAvailable = false;
        QString latestVersion;
        QString accountTooltip;
    };

    explicit TopBar(QWidget* parent = nullptr);

    void setState(const State& state);
    const State& state() const { return m_state; }

    std::function<void()> onMenu;
    std::function<void()> onBack;
    std::function<void()> onBusiness;
    std::function<void()> onUpdate;
    std::function<void()> onAccount;

    IconButton* menuButton() const { return m_menu; }
    IconButton* backButton() const { return m_back; }
    QLabel* titleLabel() const { return m_title; }
    ChipButton* businessChip() const { return m_business; }
    ChipButton* updateChip() const { return m_update; }
    AccountButton* accountButton() const { return m_account; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyTheme();
    /// The title's font for the window's width.
    void applyTitleFont();

    State m_state;
    IconButton* m_menu;
    IconButton* m_back;
    QWidget* m_backGap;
    QLabel* m_title;
    ChipButton* m_business;
    ChipButton* m_update;
    AccountButton* m_account;
};
