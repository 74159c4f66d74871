/*
 * Holds the program's settings and moves them between memory and an ini file through ProfileFile.
 * Loading reads each entry with its default as the fallback, so an incomplete file still leaves
 * every setting with a value. Saving turns the integers into decimal text and passes all entries
 * to a single write.
 */
#include "config/AppSettings.h"

#include "platform/Paths.h"
#include "platform/ProfileFile.h"

const QString AppSettings::kSection = QStringLiteral("Olvix");
const QString AppSettings::kCheckWpEnableKey = QStringLiteral("Check WP Enable");
const QString AppSettings::kProductInfoKey = QStringLiteral("Product Info");
const QString AppSettings::kCompanyInfoKey = QStringLiteral("Company Info");
// Existing files hold the key in this spelling. With a corrected one, loadSettings would miss
// their entry and return to the default of 2000 ms.
const QString AppSettings::kShowTimeoutKey = QStringLiteral("Show infomation timeout");

const QString AppSettings::kDefaultProductInfo = QStringLiteral("XXX温度记录软件");
// "XXX有限公司" stands where the customer's company name goes.
const QString AppSettings::kDefaultCompanyInfo = QStringLiteral("版权所有：XXX有限公司    版本：1.0.0.0");

QString AppSettings::defaultPath() {
    return programDir() + QStringLiteral("/config.ini");
}

void AppSettings::loadSettings(const QString& path) {
    const ProfileFile file(path);
    checkWpEnable = file.readInt(kSection, kCheckWpEnableKey, kDefaultCheckWpEnable);
    productInfo = file.readString(kSection, kProductInfoKey, kDefaultProductInfo);
    companyInfo = file.readString(kSection, kCompanyInfoKey, kDefaultCompanyInfo);
    showInformationTimeout = file.readInt(kSection, kShowTimeoutKey, kDefaultShowTimeout);
}

bool AppSettings::saveSettings(const QString& path, QString* error) const {
    ProfileFile file(path);
    // All four keys go into the file in one replacement: a kill never leaves some of them written.
    const bool ok = file.writeStrings(kSection, {{kCheckWpEnableKey, QString::number(checkWpEnable)},
                                                 {kShowTimeoutKey, QString::number(showInformationTimeout)},
                                                 {kProductInfoKey, productInfo},
                                                 {kCompanyInfoKey, companyInfo}});
    // Callers may pass a null error pointer. On success the string is left untouched, so the
    // return value is what tells the outcome.
    if (!ok && error != nullptr)
        *error = file.lastError();
    return ok;
}
