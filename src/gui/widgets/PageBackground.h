#pragma once

#include <QPixmap>
#include <QRect>

class QPainter;

// A page's background picture, stretched over the page. The picture is loaded when the page is first
// painted, never when the page is made: the window's first frame waits only for the pictures it shows
// (and has the hidden pages' pictures decoded after it, see decodeBitmapsAhead).
class PageBackground {
public:
    explicit PageBackground(int resourceId) : m_resourceId(resourceId) {}

    // Paints the picture stretched over `area` (kept scaled to its size). False, painting nothing,
    // when there is no such picture.
    bool paint(QPainter& painter, const QRect& area);

private:
    int m_resourceId;
    bool m_loaded = false;
    QPixmap m_picture;
    QPixmap m_scaled;
};
