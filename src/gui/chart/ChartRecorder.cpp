/*
 * Runs the shared chart painting code against a paint device that stores drawing steps instead of
 * pixels. QPainter reports pen, brush, transform and font changes to the engine, which keeps the
 * latest of each and uses them when a primitive arrives. Lines, rectangles, polygons and paths all
 * come down to line steps and fill steps, texts become steps of their own, and each is appended in
 * painting order to one ChartDrawing. That drawing belongs to the recording function, while device
 * and engine only hold references to it, so it has to outlive both.
 */
#include "gui/chart/ChartRecorder.h"

#include "gui/chart/ChartBitmap.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QTextItem>

#include <cmath>

namespace {

// Used both for the device metrics and for turning point sizes into pixels, so the two must stay
// in step.
constexpr int kDotsPerInch = 96;

// The mask drops the alpha byte: the tick grey (128, 128, 128) is 0xFF808080 as a QRgb and is kept
// as 0x808080.
std::uint32_t rgbOf(const QColor& color) {
    return static_cast<std::uint32_t>(color.rgb() & 0xFFFFFF);
}

// Keeps what the painter draws as steps of a ChartDrawing, in device pixels.
class RecordingEngine : public QPaintEngine {
public:
    // With all features claimed, QPainter emulates nothing and passes coordinates untransformed,
    // so every draw method has to apply m_transform itself, exactly once.
    explicit RecordingEngine(ChartDrawing& drawing) : QPaintEngine(QPaintEngine::AllFeatures), m_drawing(drawing) {}

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    void updateState(const QPaintEngineState& state) override {
        // Only the parts flagged as dirty are taken over; the others keep their value from an
        // earlier call.
        const QPaintEngine::DirtyFlags dirty = state.state();
        if (dirty & DirtyPen)
            m_pen = state.pen();
        if (dirty & DirtyBrush)
            m_brush = state.brush();
        if (dirty & DirtyTransform)
            m_transform = state.transform();
        if (dirty & DirtyFont)
            m_font = state.font();
    }

    void drawLines(const QLineF* lines, int count) override {
        if (m_pen.style() == Qt::NoPen)
            return;
        ChartDrawing::Step step = penStep();
        for (int i = 0; i < count; ++i)
            step.lines.push_back(m_transform.map(lines[i]));
        appendLines(std::move(step));
    }
    // Converted one at a time; appendLines puts lines of the same pen back into one step.
    void drawLines(const QLine* lines, int count) override {
        for (int i = 0; i < count; ++i) {
            const QLineF line(lines[i]);
            drawLines(&line, 1);
        }
    }

    void drawRects(const QRectF* rects, int count) override {
        for (int i = 0; i < count; ++i) {
            const QRectF r = m_transform.mapRect(rects[i]);
            // The fill goes in before the outline, so that the outline lies on top of it.
            if (m_brush.style() != Qt::NoBrush) {
                ChartDrawing::Step fill;
                fill.kind = ChartDrawing::Step::Kind::Fill;
                fill.rgb = rgbOf(m_brush.color());
                fill.rect = r;
                m_drawing.steps.push_back(std::move(fill));
            }
            if (m_pen.style() != Qt::NoPen) {
                // The outline through the pixels of its edges, as the raster engine draws it.
                const QRectF o = rects[i];
                // The corners stay unmapped because drawLines maps them; starting from r would
                // apply the translation twice.
                const QPointF a = o.topLeft();
                const QPointF b = o.topRight();
                const QPointF c = o.bottomRight();
                const QPointF d = o.bottomLeft();
                const QLineF sides[] = {{a, b}, {b, c}, {c, d}, {d, a}};
                drawLines(sides, 4);
            }
        }
    }
    void drawRects(const QRect* rects, int count) override {
        for (int i = 0; i < count; ++i) {
            const QRectF rect(rects[i]);
            drawRects(&rect, 1);
        }
    }

    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override {
        if (mode == PolylineMode) {
            // An open polyline of n points gives n - 1 lines, and none for fewer than two points.
            for (int i = 0; i + 1 < count; ++i) {
                const QLineF line(points[i], points[i + 1]);
                drawLines(&line, 1);
            }
            return;
        }
        QPolygonF polygon;
        for (int i = 0; i < count; ++i)
            polygon.append(points[i]);
        QPainterPath path;
        path.addPolygon(polygon);
        path.closeSubpath();
        drawPath(path);
    }

    void drawPath(const QPainterPath& path) override {
        // The chart paints no curves: a path is filled as its bounding rectangle and outlined by its lines.
        const QPolygonF outline = path.toFillPolygon();
        if (m_brush.style() != Qt::NoBrush && !outline.isEmpty()) {
            ChartDrawing::Step fill;
            fill.kind = ChartDrawing::Step::Kind::Fill;
            fill.rgb = rgbOf(m_brush.color());
            fill.rect = m_transform.mapRect(outline.boundingRect());
            m_drawing.steps.push_back(std::move(fill));
        }
        if (m_pen.style() != Qt::NoPen) {
            for (int i = 0; i + 1 < outline.size(); ++i) {
                const QLineF line(outline[i], outline[i + 1]);
                drawLines(&line, 1);
            }
        }
    }

    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        ChartDrawing::Step text;
        text.kind = ChartDrawing::Step::Kind::Text;
        text.rgb = rgbOf(m_pen.color());
        text.baseline = m_transform.map(p);
        const QFont font = item.font();
        // A font set in points has a pixelSize of -1 and is converted: 9 points give 9 * 96 / 72 =
        // 12 pixels.
        text.pixelSize = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * kDotsPerInch / 72.0;
        text.pixelSize *= std::sqrt(std::fabs(m_transform.determinant()));
        text.text = item.text();
        m_drawing.steps.push_back(std::move(text));
    }

    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}

private:
    // A step of lines with the current pen, in device pixels.
    ChartDrawing::Step penStep() const {
        ChartDrawing::Step step;
        step.kind = ChartDrawing::Step::Kind::Lines;
        step.rgb = rgbOf(m_pen.color());
        // The square root of the determinant is the mean scale of the transform; a pure
        // translation gives 1.
        const double scale = std::sqrt(std::fabs(m_transform.determinant()));
        // A pen of width 0 still draws one pixel in Qt, hence the lower bound of 1.
        step.width = std::max(1.0, m_pen.widthF()) * scale;
        // The limit pen, 3 wide with dashes of 8/3, gives 8 pixels on and 8 off. A solid line
        // leaves the list empty.
        if (m_pen.style() != Qt::SolidLine) {
            // Qt counts dash lengths in pen widths.
            for (const qreal d : m_pen.dashPattern())
                step.dashes.push_back(d * step.width);
        }
        return step;
    }

    // Lines with the same pen as the step before are joined to it.
    void appendLines(ChartDrawing::Step step) {
        // Only the last step is a candidate, so painting order holds: a fill or text in between
        // starts a new step. A run of black curve segments becomes one step, and the first red one
        // opens the next.
        if (!m_drawing.steps.empty()) {
            ChartDrawing::Step& last = m_drawing.steps.back();
            if (last.kind == ChartDrawing::Step::Kind::Lines && last.rgb == step.rgb && last.width == step.width &&
                last.dashes == step.dashes) {
                last.lines.insert(last.lines.end(), step.lines.begin(), step.lines.end());
                return;
            }
        }
        m_drawing.steps.push_back(std::move(step));
    }

    ChartDrawing& m_drawing;
    QPen m_pen;
    QBrush m_brush;
    QTransform m_transform;
    QFont m_font;
};

class RecordingDevice : public QPaintDevice {
public:
    explicit RecordingDevice(ChartDrawing& drawing) : m_engine(drawing), m_drawing(drawing) {}
    ~RecordingDevice() override = default;
    QPaintEngine* paintEngine() const override { return &m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return m_drawing.width;
        case PdmHeight:
            return m_drawing.height;
        case PdmWidthMM:
            // Multiplying first keeps the integer division accurate: 840 pixels give 840 * 254 /
            // 960 = 222 mm.
            return m_drawing.width * 254 / (10 * kDotsPerInch);
        case PdmHeightMM:
            return m_drawing.height * 254 / (10 * kDotsPerInch);
        case PdmNumColors:
            return 0x1000000;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return kDotsPerInch;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    // Mutable because paintEngine() is const but must hand out a non-const engine.
    mutable RecordingEngine m_engine;
    ChartDrawing& m_drawing;
};

} // namespace

ChartDrawing recordReportChart(const ChartScene& scene) {
    ChartDrawing drawing;
    // The size is set before the painter opens the device, whose metrics read it from the drawing.
    drawing.width = kChartControlWidth;
    drawing.height = kChartControlHeight;
    RecordingDevice device(drawing);
    QPainter painter(&device);
    // As drawReportImage: a black picture, the chart at (1, 1).
    painter.fillRect(0, 0, drawing.width, drawing.height, Qt::black);
    painter.translate(1, 1);
    paintChart(painter, scene, ChartTarget::Report);
    // Painting is finished before the drawing is handed back, while the device it refers to still
    // exists.
    painter.end();
    return drawing;
}
