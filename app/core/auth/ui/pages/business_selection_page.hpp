#pragma once

// Lists the businesses a person belongs to and reports the one picked. Used by
// the sign-in flow ("Back to login") and by the business switch ("Back to
// dashboard"); the caller does any PIN check.

#include "app/core/auth/ui/models/auth_models.hpp"

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

class QPushButton;

/// One business as a tappable row: icon, name above "role - location", arrow.
class BusinessButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit BusinessButton(const AuthBusiness& business, QWidget* parent = nullptr);
    const AuthBusiness& business() const { return m_business; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AuthBusiness m_business;
};

class BusinessSelectionPage : public QWidget {
    Q_OBJECT
public:
    using SelectFn = std::function<QCoro::Task<void>(AuthBusiness business)>;

    BusinessSelectionPage(QList<AuthBusiness> businesses, SelectFn onSelect, std::function<void()> onBack,
                          QString backLabel, QWidget* parent = nullptr);

    QList<BusinessButton*> businessButtons() const { return m_buttons; }
    QPushButton* backButton() const { return m_back; }

private:
    QList<BusinessButton*> m_buttons;
    QPushButton* m_back;
};
