#pragma once

// Small building blocks of the record pages: the filled and outlined
// buttons (the save button shows a ring while busy), the bordered card, muted
// and section texts, dividers, centred messages, the 48 px top bar of a page
// shown on its own, and the route steps of such a page.

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <functional>

class Spinner;

class ActionButton : public QPushButton {
    Q_OBJECT
public:
    enum class Kind { primary, secondary };
    ActionButton(const QString& text, Kind kind, QWidget* parent = nullptr);

    /// Busy: disabled, a small ring in place of the text.
    void setBusy(bool busy);
    bool busy() const { return m_busy; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_text;
    Spinner* m_spinner;
    bool m_busy = false;
};

/// A bordered card in the theme's card colours.
QFrame* borderedCard(QWidget* parent = nullptr);
/// A label in the muted colour.
QLabel* mutedLabel(const QString& text, double pixelSize = 13, QWidget* parent = nullptr);
/// A label in the text colour.
QLabel* textLabel(const QString& text, double pixelSize = 13, QFont::Weight weight = QFont::Normal,
                  QWidget* parent = nullptr);
/// A section title: small bold capitals in the muted colour.
QLabel* sectionTitle(const QString& text, QWidget* parent = nullptr);
/// A 1 px line in the border colour.
QFrame* dividerLine(QWidget* parent = nullptr);
/// A muted 13 px text centred in the space it is given.
QWidget* centredMessage(const QString& text, QWidget* parent = nullptr);
/// A small ring centred in the space it is given.
QWidget* centredSpinner(QWidget* parent = nullptr);
/// The 48 px bar of a page shown on its own: a "Back" button and the title.
QWidget* standaloneTopBar(const QString& title, std::function<void()> onBack, QWidget* parent = nullptr);

/// Shows `page` as a full-window route over the window of `from`.
void pushRoute(QWidget* from, QWidget* page);
/// Closes the route that holds `page` (the page itself when it is one).
void closeRoute(QWidget* page);

/// Two widgets side by side (16 px apart, bottom-aligned) while the pair is at
/// least `threshold` px wide, else one above the other.
class ResponsivePair : public QWidget {
    Q_OBJECT
public:
    ResponsivePair(QWidget* first, QWidget* second, int threshold = 560, QWidget* parent = nullptr);
    bool sideBySide() const { return m_sideBySide; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class QBoxLayout* m_layout;
    int m_threshold;
    bool m_sideBySide = true;
};

/// Key facts: one row of equal columns while at least `rowFrom` px wide,
/// else 150 px cells, 24 px apart, wrapping onto lines 16 px apart.
class FactsGrid : public QWidget {
    Q_OBJECT
public:
    FactsGrid(QList<QWidget*> cells, int rowFrom, QWidget* parent = nullptr);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {150, heightForWidth(150)}; }
    /// Whether the cells stand in one row at this width.
    bool inOneRow() const { return width() >= m_rowFrom; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::pair<QList<QRect>, int> layoutFor(int width) const;

    QList<QWidget*> m_cells;
    int m_rowFrom;
};
