#pragma once

#include "config/ParameterState.h"
#include "gui/widgets/PageBackground.h"
#include "logdata/ResistanceTable.h"

#include <QHash>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class CNumEdit;
class CUpDownCtrl;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

// The parameter page (860 x 700). It is the program's working copy of the current logger's settings
// (state()), which the chart, table, reports and file naming read. Constructing it loads the three
// reference tables from reftable/ beside the program.
//
// The page shows the settings of the logger read last, keeps the shipment information (transport
// texts and up to ten products) and writes everything back: "Write" stores the page into the current
// image's settings area and posts UM_WRITE_PARAMETERS to the main window, whose answer
// UM_WRITE_RESULT ends in "Write Success" or "Write FAILED". "Load" takes the shipment information of
// a saved download. Every control carries its resource number as its objectName ("1064", ...).
class CDlgParameters : public QWidget {
    Q_OBJECT

public:
    // What the page reaches of the main window.
    struct Host {
        QObject* mainWindow = nullptr;               // receives UM_WRITE_PARAMETERS
        LoggerImage* image = nullptr;                // the current download, whose settings area Write fills
        const ResistanceTable* calibrated = nullptr; // the table the limits are converted with
        // The template load of a .bin file, given the chosen path without its last four characters.
        // True when the file was read and the page has taken its shipment information.
        std::function<bool(const QString&)> loadTemplateFile;
    };

    // The reference tables are read from reftable/ in `programDirectory`, by default the program's folder.
    explicit CDlgParameters(int checkWpEnable, QWidget* parent = nullptr, const QString& programDirectory = QString());
    ~CDlgParameters() override;

    void setHost(const Host& host) { m_host = host; }

    ParameterState& state() { return m_state; }
    const ParameterState& state() const { return m_state; }
    const ReferenceTables& referenceTables() const { return *m_tables; }
    // What is wrong with the reference table files, one line per file; empty when all three are sound.
    const QString& referenceTableError() const { return m_tableError; }

    // Fills the page from the image; the lock rule first, with the main window's connection state.
    void ShowParameters(const LoggerImage& image, const ResistanceTable& calibrated, bool deviceConnected);
    void ShowLimits(const LoggerImage& image, const ResistanceTable& calibrated);
    void ClearPageFields();
    void ApplyWriteProtection(bool deviceConnected, std::uint8_t writeProtectFlag);
    // The shipment information of a template: delivery date and the four transport texts.
    void ShowTransportInfo(const LoggerImage& image);
    // Replaces the product list by the image's product block and shows it.
    void DecodeProductList(const LoggerImage& image);

    // The page's data exchange: controls into the state (true) or the state into the controls (false).
    void UpdateData(bool saveAndValidate);

    // The buttons.
    void OnWrite();
    void OnLoad();
    void AddProduct();
    void DeleteProduct();
    void UpdateProduct();

    void RefreshProductList();
    void FillProductFields(std::uint8_t productId);
    // The id of the first checked row of the list, 0 when none is checked.
    std::uint8_t firstCheckedProductId() const;

    // The chosen file's path with its last four characters replaced by ".bin", as Load reads it.
    static QString templatePathFor(const QString& chosenPath);

    // The control with this resource number, or null.
    QWidget* control(int id) const { return m_controls.value(id); }
    // The resource numbers of the controls that the lock rule disables and enables.
    static const QList<int>& lockableControls();

signals:
    // A limit was moved with its up-down control; the views show the new value at their next refresh.
    void limitsChanged();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void OnInitDialog();
    void createControls();
    void nameControls();
    void setUpProductList();
    void applyLock();
    void onLimitChanged(bool upper);
    void onProductItemChanged(QTableWidgetItem* item);
    void onProductItemDoubleClicked(QTableWidgetItem* item);
    void limitText(QLineEdit* edit, int limit);

    int m_checkWpEnable;
    Host m_host;
    ParameterState m_state;
    std::unique_ptr<ReferenceTables> m_tables;
    QString m_tableError;
    PageBackground m_background{172};

    QHash<int, QWidget*> m_controls;
    QLineEdit* m_serial = nullptr;
    QComboBox* m_startDelay = nullptr;
    QComboBox* m_alarmDelay = nullptr;
    QComboBox* m_logInterval = nullptr;
    QLineEdit* m_upperLimit = nullptr;
    QLineEdit* m_lowerLimit = nullptr;
    CUpDownCtrl* m_upperUpDown = nullptr;
    CUpDownCtrl* m_lowerUpDown = nullptr;
    QLineEdit* m_shutdownMode = nullptr;
    QLineEdit* m_logCycle = nullptr;
    QLineEdit* m_number = nullptr;
    QLineEdit* m_productName = nullptr;
    QLineEdit* m_specificationModel = nullptr;
    QLineEdit* m_batchNumber = nullptr;
    QLineEdit* m_shipmentNumber = nullptr;
    CNumEdit* m_quantity = nullptr;
    QLineEdit* m_unit = nullptr;
    QDateTimeEdit* m_validity = nullptr;
    QTableWidget* m_productList = nullptr;
    QLineEdit* m_deliveryCompany = nullptr;
    QLineEdit* m_receivingCompany = nullptr;
    QLineEdit* m_transportCompany = nullptr;
    QLineEdit* m_transportNumber = nullptr;
    QDateTimeEdit* m_deliveryDate = nullptr;
    bool m_fillingList = false;
};
