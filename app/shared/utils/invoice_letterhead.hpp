#pragma once

// The business's letterhead on an A4 document: name, address, phone, email,
// website and logo from the business settings, or just "Veltmark" when the
// settings could not be read.

#include "app/settings/api/settings_models.hpp"
#include "app/shared/utils/pdf_invoice_api.hpp"

#include <optional>

namespace ui {

inline void fillLetterhead(PdfInvoiceData& data, const std::optional<BusinessSettingsRecord>& settings) {
    if (settings) {
        data.businessAddress = settings->address;
        data.businessEmail = settings->email;
        data.businessLogo = settings->logoData;
        data.businessName = settings->businessName;
        data.businessPhone = settings->phone;
        data.businessWebsite = settings->website;
    } else {
        data.businessName = QStringLiteral("Veltmark");
    }
}

} // namespace ui
