/*
 * Turns the back end's JSON into users and businesses, and a business back into JSON. Required
 * texts go through requiredText(), which throws ApiFormatError; the other fields fall back to
 * defaults when absent.
 */
#include "app/core/auth/ui/models/auth_models.hpp"

#include "app/core/backend/json_reader.hpp"

namespace {

// A missing key, null and a number all throw; an empty text passes.
QString requiredText(const api::JsonReader& reader, const char* key) {
    const QJsonValue value = reader.value(key);
    if (!value.isString()) {
        throw ApiFormatError(QStringLiteral("The Veltmark server sent no text for \"%1\".").arg(QLatin1String(key)));
    }
    return value.toString();
}

// Only the first letter changes: "store manager" becomes "Store manager".
QString titleCase(const QString& word) {
    if (word.isEmpty()) {
        return word;
    }
    return word.left(1).toUpper() + word.mid(1);
}

} // namespace

AuthUser AuthUser::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    AuthUser user;
    user.id = requiredText(r, "id");
    user.email = requiredText(r, "email");
    user.fullName = r.text("full_name");
    // The status is checked for its type but not kept.
    r.expectText("status");
    return user;
}

// An absent argument keeps the old value, so a PIN flag of false differs from none given.
AuthBusiness AuthBusiness::copyWith(std::optional<QString> newName, std::optional<bool> newPinEnabled) const {
    AuthBusiness copy = *this;
    if (newName) {
        copy.name = *newName;
    }
    if (newPinEnabled) {
        copy.pinEnabled = *newPinEnabled;
    }
    return copy;
}

JsonOut AuthBusiness::toJson() const {
    JsonOut out = JsonOut::object();
    out.put(QStringLiteral("id"), id);
    out.put(QStringLiteral("name"), name);
    out.put(QStringLiteral("role"), role);
    out.put(QStringLiteral("location"), location);
    out.put(QStringLiteral("permissions"), JsonOut::texts(permissions));
    out.put(QStringLiteral("pin_enabled"), pinEnabled);
    return out;
}

// The location isn't read from the answer, so it keeps the member's default.
AuthBusiness AuthBusiness::fromJson(const QJsonObject& json) {
    const api::JsonReader r(json);
    AuthBusiness business;
    business.id = requiredText(r, "id");
    business.name = requiredText(r, "name");
    business.role = titleCase(r.text("role", QStringLiteral("member")));
    business.permissions = r.texts("permissions");
    business.pinEnabled = r.flag("pin_enabled");
    return business;
}
