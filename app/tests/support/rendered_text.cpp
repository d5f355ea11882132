/*
 * Finds out which texts a widget paints by rendering it onto a device that puts nothing on a
 * screen. QPainter hands each text item to the recording engine, which keeps text, font, box and
 * clip in four lists sharing one index; render() turns them into trimmed texts and DrawnText runs.
 * The free functions paint the widget anew on each call, so they report its state at that moment,
 * and a text to look for must come without surrounding spaces.
 */
#include "app/tests/support/rendered_text.hpp"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace {

class TextRecordingEngine : public QPaintEngine {
public:
    // Claiming every feature keeps QPainter from emulating some of them itself before the engine
    // is called.
    TextRecordingEngine()
        : QPaintEngine(QPaintEngine::AllFeatures) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    // Shapes and pictures are not kept; each is overridden, as the base
    // class's versions call one another.
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawRects(const QRect*, int) override {}
    void drawRects(const QRectF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawEllipse(const QRect&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPoints(const QPoint*, int) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF& at, const QTextItem& item) override {
        // Where the run lands on the device, and the part of it that the
        // painter's clip and the painted widget's region let through.
        const QTransform toDevice = painter()->deviceTransform();
        // The item's position is the start of its baseline: at (10, 20) with ascent 12, descent 3
        // and width 40, the box runs from (10, 8) to (50, 23) before the transform.
        const QRectF box = toDevice.mapRect(QRectF(at.x(), at.y() - item.ascent(), item.width(),
                                                   item.ascent() + item.descent()));
        // Practically unbounded, so that without any clip no run counts as cut. Clips of other
        // shapes are reduced to their bounding rectangles.
        QRectF clip(-1e9, -1e9, 2e9, 2e9);
        if (painter()->hasClipping()) {
            clip &= toDevice.map(painter()->clipPath()).boundingRect();
        }
        if (!systemClip().isEmpty()) {
            clip &= QRectF(systemClip().boundingRect());
        }
        // Pieces of one line (a change of format, an underlined letter)
        // arrive one after another on the same baseline, each starting where
        // the one before ended.
        if (!texts.isEmpty() && qAbs(at.y() - lastBaseline) < 0.5 && qAbs(at.x() - lastEnd) < 1.5) {
            // The joined run keeps the font and clip of its first piece. After a run from x 10
            // with width 40, a piece at 50.8 joins it, while one at 52 starts a new run.
            texts.last() += item.text();
            boxes.last() |= box;
        } else {
            texts.append(item.text());
            fonts.append(item.font());
            boxes.append(box);
            clips.append(clip);
        }
        lastBaseline = at.y();
        lastEnd = at.x() + item.width();
    }
    Type type() const override { return QPaintEngine::User; }

    QStringList texts;
    QList<QFont> fonts;
    QList<QRectF> boxes;
    QList<QRectF> clips;
    double lastBaseline = -1e9;
    double lastEnd = -1e9;
};

class TextRecorder : public QPaintDevice {
public:
    explicit TextRecorder(QSize size)
        : m_size(size) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }
    QStringList texts() const { return m_engine.texts; }
    QList<QFont> fonts() const { return m_engine.fonts; }
    QList<QRectF> boxes() const { return m_engine.boxes; }
    QList<QRectF> clips() const { return m_engine.clips; }

protected:
    // Fixed values instead of the screen's: with a pixel ratio of 1, a device unit is a widget
    // pixel, so the boxes come out in widget coordinates.
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    QSize m_size;
    // Mutable because paintEngine() is const, yet painting fills the engine's lists.
    mutable TextRecordingEngine m_engine;
};

} // namespace

namespace {

struct Rendered {
    QStringList texts;
    QList<QFont> fonts;
    QList<DrawnText> drawn;
};

Rendered render(QWidget* widget) {
    TextRecorder recorder(widget->size().expandedTo(QSize(1, 1)));
    widget->render(&recorder, QPoint(), QRegion(), QWidget::DrawChildren);
    Rendered out;
    for (qsizetype i = 0; i < recorder.texts().size(); ++i) {
        // Only the text is trimmed; its box still covers the spaces.
        const QString text = recorder.texts().at(i).trimmed();
        out.texts.append(text);
        out.drawn.append({text, recorder.boxes().at(i), recorder.clips().at(i)});
    }
    out.fonts = recorder.fonts();
    return out;
}

} // namespace

QStringList renderedTexts(QWidget* widget) {
    return render(widget).texts;
}

std::optional<QFont> renderedFontOf(QWidget* widget, const QString& text) {
    const Rendered rendered = render(widget);
    // Where the text is painted more than once, the first run decides the font.
    const qsizetype index = rendered.texts.indexOf(text);
    if (index < 0) {
        return std::nullopt;
    }
    return rendered.fonts.at(index);
}

bool rendersText(QWidget* widget, const QString& text) {
    return renderedTexts(widget).contains(text);
}

bool DrawnText::cut() const {
    // A run outside the clip's height is not seen at all (a line that a
    // scrolling area keeps out of view), and not cut.
    if (clip.top() >= box.bottom() || clip.bottom() <= box.top()) {
        return false;
    }
    // Half a pixel is allowed for rounding: for a box from 10 to 50, a clip ending at 49.7 passes
    // and one ending at 40 cuts. Height is not judged, so a line showing only its upper half is
    // not cut.
    return clip.left() > box.left() + 0.5 || clip.right() < box.right() - 0.5;
}

QList<DrawnText> drawnTexts(QWidget* widget) {
    return render(widget).drawn;
}

QStringList cutTextsIn(QWidget* widget) {
    QStringList cut;
    for (const DrawnText& run : drawnTexts(widget)) {
        // A run of spaces is empty after trimming, and nobody sees it cut.
        if (!run.text.isEmpty() && run.cut()) {
            cut << run.text;
        }
    }
    return cut;
}

bool drawsWhole(QWidget* widget, const QString& text) {
    for (const DrawnText& run : drawnTexts(widget)) {
        // One whole copy is enough, even when another run of the same text is cut.
        if (run.text == text && !run.cut()) {
            return true;
        }
    }
    return false;
}

QString drawnShortened(QWidget* widget, const QString& text) {
    for (const DrawnText& run : drawnTexts(widget)) {
        // For "Blue cotton shirt", a drawn "Blue cot…" leaves "Blue cot" and matches. A lone "…"
        // leaves nothing and is refused, as any text starts with the empty string.
        const QString start = run.text.chopped(run.text.endsWith(QChar(0x2026)) ? 1 : 0).trimmed();
        if (run.text.endsWith(QChar(0x2026)) && !start.isEmpty() && text.startsWith(start) && !run.cut()) {
            return run.text;
        }
    }
    return {};
}
