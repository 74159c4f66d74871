#pragma once

#include <QImage>
#include <QList>
#include <QPixmap>

// The program's pictures, loaded by their resource numbers.
//
// Every picture is a Qt resource ":/bitmap/<number>" held by the olvix_artwork library (its source is
// the generator in tools/artwork). Link olvix_artwork into the program or test that shows them; a
// library that only calls loadBitmap does not need it. The desktop program also links
// olvix_artwork_decoded, which carries the pictures of its first frame decoded (":/decoded/<number>",
// see DecodedPicture.h): those are shown from the program file, neither decoded nor copied.
//
// The numbers: kProgramIcon the program icon (256 x 256, transparent round its tile), 129 the main window (black where
// the window is transparent), 130-133 and 144-153 the page buttons, 154-156 close, 175-176 minimise, 158 the system
// information page, 159 the chart page, 172 the parameter page, 160-171 and 173-174 the chart buttons, 177 help, 178
// reset, and kHistoryBackgroundBitmap the history page.

namespace Bitmap {
// The program icon: the window's icon and the About box's picture.
constexpr int kProgramIcon = 128;
// The history page's background: dark enough to carry white text.
constexpr int kHistoryBackgroundBitmap = 179;
} // namespace Bitmap

// The picture with this resource number; a null pixmap when there is none. Needs a QGuiApplication.
QPixmap loadBitmap(int resourceId);

// The same picture as an image, on any thread: the one decoded ahead (see below), waited for when it is
// not ready yet, else decoded now; a null image when there is none. It is not kept for loadBitmap, and
// nothing else holds it: changing it copies nothing, except for a picture shown from the program file,
// whose bytes are read-only and are copied on the first change.
QImage loadBitmapImage(int resourceId);

// Starts decoding these pictures on a thread of their own, in this order, while the caller goes on (the
// window builds its pages meanwhile). loadBitmap of one of them takes the decoded picture, waiting for it
// when it is not ready yet, instead of decoding it again.
void decodeBitmapsAhead(const QList<int>& resourceIds);
