#pragma once

// The coloured status label of a document's header (`DocumentStatusBadge`):
// the status trimmed, "Draft" when blank; "Accepted" green, "Sent" blue,
// "Void" red, anything else (letter case counts) the muted text colour; on
// the same colour at 12 %.

#include <QColor>
#include <QString>
#include <QWidget>

class DocumentStatusBadge : public QWidget {
    Q_OBJECT
public:
    explicit DocumentStatusBadge(const QString& status, QWidget* parent = nullptr);

    QString label() const { return m_label; }
    QColor color() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_label;
};
