/*
 * Builds a list of driver tiles and opens the chosen driver's download address in the desktop
 * browser. A tile's button calls the section's download(), which joins the configured base address
 * with the driver's file name and reports the outcome in a toast. The address is worked out at
 * each click, while the note about a missing setup is decided once, when the section is built.
 */
#include "app/settings/ui/printer_drivers_section.hpp"

#include "app/core/auth/ui/services/desktop_browser.hpp"
#include "app/core/platform/app_settings.hpp"
#include "app/settings/ui/settings_widgets.hpp"
#include "app/shared/theme/theme_roles.hpp"
#include "app/shared/theme/app_fonts.hpp"
#include "app/shared/theme/app_theme.hpp"
#include "app/shared/widgets/top_toast.hpp"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>

namespace settings_ui {

namespace {

/// One driver: icon, texts and "Download", the button under the texts below 560 px.
class DriverTile : public QWidget {
public:
    DriverTile(const PrinterDriver& driver, PrinterDriversSection* section) {
        setObjectName(QStringLiteral("driverTile"));
        // A plain QWidget subclass does not paint a style sheet background without this attribute.
        setAttribute(Qt::WA_StyledBackground);
        setBorderRole(this, ColorRole::border);
        // The object name limits the rule to the tile itself; a bare declaration would also reach
        // the labels and the button inside it.
        setStyleSheet(QStringLiteral("#driverTile { border-radius: 8px; }"));
        auto* outer = new QBoxLayout(QBoxLayout::LeftToRight, this);
        outer->setContentsMargins(12, 12, 12, 12);
        auto* top = new QHBoxLayout;
        auto* icon = new QLabel;
        icon->setFixedSize(40, 40);
        icon->setAlignment(Qt::AlignCenter);
        AppFonts::showGlyph(icon, 0xe8ad, 20, ColorRole::accent);
        setFillRole(icon, ColorRole::accentWash10);
        icon->setStyleSheet(QStringLiteral("border-radius: 8px;"));
        top->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        QLabel* name = plainText(driver.name, 14, QFont::Bold);
        name->setWordWrap(false);
        texts->addWidget(name);
        texts->addWidget(plainText(driver.description, 12));
        texts->addWidget(plainText(QStringLiteral("Windows - EXE"), 11, QFont::Normal, true));
        top->addLayout(texts, 1);
        outer->addLayout(top, 1);
        m_button = outlinedButton(QStringLiteral("Download"), 0xf090);
        m_button->setObjectName(QStringLiteral("download"));
        m_button->setFixedHeight(34);
        // The lambda copies the driver, so the click does not depend on the constructor's
        // reference. With the section as context, the connection ends when the section is
        // destroyed.
        QObject::connect(m_button, &QPushButton::clicked, section, [section, driver] { section->download(driver); });
        outer->addWidget(m_button, 0, Qt::AlignRight | Qt::AlignVCenter);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        // The width comes from the event: 559 stacks the button under the texts, while 560 keeps
        // it beside them.
        const bool narrow = event->size().width() < 560;
        // The cast holds because the constructor installs a QBoxLayout; replacing that layout with
        // another kind means changing this line too.
        auto* outer = static_cast<QBoxLayout*>(layout());
        outer->setDirection(narrow ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
        outer->setSpacing(narrow ? 12 : 16);
        m_button->setFixedWidth(narrow ? 116 : 108);
    }

private:
    QPushButton* m_button;
};

} // namespace

const QList<PrinterDriver>& printerDrivers() {
    // Built once on first use, so the returned reference stays valid until the program ends.
    static const QList<PrinterDriver> drivers = {
        {"Xprinter", "Printer driver for Xprinter thermal receipt printers.", "Xprinter%20Driver.exe"},
        {"Gprinter", "Printer driver for Gprinter thermal receipt printers.", "Gprinter%20Driver.exe"},
        {"RongTa RPP02N", "Printer driver for RongTa RPP02N receipt printers.", "RongTa%20RPP02N%20Driver.exe"},
        {"POS-80C", "Printer driver for POS-80C receipt printers.", "POS-80C%20Driver.exe"},
        {"POS OCPP M15", "Printer driver for POS OCPP M15 receipt printers.", "POS%20Printer%20OCPP%20M15%20Driver.exe"},
        {"POS58 MTP-II", "Printer driver for POS58 MTP-II receipt printers.", "POS58%20MTP-II%20Driver.exe"},
    };
    return drivers;
}

QString driverDownloadBaseUrl() {
    QString base = AppSettings::value("VELTMARK_DRIVER_DOWNLOAD_URL", QStringLiteral("drivers/download_base_url"));
    // Removes every trailing slash, so joining with "/Drivers/" does not double it. A value made
    // only of slashes becomes empty and counts as not configured.
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    return base;
}

QString driverDownloadUrl(const PrinterDriver& driver) {
    const QString base = driverDownloadBaseUrl();
    // The empty result is what download() tests for. Without it an unset base would yield a bare
    // "/Drivers/..." path that would be passed to the opener.
    return base.isEmpty() ? QString() : base + QStringLiteral("/Drivers/") + driver.fileName;
}

PrinterDriversSection::PrinterDriversSection(PageContext context, QWidget* parent)
    : SectionContent(std::move(context), parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(sectionLabel(QStringLiteral("Printer Drivers")));
    if (driverDownloadBaseUrl().isEmpty()) {
        QLabel* note = plainText(QStringLiteral("Driver downloads are not configured for this installation."), 12, QFont::Normal, true);
        note->setObjectName(QStringLiteral("driversNote"));
        column->addWidget(note);
    }
    // The tiles are added even when no base is set; a click then shows the error toast from
    // download().
    for (const PrinterDriver& driver : printerDrivers()) {
        column->addWidget(new DriverTile(driver, this));
    }
}

// Contains no co_await, so it runs to its end within the call. Every path emits
// downloadFinished(), including the one without an address, so a listener is not left waiting.
QCoro::Task<void> PrinterDriversSection::download(PrinterDriver driver) {
    const QString address = driverDownloadUrl(driver);
    if (address.isEmpty()) {
        showTopToast(this, QStringLiteral("Driver downloads are not configured for this installation."), ToastType::error);
        emit downloadFinished();
        co_return;
    }
    // Returns once the opener has started; its end is not waited for.
    const bool opened = DesktopBrowser::launch(address);
    if (opened) {
        showTopToast(this, QStringLiteral("Opening ") + driver.name + QStringLiteral(" driver."));
    } else {
        showTopToast(this, QStringLiteral("Could not open ") + driver.name + QStringLiteral(" driver download."), ToastType::error);
    }
    emit downloadFinished();
}

} // namespace settings_ui
