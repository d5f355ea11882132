/*
 * Draws an employee's permissions as a table or as cards, and a login switch, and reports clicks
 * without changing its own state. A click runs from a PermissionCheck through its changed signal
 * to toggled or moduleSet; the new state shows only when the owner answers with setMatrix(), or
 * setValue() for the switch. A check's tick is fixed when it is created, so new state means new
 * check widgets. Crossing the width limit rebuilds the other layout from the stored matrix.
 */
#include "app/employee/ui/widgets/permission_matrix.hpp"

#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/theme/theme_controller.hpp"
#include "app/shared/theme/css_color.hpp"
#include "app/shared/widgets/flow_layout.hpp"
#include "app/shared/widgets/page_controls.hpp"
#include "app/shared/widgets/table_cells.hpp"

#include <QBoxLayout>
#include <QHash>
#include <QMouseEvent>
#include <QPainter>

using namespace employee_ui;

namespace {

constexpr char16_t kCheck = 0xe5ca;

/// A chip of the narrow layout: the check and the action; a tap anywhere toggles.
class ActionChip : public QFrame {
public:
    ActionChip(PermissionCheck* check, const QString& label) : m_check(check) {
        setObjectName(QStringLiteral("actionChip"));
        setCursor(Qt::PointingHandCursor);
        setBorderRole(this, ColorRole::border);
        setStyleSheet(QStringLiteral("QFrame#actionChip { border-radius: 4px; }"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 6, 10, 6);
        row->setSpacing(6);
        row->addWidget(check);
        row->addWidget(textLabel(label, 12));
    }

protected:
    // Forwards to click(), so a tap on the chip takes the same path as one on the check. A left
    // click on the check itself is accepted by the button and does not reach the chip, so it
    // counts once. Letting go outside the chip does nothing.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->pos())) {
            m_check->click();
        }
    }

private:
    PermissionCheck* m_check;
};

} // namespace

// A click sends the opposite of m_ticked but leaves m_ticked alone. Until the owner replaces the
// check, a ticked one sends false on each click.
PermissionCheck::PermissionCheck(bool ticked, QWidget* parent) : QAbstractButton(parent), m_ticked(ticked) {
    setFixedSize(18, 18);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this, [this] { emit changed(!m_ticked); });
}

void PermissionCheck::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppThemeColors c = AppTheme::colors();
    // The inset turns 18 by 18 into 17 by 17, so the outline, which is centred on its path, is not
    // cut in half at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_ticked) {
        // Box and tick swap colours with the theme: a white box with a black tick when dark, the
        // reverse when light. The theme is read at each paint.
        const QColor fill = AppTheme::isDark() ? QColor(Qt::white) : QColor(Qt::black);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, 3, 3);
        AppFonts::paintIcon(painter, rect(), kCheck, 14, AppTheme::isDark() ? QColor(Qt::black) : QColor(Qt::white));
    } else {
        painter.setPen(QPen(c.textMuted, 1.2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, 3, 3);
    }
}

AccessToggle::AccessToggle(QWidget* parent) : QWidget(parent), m_row(new QHBoxLayout(this)) {
    setObjectName(QStringLiteral("accessToggle"));
    setCursor(Qt::PointingHandCursor);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(10);
    m_check = new PermissionCheck(m_on);
    // Lets clicks on the check fall through to the toggle. The button would otherwise take them,
    // and its changed signal is not connected here.
    m_check->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_row->addWidget(m_check);
    m_row->addWidget(textLabel(QStringLiteral("Allow OTP login for this employee"), 13, QFont::Medium));
    m_row->addStretch(1);
}

// Swaps in a new check at the same place in the row. It emits nothing, so an owner can call it
// from its handler for changed without starting a loop.
void AccessToggle::setValue(bool on) {
    m_on = on;
    auto* fresh = new PermissionCheck(on);
    fresh->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_row->replaceWidget(m_check, fresh);
    m_check->deleteLater();
    m_check = fresh;
}

void AccessToggle::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->pos())) {
        emit changed(!m_on);
    }
}

PermissionMatrixView::PermissionMatrixView(QWidget* parent) : QWidget(parent), m_layout(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("permissionMatrix"));
    m_layout->setContentsMargins(0, 0, 0, 0);
}

void PermissionMatrixView::setMatrix(const PermissionMatrix& matrix) {
    m_matrix = matrix;
    rebuild();
}

// Rebuilds only when the limit is crossed: 640 gives the table, 639 the cards.
void PermissionMatrixView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool table = width() >= kTableFrom;
    if (table != m_table) {
        m_table = table;
        rebuild();
    }
}

// Returns null for a pair that is not on show. A pointer from here is good only until the next
// rebuild, which replaces the checks.
PermissionCheck* PermissionMatrixView::check(const QString& module, const QString& action) const {
    return m_checks.value(module + QLatin1Char('/') + action);
}

// Registers the check under "module/action", the key check() looks up. "All" is told apart by its
// name and reports through moduleSet, the other actions through toggled.
PermissionCheck* PermissionMatrixView::makeCheck(const QString& module, const QString& action, bool ticked) {
    auto* check = new PermissionCheck(ticked);
    check->setObjectName(module + QLatin1Char('/') + action);
    check->setToolTip(module + QStringLiteral(": ") + action);
    m_checks.insert(module + QLatin1Char('/') + action, check);
    if (action == QLatin1String("All")) {
        connect(check, &PermissionCheck::changed, this, [this, module](bool on) { emit moduleSet(module, on); });
    } else {
        connect(check, &PermissionCheck::changed, this,
                [this, module, action](bool on) { emit toggled(module, action, on); });
    }
    return check;
}

// This can run inside a click on one of the old checks, when the owner calls setMatrix() from its
// handler, so the old content must not be deleted at once. It is hidden first because
// deleteLater() waits for the event loop, and the lookup is cleared so that it holds no old
// checks.
void PermissionMatrixView::rebuild() {
    m_checks.clear();
    if (m_content != nullptr) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = m_table ? buildTable() : buildCards();
    m_layout->addWidget(m_content);
}

QWidget* PermissionMatrixView::buildTable() {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("permissionTable"));
    setBorderRole(frame, ColorRole::border);
    frame->setStyleSheet(QStringLiteral("QFrame#permissionTable { border-radius: 6px; }"));
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // One factor per column: module, four actions, All. They add up to 66, so the module column
    // gets 18/66, about 27 percent, of the width left after margins and spacing. A row may not
    // have more cells than factors.
    const QList<int> stretch{18, 10, 10, 10, 10, 8};
    const auto makeRow = [&](const QList<QWidget*>& cells, bool header) {
        auto* row = new QFrame;
        row->setObjectName(header ? QStringLiteral("permissionHeader") : QStringLiteral("permissionRow"));
        setFillRole(row, header ? ColorRole::surface : ColorRole::transparent);
        setBottomBorderRole(row, ColorRole::border);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, header ? 10 : 8, 16, header ? 10 : 8);
        line->setSpacing(8);
        for (int i = 0; i < cells.size(); ++i) {
            // Each row is a layout of its own. Ignoring the cells' preferred widths leaves the
            // stretch factors alone to set the columns, so they line up from row to row.
            cells[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            line->addWidget(cells[i], stretch[i]);
        }
        column->addWidget(row);
    };
    QList<QWidget*> headings;
    for (const QString& h : {QStringLiteral("Module"), QStringLiteral("View"), QStringLiteral("Create"),
                             QStringLiteral("Edit"), QStringLiteral("Delete"), QStringLiteral("All")}) {
        headings.append(new ui::ElidedLabel(h.toUpper(), {.bold = true, .muted = true, .pixelSize = 11}));
    }
    makeRow(headings, true);
    for (const auto& [module, actions] : m_matrix) {
        QList<QWidget*> cells;
        cells.append(textLabel(module, 13, QFont::Medium));
        for (const QString& action : kActions) {
            cells.append(makeCheck(module, action, actions.contains(action)));
        }
        cells.append(makeCheck(module, QStringLiteral("All"), _allTicked(actions)));
        // Checks sit at the start of their column.
        QList<QWidget*> wrapped{cells[0]};
        // The holder fills the column while the check keeps its fixed size; placed directly, the
        // check would be centred in the column.
        for (int i = 1; i < cells.size(); ++i) {
            auto* holder = new QWidget;
            auto* h = new QHBoxLayout(holder);
            h->setContentsMargins(0, 0, 0, 0);
            h->addWidget(cells[i]);
            h->addStretch(1);
            wrapped.append(holder);
        }
        makeRow(wrapped, false);
    }
    return frame;
}

// Uses makeCheck() as the table does, so names, lookup and signals are the same in both layouts.
QWidget* PermissionMatrixView::buildCards() {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (const auto& [module, actions] : m_matrix) {
        auto* card = new QFrame;
        card->setObjectName(QStringLiteral("permissionCard"));
        setBorderRole(card, ColorRole::border);
        card->setStyleSheet(QStringLiteral("QFrame#permissionCard { border-radius: 6px; }"));
        auto* inside = new QVBoxLayout(card);
        inside->setContentsMargins(12, 10, 12, 10);
        inside->setSpacing(8);
        auto* head = new QHBoxLayout;
        head->addWidget(textLabel(module, 13, QFont::DemiBold));
        head->addStretch(1);
        head->addWidget(mutedLabel(QStringLiteral("All"), 12));
        head->addWidget(makeCheck(module, QStringLiteral("All"), _allTicked(actions)));
        inside->addLayout(head);
        // The four actions wrap onto further lines when the card is narrow.
        auto* chips = new ui::FlowLayout(6, 6);
        for (const QString& action : kActions) {
            chips->addWidget(new ActionChip(makeCheck(module, action, actions.contains(action)), action));
        }
        inside->addLayout(chips);
        column->addWidget(card);
    }
    return box;
}
