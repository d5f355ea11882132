#pragma once

// The identity of a write: a fresh request id per write and the
// installation's device id, so that the back end answers a repeated write
// with the answer it stored instead of running it twice.

#include <QString>

#include <QCoro/QCoroTask>

#include <utility>

namespace api {

/// 32 lower-case hexadecimal digits from the system's secure random source.
QString randomHex();
/// "req-" and 32 hexadecimal digits.
QString newRequestId();
/// The installation's device id ("device-" and 32 hexadecimal digits), kept
/// in `veltmark_device_id` in the Documents folder and read anew on every
/// call; made and saved when the file is missing or blank. Throws ApiError
/// when the folder or the file cannot be used.
QCoro::Task<QString> localDeviceId();
/// The path of the device-id file; empty when there is no Documents folder.
QString deviceIdFilePath();

/// Completes a draft's identity: an empty request id gets a new one and an
/// empty device id the installation's; ids already set are kept.
template <class Draft>
QCoro::Task<Draft> withLocalIdentity(Draft draft) {
    if (draft.requestId.isEmpty()) {
        draft.requestId = newRequestId();
    }
    if (draft.deviceId.isEmpty()) {
        draft.deviceId = co_await localDeviceId();
    }
    co_return draft;
}

} // namespace api

/// A request id and the device id, sent in the headers of a delete.
struct RequestIdentity {
    QString requestId;
    QString deviceId;

    /// A new request id and the installation's device id.
    static QCoro::Task<RequestIdentity> create();
};

using CustomerRequestIdentity = RequestIdentity;
using SupplierRequestIdentity = RequestIdentity;
using StockRequestIdentity = RequestIdentity;
using DocumentRequestIdentity = RequestIdentity;
using EmployeeRequestIdentity = RequestIdentity;
using FinanceRequestIdentity = RequestIdentity;
using PosRequestIdentity = RequestIdentity;
using PurchaseRequestIdentity = RequestIdentity;
using SettingsRequestIdentity = RequestIdentity;
