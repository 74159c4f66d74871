/*
 * Checks reading and writing of INI-style settings files: how keys are found and values parsed,
 * and what a write may change. Each case puts exact bytes into a fresh file, works on it through
 * ProfileFile, and compares the returned value or the whole file byte for byte. The write cases
 * hold to one rule: either the wanted line changes and the rest keeps its bytes, or the write is
 * refused and the file stays as it was. Encoding, line breaks and the byte-order mark are part of
 * that rule.
 */
#include "platform/ProfileFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>

class TestProfileFile : public QObject {
    Q_OBJECT

private:
    // One folder serves the whole run and its files are not removed between rows, so the counter
    // below must give each file a new name.
    QTemporaryDir m_dir;
    int m_counter = 0;

    // A fresh file path; the file holds content unless content is null.
    QString makeFile(const QByteArray& content) {
        const QString path = m_dir.filePath(QStringLiteral("config%1.ini").arg(++m_counter));
        // Null and empty differ here: QByteArray() leaves the path without a file, while an empty
        // but non-null array creates an empty file.
        if (!content.isNull()) {
            QFile file(path);
            // QVERIFY cannot be used here, since it returns without a value on failure and this
            // function must return a string. Ending the run is the way left to report that the
            // preparation failed.
            if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
                qFatal("cannot write the test file");
        }
        return path;
    }

    // A file that cannot be opened reads as an empty array, so expected contents should not be
    // empty where the file's existence matters.
    static QByteArray contents(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    // The rows describe one scan: skip leading blanks, take at most one sign, then read digits up
    // to the first character that is none. Text without digits at that point gives 0 and no error.
    void parsesIntegersAsProfileFunctionsDo_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        QTest::newRow("plain") << "2000" << 2000;
        QTest::newRow("negative") << "-45" << -45;
        QTest::newRow("plus sign") << "+7" << 7;
        QTest::newRow("leading blanks") << " \t12" << 12;
        QTest::newRow("leading zeros") << "007" << 7;
        QTest::newRow("garbage after digits") << "500ms" << 500;
        QTest::newRow("decimal point stops") << "3.9" << 3;
        QTest::newRow("no digits") << "abc" << 0;
        QTest::newRow("sign only") << "-" << 0;
        QTest::newRow("blank between sign and digits") << "- 5" << 0;
        // Reading stops at the x, so the leading 0 is the whole number.
        QTest::newRow("hex is not read") << "0x10" << 0;
        // Unicode counts these characters as digits, so a test such as QChar::isDigit would accept
        // them; only 0 to 9 may count.
        QTest::newRow("fullwidth digits are not digits") << QString::fromUtf8("１２") << 0;
        QTest::newRow("largest int") << "2147483647" << INT_MAX;
        // Too large a number is not clamped; its low 32 bits are kept and read as signed.
        // 2147483648 is 2^31 and becomes INT_MIN, 4294967295 becomes -1, and 4294967296 is 2^32,
        // whose low 32 bits are 0.
        QTest::newRow("wraps to negative") << "2147483648" << INT_MIN;
        QTest::newRow("all ones") << "4294967295" << -1;
        QTest::newRow("wraps past 32 bits") << "4294967296" << 0;
    }

    void parsesIntegersAsProfileFunctionsDo() {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QCOMPARE(ProfileFile::parseProfileInt(text), expected);
    }

    // Lookups: names case-insensitive and trimmed, the right section only, first match wins,
    // comments and keys outside any section ignored.
    void findsKeysLikeProfileFunctions_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected"); // "<default>" when the default comes back

        // Each Timeout line has its own number, so the result tells which line was taken. For
        // section Olvix it must be 4: 1 stands before any section, 2 is in a comment, 3 belongs to
        // another section and 5 comes after the first match.
        const QByteArray file = "Timeout=1\n"
                                "; Timeout=2\n"
                                "[Other]\n"
                                "Timeout=3\n"
                                "[ olvix ]\n"
                                "  show INFOMATION timeout =  500  \n"
                                "Empty=\n"
                                "Timeout=4\n"
                                "timeout=5\n"
                                "NoEquals\n"
                                "[Olvix]\n"
                                "Late=6\n";
        QTest::newRow("case and blanks") << file << "Olvix"
                                         << "Show infomation timeout"
                                         << "500";
        QTest::newRow("first of repeated key") << file << "OLVIX"
                                               << "Timeout"
                                               << "4";
        QTest::newRow("other section") << file << "other"
                                       << "timeout"
                                       << "3";
        // Late stands in the second block named Olvix, so the search must go on after the first
        // block ends. The two headers also differ in case and blanks.
        QTest::newRow("second block of a section") << file << "Olvix"
                                                   << "Late"
                                                   << "6";
        // A key that is present with nothing after the equals sign gives an empty text; the
        // default is for a key that is not found.
        QTest::newRow("empty value") << file << "Olvix"
                                     << "Empty"
                                     << "";
        QTest::newRow("missing key") << file << "Olvix"
                                     << "Missing"
                                     << "<default>";
        QTest::newRow("line without equals") << file << "Olvix"
                                             << "NoEquals"
                                             << "<default>";
        QTest::newRow("missing section") << file << "Nope"
                                         << "Timeout"
                                         << "<default>";
        // The mark may not become part of the first line, or the section header would not be
        // recognised. The carriage return may not end up in the value either.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[Olvix]\r\nKey=v\r\n") << "Olvix"
                                         << "key"
                                         << "v";
        QTest::newRow("Chinese text") << QByteArray("[Olvix]\nProduct Info=XXX温度记录软件\n") << "Olvix"
                                      << "Product Info" << QString::fromUtf8("XXX温度记录软件");
        // Only the plain space at the end is trimmed. QString::trimmed would also remove U+3000,
        // which Unicode counts as white space, so it cannot be used on values here.
        QTest::newRow("ideographic space kept") << QByteArray("[Olvix]\nK=\xE3\x80\x80text\xE3\x80\x80 \n") << "Olvix"
                                                << "K" << QString::fromUtf8("\u3000text\u3000");
        // Blanks around the value go first, then one pair of double quotes that encloses what is
        // left. That order lets Blanks give x, while the blanks inside the quotes of Q survive.
        const QByteArray quoted = "[Olvix]\n"
                                  "Q=\"  spaced text  \"\n"
                                  "Blanks=  \"x\"  \n"
                                  "Twice=\"\"x\"\"\n"
                                  "Inner=a \"b\" c\n"
                                  "Open=\"x\n"
                                  "One=\"\n"
                                  "Empty=\"\"\n"
                                  "Single='x'\n";
        QTest::newRow("quotes removed, blanks inside kept") << quoted << "Olvix"
                                                            << "Q"
                                                            << "  spaced text  ";
        QTest::newRow("quotes inside blanks") << quoted << "Olvix"
                                              << "Blanks"
                                              << "x";
        // Of the two quotes on each side only the outer one goes, so the value can still hold
        // quotes of its own.
        QTest::newRow("only one pair removed") << quoted << "Olvix"
                                               << "Twice"
                                               << "\"x\"";
        QTest::newRow("quotes inside kept") << quoted << "Olvix"
                                            << "Inner"
                                            << "a \"b\" c";
        QTest::newRow("unmatched quote kept") << quoted << "Olvix"
                                              << "Open"
                                              << "\"x";
        // This one character is both the first and the last of the value. The length has to be
        // checked, or it would pass for a pair.
        QTest::newRow("a lone quote kept") << quoted << "Olvix"
                                           << "One"
                                           << "\"";
        QTest::newRow("empty quotes") << quoted << "Olvix"
                                      << "Empty"
                                      << "";
        QTest::newRow("single quotes kept") << quoted << "Olvix"
                                            << "Single"
                                            << "'x'";
    }

    void findsKeysLikeProfileFunctions() {
        QFETCH(QByteArray, content);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const ProfileFile file(makeFile(content));
        // The default is a text that no row holds as a value, so a key that was not found differs
        // from one that is empty.
        const QString result = file.readString(section, key, QStringLiteral("<default>"));
        QCOMPARE(result, expected);
    }

    void readsIntegersWithDefaults() {
        const ProfileFile file(makeFile("[Olvix]\nA=500\nB=\nC=abc\nD=-1\nE=\"750\"\nF=\"\"\n"));
        QCOMPARE(file.readInt("Olvix", "A", 2000), 500);
        QCOMPARE(file.readInt("Olvix", "B", 2000), 2000); // empty value: default
        QCOMPARE(file.readInt("Olvix", "C", 2000), 0);    // no digits: 0, not the default
        QCOMPARE(file.readInt("Olvix", "D", 2000), -1);
        QCOMPARE(file.readInt("Olvix", "E", 2000), 750);  // quoted number
        QCOMPARE(file.readInt("Olvix", "F", 2000), 2000); // empty quotes: empty value
        QCOMPARE(file.readInt("Olvix", "Missing", 2000), 2000);
        // Null content means there is no file at this path. Reading then gives the defaults, for
        // numbers and for texts.
        const ProfileFile missing(makeFile(QByteArray()));
        QCOMPARE(missing.readInt("Olvix", "A", 2000), 2000);
        QCOMPARE(missing.readString("Olvix", "A", "dflt"), QStringLiteral("dflt"));
    }

    void cutsTextsAt259Characters_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        const QString ascii300(300, QLatin1Char('a'));
        QTest::newRow("exactly 259") << ascii300.left(259) << ascii300.left(259);
        QTest::newRow("260 cut") << ascii300.left(260) << ascii300.left(259);
        QTest::newRow("300 cut") << ascii300 << ascii300.left(259);
        const QString chinese = QString(300, QChar(0x6E29));
        // The limit counts UTF-16 code units, not bytes: the 300 characters take 900 bytes in
        // UTF-8, and 259 of them still come back.
        QTest::newRow("Chinese cut by code units") << chinese << chinese.left(259);
        // A pair straddling the cut: its high half would be the 259th unit, so the pair goes.
        const QString emoji = QString::fromUtf8("\U0001F321");
        const QString straddling = QString(258, QLatin1Char('b')) + emoji + QStringLiteral("cc");
        QTest::newRow("surrogate pair not split") << straddling << QString(258, QLatin1Char('b'));
        // 257 letters and the two units of the pair make exactly 259, so the pair stays whole and
        // only "cc" is cut off.
        const QString fitting = QString(257, QLatin1Char('b')) + emoji + QStringLiteral("cc");
        QTest::newRow("pair that fits kept") << fitting << fitting.left(259);
    }

    void cutsTextsAt259Characters() {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        const ProfileFile file(makeFile("[Olvix]\nText=" + value.toUtf8() + "\n"));
        QCOMPARE(file.readString("Olvix", "Text", QString()), expected);
        // The default goes through the same buffer.
        QCOMPARE(file.readString("Olvix", "Missing", value), expected);
    }

    void writeCreatesFileAndSection() {
        const QString path = makeFile(QByteArray());
        // No file exists yet. The first write must create both the file and the section header,
        // and the second must find that section again instead of adding another.
        ProfileFile file(path);
        QVERIFY(file.writeInt("Olvix", "Check WP Enable", 0));
        QVERIFY(file.writeString("Olvix", "Product Info", QString::fromUtf8("XXX温度记录软件")));
        QCOMPARE(contents(path), QByteArray("[Olvix]\nCheck WP Enable=0\nProduct Info=XXX温度记录软件\n"));
        QCOMPARE(file.readString("olvix", "product info", QString()), QString::fromUtf8("XXX温度记录软件"));
    }

    // Other sections, keys, comments, blank lines and odd bytes stay exactly as they were; a known
    // key changes in place, a new key goes to the end of its section, before the blank line.
    void writeKeepsTheRestOfTheFile() {
        const QByteArray before = "; settings\n"
                                  "[Olvix]\n"
                                  "show infomation timeout=2000\n"
                                  "Product Info=\xFF odd bytes\n"
                                  "\n"
                                  "[Other]\n"
                                  "Key = spaced value \n";
        const QString path = makeFile(before);
        ProfileFile file(path);
        // The section is found despite its different case and its header keeps its spelling, while
        // the key's line is written anew with the spelling of the caller.
        QVERIFY(file.writeInt("OLVIX", "Show infomation timeout", -500));
        QVERIFY(file.writeString("Olvix", "Company Info", "company"));
        // A section that does not exist yet is added at the end of the file with its key, without
        // a blank line before it.
        QVERIFY(file.writeString("Third", "A", "1"));
        const QByteArray after = "; settings\n"
                                 "[Olvix]\n"
                                 "Show infomation timeout=-500\n"
                                 "Product Info=\xFF odd bytes\n"
                                 "Company Info=company\n"
                                 "\n"
                                 "[Other]\n"
                                 "Key = spaced value \n"
                                 "[Third]\n"
                                 "A=1\n";
        QCOMPARE(contents(path), after);
        QCOMPARE(file.readInt("Olvix", "Show infomation timeout", 2000), -500);
    }

    void writeKeepsCrLfAndByteOrderMark() {
        // The new line for B must end in CR LF as the existing lines do, and the mark must stay at
        // the front, once.
        const QString path = makeFile("\xEF\xBB\xBF[Olvix]\r\nA=1\r\n");
        ProfileFile file(path);
        QVERIFY(file.writeString("Olvix", "A", "2"));
        QVERIFY(file.writeString("Olvix", "B", "3"));
        QCOMPARE(contents(path), QByteArray("\xEF\xBB\xBF[Olvix]\r\nA=2\r\nB=3\r\n"));
    }

    // A file in GBK (as the other desktop platform writes it) reads as GBK; a changed key is written in
    // GBK, every other line keeps its bytes and its own line break, and a write of the value a key
    // already holds leaves the file untouched.
    void gbkFileAndLineEndingsKept() {
        // The line breaks are mixed on purpose: CR LF, then a lone LF after the product line, and
        // none after the last line. A writer that split the file and joined it with one kind of
        // break would change lines it was not asked to touch.
        const QByteArray before =
            "[Olvix]\r\n"
            "Product Info=XXX\xCE\xC2\xB6\xC8\xBC\xC7\xC2\xBC\xC8\xED\xBC\xFE\n" // XXX温度记录软件
            "Check WP Enable = 1\r\n"
            "Show infomation timeout=2000";
        const QString path = makeFile(before);
        ProfileFile file(path);
        QCOMPARE(file.readString("Olvix", "Product Info", QString()), QString::fromUtf8("XXX温度记录软件"));

        {
            // Moving the file's time back by a day makes a rewrite visible however coarse the file
            // system's clock is. The inner scope closes the file before its time is read.
            QFile touched(path);
            QVERIFY(touched.open(QIODevice::ReadWrite));
            QVERIFY(touched.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
        }
        const QDateTime modified = QFileInfo(path).lastModified();
        QVERIFY(file.writeString("Olvix", "Product Info", QString::fromUtf8("XXX温度记录软件")));
        // The file says "Check WP Enable = 1" with blanks around the equals sign. The values are
        // compared, not the lines, so the line keeps its blanks; it becomes "Check WP Enable=0"
        // when the value really changes further down.
        QVERIFY(file.writeInt("Olvix", "Check WP Enable", 1));
        QCOMPARE(QFileInfo(path).lastModified(), modified);
        QCOMPARE(contents(path), before);

        // The last line has no break of its own, so it must get one before the new line follows.
        // Both get CR LF, while the product line keeps its lone LF.
        QVERIFY(file.writeString("Olvix", "Company Info", QString::fromUtf8("版本")));
        QVERIFY(file.writeInt("Olvix", "Check WP Enable", 0));
        QCOMPARE(contents(path), QByteArray("[Olvix]\r\n"
                                            "Product Info=XXX\xCE\xC2\xB6\xC8\xBC\xC7\xC2\xBC\xC8\xED\xBC\xFE\n"
                                            "Check WP Enable=0\r\n"
                                            "Show infomation timeout=2000\r\n"
                                            "Company Info=\xB0\xE6\xB1\xBE\r\n"));
        // A text GBK cannot hold is refused and the file stays.
        const QByteArray kept = contents(path);
        // GBK has no code for this character. Writing a substitute would lose the text without
        // notice, so the call fails and gives a reason.
        QVERIFY(!file.writeString("Olvix", "Company Info", QString::fromUtf8("\U0001F600")));
        QVERIFY(!file.lastError().isEmpty());
        QCOMPARE(contents(path), kept);
    }

    // A last line that ends in a lone CR (no LF) gets a real line break before a new key, and still reads as
    // it did (found by fuzzing: the new key was joined to it by a bare CR and could not be read back; in a
    // CR LF file the line then ended in CR CR LF and its value became a CR).
    void lastLineEndingInCr_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QByteArray>("after");
        // The lone CR is completed to CR LF by adding just an LF. The new line itself ends in LF,
        // because the CR alone does not make this a CR LF file.
        QTest::newRow("new key, LF file") << QByteArray("[Olvix]\r") << "Olvix" << QByteArray("[Olvix]\r\nA=1\n");
        QTest::newRow("new section, CR LF file")
            << QByteArray("[olvix]\r\nb=\r") << "Other" << QByteArray("[olvix]\r\nb=\r\n[Other]\r\nA=1\r\n");
    }

    void lastLineEndingInCr() {
        QFETCH(QByteArray, before);
        QFETCH(QString, section);
        QFETCH(QByteArray, after);
        const QString path = makeFile(before);
        ProfileFile file(path);
        QVERIFY(file.writeString(section, "A", "1"));
        QCOMPARE(contents(path), after);
        QCOMPARE(file.readString(section, "A", "?"), QStringLiteral("1"));
        // The value of b must read the same from the changed file as from the original bytes,
        // which stringIn reads directly. In the first row there is no b, so both sides give the
        // default.
        QCOMPARE(file.readString("Olvix", "b", "?"), ProfileFile::stringIn(before, "Olvix", "b", "?"));
        // Half a pair has no valid form in UTF-8, so such a value must be refused rather than
        // written changed.
        QVERIFY(!file.writeString("Olvix", "B", QString(QChar(0xD800)))); // half a surrogate pair
    }

    // The encoding is told from the whole file, so a write that would change it is refused: every other
    // value would read as something else (found by fuzzing: a file of stray bytes, read as UTF-8,
    // became valid GBK once the line holding the bytes GBK cannot read was replaced).
    void writeNeverChangesTheFilesEncoding_data() {
        QTest::addColumn<QByteArray>("before");
        // The bytes A8 19 are the one place that is not valid GBK, while BF 5B would pass as a GBK
        // character. Replacing the product line would remove that obstacle, and Name would then
        // read differently.
        QTest::newRow("stray bytes read as UTF-8 would become GBK")
            << QByteArray("[Olvix]\nName=W\xBF[x]\nProduct Info=XX\xA8\x19\n");
        // C3 A9 is valid both as UTF-8 and as GBK, while CE C2 is valid only as GBK. With the
        // second value replaced by "ok", the file would be valid UTF-8, and Name would turn into
        // another character.
        QTest::newRow("GBK would become UTF-8") << QByteArray("[Olvix]\nName=\xC3\xA9\nProduct Info=\xCE\xC2\n");
    }

    void writeNeverChangesTheFilesEncoding() {
        QFETCH(QByteArray, before);
        const QString path = makeFile(before);
        ProfileFile file(path);
        // Name is read before the write to another key, because a change of encoding would show in
        // the values that were not written.
        const QString name = file.readString("Olvix", "Name", "?");
        QVERIFY(!file.writeString("Olvix", "Product Info", "ok"));
        // The reason is checked too, so that a refusal for some other cause, such as a file that
        // cannot be written, does not pass.
        QVERIFY2(file.lastError().contains(QStringLiteral("encoding")), qPrintable(file.lastError()));
        QCOMPARE(contents(path), before);
        QCOMPARE(file.readString("Olvix", "Name", "?"), name);
    }

    // A line break in a name or value would add lines (a new key or section) to the file.
    void refusesWritesThatBreakLines_data() {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("value with line feed") << "Olvix"
                                              << "A"
                                              << "x\n[Evil]\nB=1";
        QTest::newRow("value with carriage return") << "Olvix"
                                                    << "A"
                                                    << "x\rB=1";
        // The line would be A=B=1, which no longer shows where the key ends.
        QTest::newRow("key with equals") << "Olvix"
                                         << "A=B"
                                         << "1";
        // Written out, the line would begin like a section header, and with ";A" like a comment,
        // so the key could not be found again.
        QTest::newRow("key like a section") << "Olvix"
                                            << "[A]"
                                            << "1";
        QTest::newRow("key like a comment") << "Olvix"
                                            << ";A"
                                            << "1";
        // Names are trimmed, so a single blank is an empty name.
        QTest::newRow("empty key") << "Olvix"
                                   << " "
                                   << "1";
        // The bracket would end the section's name early in its header, so later lookups would not
        // find the section.
        QTest::newRow("section with bracket") << "Ol]vix"
                                              << "A"
                                              << "1";
        QTest::newRow("empty section") << ""
                                       << "A"
                                       << "1";
    }

    void refusesWritesThatBreakLines() {
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const QByteArray before = "[Olvix]\nA=0\n";
        const QString path = makeFile(before);
        ProfileFile file(path);
        QVERIFY(!file.writeString(section, key, value));
        // A refusal must come before the file is touched; the old A=0 has to survive even where
        // the key itself was valid.
        QCOMPARE(contents(path), before);
    }

    void writeFailureIsReported() {
        // The parent folder does not exist, and a write is not expected to create it. The message
        // must begin with the file's path, so that the user learns which file failed.
        ProfileFile file(m_dir.filePath("no-such-folder/config.ini"));
        QVERIFY(!file.writeInt("Olvix", "A", 1));
        QVERIFY(file.lastError().startsWith(file.path()));
        QVERIFY(!QFile::exists(file.path()));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestProfileFile)
#include "TestProfileFile.moc"
