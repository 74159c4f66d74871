#pragma once

#include <QString>

// The program's settings, kept in section "Olvix" of "config.ini" beside the executable. They are
// read once at start-up and written back at exit; nothing edits them in between.
class AppSettings {
public:
    static const QString kSection;          // "Olvix"
    static const QString kCheckWpEnableKey; // "Check WP Enable"
    static const QString kProductInfoKey;   // "Product Info"
    static const QString kCompanyInfoKey;   // "Company Info"
    static const QString kShowTimeoutKey;   // "Show infomation timeout" (spelled so in the file)

    static const QString kDefaultProductInfo; // "XXX温度记录软件"
    static const QString kDefaultCompanyInfo; // one line with the version and a company placeholder
    static constexpr int kDefaultCheckWpEnable = 0;
    static constexpr int kDefaultShowTimeout = 2000;

    // Nonzero: the parameter page applies the write-protect lock; 1: it also starts locked.
    int checkWpEnable = kDefaultCheckWpEnable;
    // First and second line of the system information page's text box (at most 259 characters each).
    QString productInfo = kDefaultProductInfo;
    QString companyInfo = kDefaultCompanyInfo;
    // How long the self-closing download notices stay, in milliseconds.
    int showInformationTimeout = kDefaultShowTimeout;

    // "config.ini" in the program folder.
    static QString defaultPath();

    // Reads the four keys; a missing file or key gives that setting its default.
    void loadSettings(const QString& path);

    // Writes the four keys (integers as "%d", texts as they are), creating the file and the section
    // when needed and keeping everything else in the file; a key that already holds its value is not
    // rewritten. False when the file could not be written, with the reason in `error`.
    bool saveSettings(const QString& path, QString* error = nullptr) const;
};
