#include "app/shared/widgets/page_controls.hpp"

#include "app/shared/shell/page_stack.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/widgets/button_text.hpp"
#include "app/shared/widgets/icon_button.hpp"
#include "app/shared/widgets/spinner.hpp"

#include <QBoxLayout>

namespace {

QString css(const QColor& c) {
    return c.name(QColor::HexArgb);
}

PageStack* stackOf(QWidget* widget) {
    for (QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (auto* stack = qobject_cast<PageStack*>(w)) {
            return stack;
        }
    }
    if (widget != nullptr && widget->window() != nullptr) {
        return widget->window()->findChild<PageStack*>();
    }
    return nullptr;
}

} // namespace

ActionButton::ActionButton(const QString& text, Kind kind, QWidget* parent)
    : QPushButton(literalText(text), parent), m_text(text), m_spinner(new Spinner(18, 2, this)) {
    const AppThemeColors c = AppTheme::colors();
    setCursor(Qt::PointingHandCursor);
    setFont(AppTheme::font(13, QFont::DemiBold));
    setMinimumHeight(40);
    if (kind == Kind::primary) {
        setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 4px; padding: 0 16px; }"
                                     "QPushButton:disabled { background: %3; }")
                          .arg(css(c.textPrimary), css(c.background), css(AppTheme::withOpacity(c.textPrimary, 0.6))));
        m_spinner->setColor(c.background);
    } else {
        setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; border-radius: 4px;"
                                     " padding: 0 16px; } QPushButton:hover { background: %3; }")
                          .arg(css(c.textPrimary), css(c.border), css(c.surfaceAlt)));
        m_spinner->setColor(c.textPrimary);
    }
    m_spinner->hide();
}

void ActionButton::setBusy(bool busy) {
    m_busy = busy;
    setEnabled(!busy);
    setText(busy ? QString() : literalText(m_text));
    m_spinner->setVisible(busy);
    m_spinner->move((width() - 18) / 2, (height() - 18) / 2);
}

void ActionButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    m_spinner->move((width() - 18) / 2, (height() - 18) / 2);
}

QFrame* borderedCard(QWidget* parent) {
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("recordCard"));
    const AppThemeData& theme = AppTheme::current();
    card->setStyleSheet(QStringLiteral("QFrame#recordCard { background: %1; border: 1px solid %2; border-radius: 6px; }")
                            .arg(css(theme.cardColor), css(theme.colors.border)));
    return card;
}

QLabel* mutedLabel(const QString& text, double pixelSize, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(AppTheme::font(pixelSize));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;").arg(css(AppTheme::colors().textMuted)));
    return label;
}

QLabel* textLabel(const QString& text, double pixelSize, QFont::Weight weight, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(AppTheme::font(pixelSize, weight));
    label->setStyleSheet(
        QStringLiteral("color: %1; background: transparent; border: none;").arg(css(AppTheme::colors().textPrimary)));
    return label;
}

QLabel* sectionTitle(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text.toUpper(), parent);
    QFont font = AppTheme::font(11, QFont::Bold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;").arg(css(AppTheme::colors().textMuted)));
    return label;
}

QFrame* dividerLine(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(css(AppTheme::colors().border)));
    return line;
}

QWidget* centredMessage(const QString& text, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(16, 48, 16, 48);
    auto* label = mutedLabel(text, 13);
    label->setObjectName(QStringLiteral("centredMessage"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    column->addWidget(label);
    return box;
}

QWidget* centredSpinner(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("loadingSpinner"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(16, 48, 16, 48);
    auto* ring = new Spinner(24, 2.5);
    ring->setColor(AppTheme::colors().textPrimary);
    column->addWidget(ring, 0, Qt::AlignCenter);
    return box;
}

QWidget* standaloneTopBar(const QString& title, std::function<void()> onBack, QWidget* parent) {
    auto* bar = new QFrame(parent);
    bar->setObjectName(QStringLiteral("standaloneTopBar"));
    bar->setFixedHeight(48);
    bar->setStyleSheet(QStringLiteral("QFrame#standaloneTopBar { border: none; border-bottom: 1px solid %1; }")
                           .arg(css(AppTheme::colors().border)));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 16, 0);
    auto* back = new IconButton(AppIcons::arrowBack, 20, bar);
    back->setObjectName(QStringLiteral("topBarBack"));
    back->setToolTip(QStringLiteral("Back"));
    QObject::connect(back, &IconButton::clicked, bar, [onBack] {
        if (onBack) {
            onBack();
        }
    });
    row->addWidget(back);
    row->addWidget(textLabel(title, 16, QFont::DemiBold));
    row->addStretch(1);
    return bar;
}

void pushRoute(QWidget* from, QWidget* page) {
    if (PageStack* stack = stackOf(from)) {
        stack->push(page);
        return;
    }
    // Outside the app's window: a window of its own.
    page->setAttribute(Qt::WA_DeleteOnClose);
    page->resize(from != nullptr && from->window() != nullptr ? from->window()->size() : QSize(1280, 800));
    page->show();
}

void closeRoute(QWidget* page) {
    if (PageStack* stack = stackOf(page)) {
        for (QWidget* w = page; w != nullptr; w = w->parentWidget()) {
            if (w->parentWidget() != nullptr && qobject_cast<PageStack*>(w->parentWidget()) != nullptr) {
                if (w != stack->home()) {
                    stack->remove(w);
                }
                return;
            }
        }
        if (stack->top() != nullptr && stack->top() != stack->home()) {
            stack->remove(stack->top());
        }
        return;
    }
    page->window()->close();
}

ResponsivePair::ResponsivePair(QWidget* first, QWidget* second, int threshold, QWidget* parent)
    : QWidget(parent), m_layout(new QBoxLayout(QBoxLayout::LeftToRight, this)), m_threshold(threshold) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(16);
    m_layout->addWidget(first, 1, Qt::AlignBottom);
    m_layout->addWidget(second, 1, Qt::AlignBottom);
}

void ResponsivePair::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool side = width() >= m_threshold;
    if (side != m_sideBySide) {
        m_sideBySide = side;
        m_layout->setDirection(side ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    }
}

FactsGrid::FactsGrid(QList<QWidget*> cells, int rowFrom, QWidget* parent)
    : QWidget(parent), m_cells(std::move(cells)), m_rowFrom(rowFrom) {
    for (QWidget* cell : m_cells) {
        cell->setParent(this);
    }
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int FactsGrid::heightForWidth(int width) const {
    return layoutFor(width).second;
}

QSize FactsGrid::sizeHint() const {
    return {600, heightForWidth(width() > 0 ? width() : 600)};
}

void FactsGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const auto boxes = layoutFor(width()).first;
    for (int i = 0; i < m_cells.size(); ++i) {
        m_cells[i]->setGeometry(boxes[i]);
    }
    updateGeometry();
}

std::pair<QList<QRect>, int> FactsGrid::layoutFor(int width) const {
    QList<QRect> boxes;
    int cellHeight = 0;
    for (QWidget* cell : m_cells) {
        cellHeight = std::max(cellHeight, cell->sizeHint().height());
    }
    if (m_cells.isEmpty()) {
        return {boxes, 0};
    }
    if (width >= m_rowFrom) {
        const int w = width / static_cast<int>(m_cells.size());
        for (int i = 0; i < m_cells.size(); ++i) {
            boxes.append(QRect(i * w, 0, w - 8, cellHeight));
        }
        return {boxes, cellHeight};
    }
    int x = 0;
    int y = 0;
    for (int i = 0; i < m_cells.size(); ++i) {
        if (x > 0 && x + 150 > width) {
            x = 0;
            y += cellHeight + 16;
        }
        boxes.append(QRect(x, y, 150, cellHeight));
        x += 150 + 24;
    }
    return {boxes, y + cellHeight};
}
