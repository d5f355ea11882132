#pragma once

// A caption above equal tiles, one per option, 40 px high and 8 px apart; the
// tile of the current value is filled in the inverse of the page colours.
// With more than two options and less than 420 px the tiles stack. The value
// may be none of the options: then no tile is filled.

#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;

class SegmentedChoice : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStackBelow = 420;

    SegmentedChoice(const QString& caption, QStringList options, QWidget* parent = nullptr);

    QString value() const { return m_value; }
    void setValue(const QString& value);
    QList<QPushButton*> tiles() const { return m_tiles; }
    bool stacked() const { return m_stacked; }

signals:
    /// A tile was pressed.
    void chosen(const QString& value);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void restyle();
    void arrange();

    QStringList m_options;
    QString m_value;
    QLabel* m_caption;
    QList<QPushButton*> m_tiles;
    QWidget* m_box;
    bool m_stacked = false;
};
