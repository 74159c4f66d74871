// The report font cut down to some characters by HarfBuzz's subsetter: the glyphs of those characters and
// no others, with their outlines and widths, every character the report draws kept, and damaged font
// files refused in words.

#include "TestSupport.h"
#include "report/FontSubset.h"
#include "report/ReportFont.h"

#include <QApplication>
#include <QFile>
#include <QPainterPath>
#include <QRawFont>
#include <QtTest>

class TestFontSubset : public QObject {
    Q_OBJECT

    ReportFont m_face;
    QByteArray m_file;

    QByteArray subset(const std::u16string& characters, QString* error = nullptr) {
        return subsetTrueTypeFont(m_file, m_face.index(), {characters.begin(), characters.end()}, error);
    }

private slots:
    void initTestCase() {
        QString error;
        m_face = ReportFont::find(&error);
        QVERIFY2(m_face.isValid(), qPrintable(error));
        QFile file(QFile::decodeName(m_face.file()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        m_file = file.readAll();
    }

    void keepsTheGlyphsOfTheCharacters() {
        const QByteArray font = subset(u"A\u4E2D\u2103\uFF1A");
        QVERIFY(!font.isEmpty());
        QVERIFY2(font.size() < 20000, qPrintable(QString::number(font.size())));
        const QRawFont raw(font, 100);
        QVERIFY(raw.isValid());
        for (const char16_t c : std::u16string(u"A\u4E2D\u2103\uFF1A"))
            QVERIFY2(raw.supportsCharacter(c), qPrintable(QString::number(c, 16)));
        for (const char16_t c : std::u16string(u"B\u6587 "))
            QVERIFY2(!raw.supportsCharacter(c), qPrintable(QString::number(c, 16)));

        // The widths of the face: a letter is half as wide as a Chinese character.
        const QList<quint32> glyphs = raw.glyphIndexesForString(QStringLiteral(u"A\u4E2D"));
        QCOMPARE(glyphs.size(), 2);
        const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
        QCOMPARE(advances[0].x() * 2, advances[1].x());
        // The outline of the character is the face's own.
        const QRawFont whole(m_file, 100);
        const QPainterPath original = whole.pathForGlyph(whole.glyphIndexesForString(QStringLiteral(u"\u4E2D"))[0]);
        const QPainterPath kept = raw.pathForGlyph(glyphs[1]);
        QVERIFY(!kept.isEmpty());
        QCOMPARE(kept.elementCount(), original.elementCount());
        QCOMPARE(kept.boundingRect(), original.boundingRect());
    }

    void keepsEveryCharacterTheReportDraws() {
        // The report's own characters (ASCII, "℃", the full-width colon) and a text of the log.
        std::u16string characters = u"\u2103\uFF1A\u6536\u8D27\u5355\u4F4D";
        for (char16_t c = 0x20; c < 0x7F; ++c)
            characters += c;
        const QByteArray font = subset(characters);
        const QRawFont raw(font, 100);
        QVERIFY(raw.isValid());
        for (const char16_t c : characters)
            QVERIFY2(raw.supportsCharacter(c), qPrintable(QString::number(c, 16)));
        // Only these glyphs: none that a layout table of the face reaches from them.
        QVERIFY2(font.size() < 40000, qPrintable(QString::number(font.size())));
    }

    void charactersWithoutAGlyphAreLeftOut() {
        // U+0F00 is not in the face: only the missing glyph and "A" remain.
        const QRawFont raw(subset(u"A\u0F00"), 100);
        QVERIFY(raw.isValid());
        QVERIFY(raw.supportsCharacter(QChar(u'A')));
        QVERIFY(!raw.supportsCharacter(QChar(0x0F00)));
    }

    void damagedFontsAreRefused_data() {
        QTest::addColumn<QByteArray>("font");
        QTest::addColumn<int>("face");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << QByteArray() << 0 << "the font file is cut short";
        QTest::newRow("cut short") << m_file.left(4000) << 1 << "the font file is cut short";
        QTest::newRow("no such face") << m_file << 7 << "the font file has no face 7";
        QTest::newRow("not TrueType") << QByteArray("OTTO").append(400, '\0') << 0
                                      << "the face has no TrueType outlines";
    }

    void damagedFontsAreRefused() {
        QFETCH(QByteArray, font);
        QFETCH(int, face);
        QFETCH(QString, reason);
        QString error;
        QVERIFY(subsetTrueTypeFont(font, face, {u'A'}, &error).isEmpty());
        QCOMPARE(error, reason);
    }
};

OLVIX_TEST_MAIN(TestFontSubset)
#include "TestFontSubset.moc"
