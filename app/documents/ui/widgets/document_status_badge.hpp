#pragma once

// The coloured status label of a document's header (`DocumentStatusBadge`):
// the status trimmed, "Draft" when blank; "Accepted" green, "Sent" blue,
// "Void" red, anything else (letter case counts) the muted text colour; on
// the same colour at 12 %.

#include "app/shared/widgets/table_cells.hpp"

class DocumentStatusBadge : public ui::Badge {
    Q_OBJECT
public:
    explicit DocumentStatusBadge(const QString& status, QWidget* parent = nullptr);

    QString label() const { return text(); }
    ColorRole role() const override;
};
