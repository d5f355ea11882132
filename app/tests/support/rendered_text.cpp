#include "app/tests/support/rendered_text.hpp"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QWidget>

namespace {

class TextRecordingEngine : public QPaintEngine {
public:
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
        // Pieces of one line (a change of format, an underlined letter)
        // arrive one after another on the same baseline, each starting where
        // the one before ended.
        if (!texts.isEmpty() && qAbs(at.y() - lastBaseline) < 0.5 && qAbs(at.x() - lastEnd) < 1.5) {
            texts.last() += item.text();
        } else {
            texts.append(item.text());
            fonts.append(item.font());
        }
        lastBaseline = at.y();
        lastEnd = at.x() + item.width();
    }
    Type type() const override { return QPaintEngine::User; }

    QStringList texts;
    QList<QFont> fonts;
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

protected:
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
    mutable TextRecordingEngine m_engine;
};

} // namespace

namespace {

struct Rendered {
    QStringList texts;
    QList<QFont> fonts;
};

Rendered render(QWidget* widget) {
    TextRecorder recorder(widget->size().expandedTo(QSize(1, 1)));
    widget->render(&recorder, QPoint(), QRegion(), QWidget::DrawChildren);
    Rendered out;
    for (const QString& text : recorder.texts()) {
        out.texts.append(text.trimmed());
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
    const qsizetype index = rendered.texts.indexOf(text);
    if (index < 0) {
        return std::nullopt;
    }
    return rendered.fonts.at(index);
}

bool rendersText(QWidget* widget, const QString& text) {
    return renderedTexts(widget).contains(text);
}
