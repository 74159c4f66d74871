/*
 * Carries out a drawing's steps on a painter in list order, so later steps cover earlier ones.
 * Lines and texts set their own pen, and the painter's state is saved and restored around the
 * whole run, so the caller's settings survive.
 */
#include "gui/chart/ChartDrawingPainter.h"

#include <QFont>
#include <QPainter>
#include <QPen>

void paintChartDrawing(QPainter& painter, const ChartDrawing& drawing) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    for (const ChartDrawing::Step& step : drawing.steps) {
        const QColor colour = QColor::fromRgb(step.rgb);
        switch (step.kind) {
        case ChartDrawing::Step::Kind::Fill:
            painter.fillRect(step.rect, colour);
            break;
        case ChartDrawing::Step::Kind::Lines: {
            QPen pen(colour, step.width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
            if (!step.dashes.empty() && step.width > 0) {
                // A pen's dash pattern counts in pen widths.
                QList<qreal> pattern;
                // A dash of 6 with a pen 2 wide becomes 3; a width of 0 cannot be a divisor, so
                // such lines stay solid.
                for (double d : step.dashes)
                    pattern.append(d / step.width);
                // Qt expects dash and gap in pairs, so an odd list repeats its last entry.
                if (pattern.size() % 2 != 0)
                    pattern.append(pattern.back());
                pen.setDashPattern(pattern);
            }
            painter.setPen(pen);
            painter.drawLines(step.lines.data(), static_cast<int>(step.lines.size()));
            break;
        }
        case ChartDrawing::Step::Kind::Text: {
            QFont font = painter.font();
            // Qt rejects pixel sizes below 1, which a small size such as 0.4 would round to.
            font.setPixelSize(qMax(1, qRound(step.pixelSize)));
            painter.setFont(font);
            painter.setPen(colour);
            painter.drawText(step.baseline, step.text);
            break;
        }
        }
    }
    painter.restore();
}
