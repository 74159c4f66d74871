/*
 * Checks the list of changes that settingsChanges() makes from two logger images. Most tests build
 * an image with makeTestImage(), alter a copy with encodeField(), encodeTextField() or
 * addProduct(), and pass both; describe() then turns the JSON result into lines of text that can
 * be compared or searched. The old image goes in as a pointer, which is null when the earlier
 * settings are not known. The resistance table passed along decides whether a limit is told in
 * degrees or as a code.
 */
#include "TestSupport.h"
#include "logdata/ProductList.h"
#include "config/SettingsChanges.h"
#include "logdata/LogFileFixture.h"

#include <QJsonObject>
#include <QtTest>

#include <functional>

namespace {

using Change = std::function<void(LoggerImage&)>;

// Appends one product to the image's list. EncodeProductList() is given no image, so the product
// reaches it only through copyToProductBlock(), which has to come last.
void addProduct(LoggerImage& image, const QString& name) {
    ProductList list;
    list.DecodeProductList(image);
    ProductInfo product;
    product.productId = list.nextProductId();
    product.unit = QStringLiteral("kg");
    product.quantity = 12;
    product.productName = name;
    // The length counts bytes, two for each UTF-16 unit: "Vaccine" has 7 units and gives 14. The
    // cast keeps 8 bits, so a name of 128 units would wrap to 0.
    product.productNameLength = static_cast<std::uint8_t>(name.size() * 2); // UTF-16
    list.entries().push_back(product);
    list.EncodeProductList();
    list.copyToProductBlock(image);
}

// "field: old -> new" for each change, in order.
QStringList describe(const QJsonArray& changes) {
    QStringList out;
    for (const QJsonValue& value : changes) {
        const QJsonObject change = value.toObject();
        // A JSON null becomes the word null, while a missing key or a number becomes empty text,
        // so neither of those can pass for a null in the expected lines.
        const auto text = [](const QJsonValue& v) { return v.isNull() ? QStringLiteral("null") : v.toString(); };
        // All three texts go into one arg() call, which fills the places in a single pass, so a
        // percent sign and digit inside a value are not taken for a place.
        out << QStringLiteral("%1: %2 -> %3")
                   .arg(change.value(QStringLiteral("field")).toString(), text(change.value(QStringLiteral("old"))),
                        text(change.value(QStringLiteral("new"))));
    }
    return out;
}

} // namespace

class TestSettingsChanges : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::setTimeZone("UTC"); }

    void changedFieldsOnly_data() {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("nothing") << Change([](LoggerImage&) {}) << QStringList();
        QTest::newRow("start delay and a text")
            << Change([](LoggerImage& image) {
                   encodeField(image, Field::startDelaySeconds, 600);
                   encodeTextField(image, Field::receivingCompany, QStringLiteral("Cold Store Nord"));
               })
            << QStringList{QStringLiteral("Start Delay: 0 s -> 600 s"),
                           QStringLiteral("Receiving Company: Receiver -> Cold Store Nord")};
        // 1767225600 seconds after the start of 1970 in UTC is midnight on 1 January 2026. The old
        // time is the one makeTestImage() gives a log that sets none.
        QTest::newRow("programming time")
            << Change([](LoggerImage& image) { encodeField(image, Field::programmingTime, 1767225600); })
            << QStringList{QStringLiteral("Programming Time: 2018-07-03T14:05:09Z -> 2026-01-01T00:00:00Z")};
    }

    void changedFieldsOnly() {
        QFETCH(Change, change);
        QFETCH(QStringList, expected);
        TestLog log;
        log.deliveryCompany = QStringLiteral("Sender");
        log.receivingCompany = QStringLiteral("Receiver");
        const LoggerImage before = makeTestImage(log);
        LoggerImage after = before;
        change(after);
        QCOMPARE(describe(settingsChanges(&before, after, ResistanceTable())), expected);
    }

    // A product added lists each of its fields with no old value; removed, each old value with no new one.
    void productAddedAndRemoved() {
        const LoggerImage before = makeTestImage(TestLog());
        LoggerImage after = before;
        addProduct(after, QStringLiteral("Vaccine"));
        const QStringList added = describe(settingsChanges(&before, after, ResistanceTable()));
        QCOMPARE(added.size(), 8);
        QVERIFY2(added.contains(QStringLiteral("Product 1 Product Name: null -> Vaccine")), qPrintable(added.join('\n')));
        QVERIFY2(added.contains(QStringLiteral("Product 1 Unit: null -> kg")), qPrintable(added.join('\n')));
        // The images trade places, so the product is now in the old one only.
        const QStringList removed = describe(settingsChanges(&after, before, ResistanceTable()));
        QCOMPARE(removed.size(), 8);
        QVERIFY2(removed.contains(QStringLiteral("Product 1 Quantity: 12 -> null")), qPrintable(removed.join('\n')));
    }

    // Without the logger's earlier settings every written field is listed, none with an old value.
    void withoutBeforeEveryFieldIsNew() {
        TestLog log;
        log.transportNumber = QStringLiteral("T-77");
        const QJsonArray changes = settingsChanges(nullptr, makeTestImage(log), ResistanceTable());
        QCOMPARE(changes.size(), 12);
        // isNull() is false for a missing key, so an entry has to carry an explicit null as its
        // old value to pass.
        for (const QJsonValue& value : changes)
            QVERIFY(value.toObject().value(QStringLiteral("old")).isNull());
        QVERIFY(describe(changes).contains(QStringLiteral("Transport Number: null -> T-77")));
    }

    // Limits are told in degrees only through a calibrated table that can be trusted.
    void limitsInDegreesOrAsCodes() {
        const auto tables = TestSupport::shippedTables();
        ResistanceTable calibrated;
        calibrateTable(40000, 41000, *tables, calibrated);
        QVERIFY(calibrated.usable);
        TestLog log;
        const LoggerImage before = makeTestImage(log);
        LoggerImage after = before;
        // The limit is encoded with the same table that settingsChanges() gets below, so 8 degrees
        // must come back as 8.
        encodeField(after, Field::upperLimitCode, degreesToLimitCode(8, calibrated));
        const QStringList inDegrees = describe(settingsChanges(&before, after, calibrated));
        QCOMPARE(inDegrees.size(), 1);
        QVERIFY2(inDegrees.first().startsWith(QStringLiteral("Upper Limit: ")) &&
                     inDegrees.first().endsWith(QStringLiteral(u"-> 8\u2103")),
                 qPrintable(inDegrees.first()));
        // Only the flag is cleared and the table's values stay, so the switch from degrees to
        // codes comes from usable alone.
        calibrated.usable = false;
        const QStringList asCodes = describe(settingsChanges(&before, after, calibrated));
        QCOMPARE(asCodes.size(), 1);
        QCOMPARE(asCodes.first(), QStringLiteral("Upper Limit: code %1 -> code %2")
                                      .arg(decodeField(before, Field::upperLimitCode))
                                      .arg(decodeField(after, Field::upperLimitCode)));
    }
};

QTEST_GUILESS_MAIN(TestSettingsChanges)
#include "TestSettingsChanges.moc"
