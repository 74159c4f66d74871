#include "gui/widgets/PageFont.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QThreadPool>

#include <fontconfig/fontconfig.h>

#include <future>
#include <mutex>

namespace {

std::mutex configurationMutex;
std::shared_future<void> configurationRead;

} // namespace

QFont pageFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Nimbus Sans"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(12);
    return font;
}

QFont narrowPageFont(int pixelSize) {
    QFont font;
    font.setFamilies({QStringLiteral("Nimbus Sans Narrow"), QStringLiteral("Liberation Sans Narrow"),
                      QStringLiteral("Arial Narrow"), QStringLiteral("DejaVu Sans Condensed")});
    font.setPixelSize(pixelSize);
    return font;
}

void readFontConfigurationAhead() {
    const std::lock_guard<std::mutex> lock(configurationMutex);
    // The configuration Qt's font database reads with FcInit: once it is loaded, that call returns at once.
    if (!configurationRead.valid())
        configurationRead = std::async(std::launch::async, [] { FcInit(); }).share();
}

void waitForFontConfiguration() {
    std::shared_future<void> read;
    {
        const std::lock_guard<std::mutex> lock(configurationMutex);
        read = configurationRead;
    }
    if (read.valid())
        read.wait();
}

void prepareFontsAhead() {
    // The font database is shared by all threads (and guarded by Qt); this fills it, from the
    // configuration read ahead when there is one (two threads reading it at once would each read it).
    QThreadPool::globalInstance()->start([] {
        waitForFontConfiguration();
        QFontDatabase::families();
        QFontMetrics(pageFont()).horizontalAdvance(QStringLiteral(u"XXX\u6E29\u5EA6\u8BB0\u5F55\u8F6F\u4EF6\uFF1A"));
    });
}
