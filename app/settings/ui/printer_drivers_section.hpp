#pragma once

// The printer drivers: six receipt-printer driver installers, each opened in
// the browser from the configured download address.

#include "app/settings/ui/settings_page.hpp"

#include <QCoro/QCoroTask>

namespace settings_ui {

struct PrinterDriver {
    QString name;
    QString description;
    QString fileName; ///< percent-encoded, as in the address
};
const QList<PrinterDriver>& printerDrivers();
/// `driverDownloadBaseUrl` (VELTMARK_DRIVER_DOWNLOAD_URL or [drivers] download_base_url); empty when unset.
QString driverDownloadBaseUrl();
/// The base, "/Drivers/" and the file name; empty without a base.
QString driverDownloadUrl(const PrinterDriver& driver);

class PrinterDriversSection : public SectionContent {
    Q_OBJECT
public:
    explicit PrinterDriversSection(PageContext context, QWidget* parent = nullptr);
    QCoro::Task<void> download(PrinterDriver driver);

signals:
    void downloadFinished();
};

} // namespace settings_ui
