#pragma once

// The building blocks of the form and detail pages of every section
// (customers, suppliers, purchase orders, employees, transactions,
// documents): the standalone top bar, the form card and its sections, field
// pairs that stack on narrow widths, the notes editor, the black and grey
// buttons with a busy state, the box toggle, label-and-value rows, the key
// figures of detail pages and the centred message of a page that has nothing
// to show.
//
//     auto* card = new ui::FormCard;
//     auto* record = card->addSection("Customer Record");     // a ui::FormSection
//     record->addWidget(since);
//     card->addDivider();
//     auto* details = card->addSection("Customer Details");
//     details->addWidget(new ui::FieldPair(phone, email));

#include "app/shared/theme/theme_roles.hpp"
#include <QColor>
#include <QIcon>
#include <QList>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;
class QVariantAnimation;
class IconButton;
class Spinner;

namespace ui {

/// The top bar of a page shown on its own (`_PageTopBar`): 48 px high with a
/// line under it, a back button (tooltip "Back") and the title (14 px,
/// weight 600). Emits `back`.
class PageTopBar : public QWidget {
    Q_OBJECT
public:
    explicit PageTopBar(const QString& title, QWidget* parent = nullptr);
    IconButton* backButton() const { return m_back; }

signals:
    void back();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    IconButton* m_back;
};

/// A 1 px line in the border colour at `opacity` (`_SectionDivider`).
QWidget* sectionDivider(double opacity = 0.45);

/// A titled section of a form (`_FormSection`): the title in capitals (11
/// px, bold, letter spacing 0.5, muted), 16 px, then the content, 16 px
/// apart. The side space follows the window (`_formSectionPadding` unless
/// `setSidePadding` gives another rule); 24 px above and below.
class FormSection : public QWidget {
    Q_OBJECT
public:
    explicit FormSection(const QString& title, QWidget* parent = nullptr);

    void addWidget(QWidget* widget);
    /// Extra space before the next widget (the content is 16 px apart by default).
    void addSpacing(int space);
    /// Side padding by window width (default `_formSectionPadding`).
    void setSidePadding(std::function<int(int windowWidth)> rule);
    QVBoxLayout* contentLayout() const { return m_content; }

protected:
    bool event(QEvent* event) override;

private:
    void updatePadding();

    QVBoxLayout* m_content;
    std::function<int(int)> m_rule;
};

/// The card of a form page: at most 760 px wide, centred at the top of a
/// vertically scrolling area with `_horizontalPadding` at the sides and 16
/// px above and below; the card colour, a border outline at 50 % and corners
/// of radius 6.
class FormCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 760;

    explicit FormCard(QWidget* parent = nullptr);

    FormSection* addSection(const QString& title);
    void addDivider();
    /// The scrolling area's side space by window width (default `_horizontalPadding`).
    void setOuterPadding(std::function<int(int windowWidth)> rule);
    void addWidget(QWidget* widget);
    /// The scrolling area that holds the card (put it in the page's layout).
    QScrollArea* scrollArea() const { return m_scroll; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void padOuter();

    QVBoxLayout* m_column;
    QScrollArea* m_scroll;
    QVBoxLayout* m_outer = nullptr;
    std::function<int(int)> m_outerRule;
};

/// Two fields side by side, 16 px apart, when the width they have is at
/// least `threshold` (560); else the second under the first, 16 px below.
class FieldPair : public QWidget {
    Q_OBJECT
public:
    FieldPair(QWidget* first, QWidget* second, QWidget* parent = nullptr, int threshold = 560);
    bool stacked() const { return m_stacked; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QBoxLayout* m_layout;
    int m_threshold;
    bool m_stacked = false;
};

/// A multi-line notes field (`_NotesEditor`): `height` px high, text from
/// the top, the hint inside, 14 px of inner space; the forms' input look.
QPlainTextEdit* notesEditor(const QString& hint, int height = 132);

enum class ButtonKind {
    primary,   ///< black with white text (white with black when dark)
    secondary, ///< #F5F5F5 with black text (#1C1C1C with white when dark)
};

/// A form or detail page's action button: at least 48 px high, radius 4.
/// `setBusy(true)` disables it and shows an 18 px spinner in place of its icon and label.
class ActionButton : public QPushButton {
    Q_OBJECT
public:
    ActionButton(const QString& text, ButtonKind kind, QWidget* parent = nullptr);

    void setBusy(bool busy);
    bool busy() const { return m_busy; }

private:
    void restyle();

    ButtonKind m_kind;
    QString m_label;
    QIcon m_icon;
    Spinner* m_spinner;
    bool m_busy = false;
};

/// The "Add" button of list toolbars (`_CreateButton`): 36 px high, black
/// with white text (white with black when dark), a plus icon before the text.
QPushButton* addButton(const QString& text = QStringLiteral("Add"));

/// Two buttons of equal width, 12 px apart, side by side; with `stackBelow`
/// above 0, one under the other (first on top) when narrower than that.
class ButtonRow : public QWidget {
    Q_OBJECT
public:
    ButtonRow(QWidget* first, QWidget* second, int stackBelow = 0, QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QBoxLayout* m_layout;
    int m_stackBelow;
};

/// The box toggle (`_BoxToggle`): a 34 x 20 track with a 14 px knob; on:
/// black track (white when dark), knob at the right; off: outlined track,
/// knob at the left in the muted colour. Moves in 160 ms. A click flips it
/// and emits `toggled`.
class BoxToggle : public QAbstractButton {
    Q_OBJECT
public:
    explicit BoxToggle(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {34, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    double m_position = 0;
    QVariantAnimation* m_move;
};

/// A row with a label at the left and a value at the right (`_SummaryRow`):
/// 12 px; emphasised: label primary and semi-bold, value bold; else label
/// muted and value medium. The value's colour is named by its role (none:
/// the main text colour).
class SummaryRow : public QWidget {
    Q_OBJECT
public:
    SummaryRow(const QString& label, const QString& value, bool emphasised = false, QWidget* parent = nullptr,
               double pixelSize = 12);

    void setLabel(const QString& label);
    void setValue(const QString& value, ColorRole role = ColorRole::none);
    void setEmphasised(bool emphasised);
    QString label() const;
    QString value() const;
    /// The value's colour in the theme shown.
    QColor valueColor() const;

private:
    void restyle();

    QLabel* m_label;
    QLabel* m_value;
    bool m_emphasised;
    ColorRole m_role = ColorRole::none;
    double m_pixelSize;
};

/// A section title of a detail page (13 px, weight 600, primary colour).
QLabel* sectionTitle(const QString& text);

/// The key figures of a detail page: each a label in capitals (11 px, muted)
/// over its value (14 px, weight 600). From `oneRowFrom` px of width they
/// share one row in equal columns; narrower, they wrap in cells of
/// `cellWidth`, `gap` apart across and 16 px between lines.
class MetricGrid : public QWidget {
    Q_OBJECT
public:
    struct Metric {
        QString label;
        QString value;
    };

    explicit MetricGrid(QList<Metric> metrics, int oneRowFrom = 680, int cellWidth = 150, int gap = 24,
                        QWidget* parent = nullptr);
    bool oneRow() const { return m_oneRow; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place(int width);
    /// The tallest cell at that cell width.
    int cellHeight(int cellWidth) const;
    int oneRowCellWidth(int width) const;

    QList<QWidget*> m_cells;
    int m_oneRowFrom;
    int m_cellWidth;
    int m_gap;
    bool m_oneRow = true;
};

/// A centred text (13 px, muted) or, with `loading`, a progress spinner:
/// what a page shows while it loads, for a hint or for a failure.
class CenteredMessage : public QWidget {
    Q_OBJECT
public:
    explicit CenteredMessage(QWidget* parent = nullptr);

    void showLoading();
    void showText(const QString& text);
    QString text() const;
    bool loading() const;

private:
    QLabel* m_text;
    Spinner* m_spinner;
};

} // namespace ui
