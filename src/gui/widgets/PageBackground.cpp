/*
 * Loads the picture on the first paint and keeps a copy scaled to the latest size.
 */
#include "gui/widgets/PageBackground.h"

#include "gui/widgets/Bitmaps.h"

#include <QPainter>

bool PageBackground::paint(QPainter& painter, const QRect& area) {
    if (!m_loaded) {
        m_picture = loadBitmap(m_resourceId);
        // Set even when loading fails, so a missing picture is not looked up at every paint.
        m_loaded = true;
    }
    if (m_picture.isNull())
        return false;
    // Smooth scaling is slow, so only a new size triggers it; a moved area reuses the copy.
    if (m_scaled.size() != area.size())
        m_scaled = m_picture.size() == area.size()
                       ? m_picture
                       : m_picture.scaled(area.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    painter.drawPixmap(area.topLeft(), m_scaled);
    return true;
}
