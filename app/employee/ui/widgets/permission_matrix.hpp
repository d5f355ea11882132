#pragma once

// The grid in which an employee is granted, module by module, the actions
// View, Create, Edit and Delete (with an "All" check per module), and the
// login row above it. A table from 640 px, else one card per module. The
// widgets only draw the matrix and report taps; the form changes it.

#include "app/employee/ui/employee_roster.hpp"

#include <QAbstractButton>
#include <QWidget>

class QVBoxLayout;

/// An 18 px check: filled with a tick when on, bordered when off.
class PermissionCheck : public QAbstractButton {
    Q_OBJECT
public:
    explicit PermissionCheck(bool ticked, QWidget* parent = nullptr);
    bool ticked() const { return m_ticked; }
    QSize sizeHint() const override { return {18, 18}; }

signals:
    /// The negated current value.
    void changed(bool value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_ticked;
};

/// "Allow OTP login for this employee" with its check; one tap target.
class AccessToggle : public QWidget {
    Q_OBJECT
public:
    explicit AccessToggle(QWidget* parent = nullptr);
    void setValue(bool on);
    bool value() const { return m_on; }

signals:
    void changed(bool value);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_on = true;
    PermissionCheck* m_check = nullptr;
    class QHBoxLayout* m_row;
};

class PermissionMatrixView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTableFrom = 640;

    explicit PermissionMatrixView(QWidget* parent = nullptr);

    void setMatrix(const employee_ui::PermissionMatrix& matrix);
    bool showsTable() const { return m_table; }
    /// The check of one action ("All" for the module's row check).
    PermissionCheck* check(const QString& module, const QString& action) const;

signals:
    void toggled(const QString& module, const QString& action, bool on);
    void moduleSet(const QString& module, bool on);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    QWidget* buildTable();
    QWidget* buildCards();
    PermissionCheck* makeCheck(const QString& module, const QString& action, bool ticked);

    employee_ui::PermissionMatrix m_matrix;
    bool m_table = true;
    QVBoxLayout* m_layout;
    QWidget* m_content = nullptr;
    QHash<QString, PermissionCheck*> m_checks;
};
