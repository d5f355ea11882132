#pragma once

// The signed-in user, the businesses the user may work in, and what the
// session file gives back.

#include "app/core/backend/json_writer.hpp"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

/// A person who signs in.
struct AuthUser {
    QString id;
    QString email;
    QString fullName;

    /// `id` and `email` are required texts; `full_name` and `status` must be
    /// texts when present. Throws ApiFormatError otherwise.
    static AuthUser fromJson(const QJsonObject& json);
    bool operator==(const AuthUser&) const = default;
};

/// A business as the signed-in user sees it.
struct AuthBusiness {
    QString id;
    QString name;
    /// Title-cased as read: "owner" becomes "Owner"; "Member" when absent.
    QString role = QStringLiteral("Member");
    QString location = QStringLiteral("Default workspace");
    QStringList permissions;
    bool pinEnabled = false;

    bool isOwner() const { return role.toLower() == QLatin1String("owner"); }
    AuthBusiness copyWith(std::optional<QString> name = std::nullopt, std::optional<bool> pinEnabled = std::nullopt) const;
    /// `id`, `name`, `role`, `location`, `permissions`, `pin_enabled`.
    JsonOut toJson() const;
    /// `id` and `name` are required texts. Throws ApiFormatError otherwise.
    static AuthBusiness fromJson(const QJsonObject& json);
    bool operator==(const AuthBusiness&) const = default;
};

/// The answer of the account call "me".
struct AuthSession {
    QString accessToken;
    AuthUser user;
    QList<AuthBusiness> businesses;
};

/// What the session file gives back.
struct SavedSession {
    QString accessToken;
    AuthBusiness business;
};

/// The kind of browser sign-in.
enum class AuthMode { login, signup };
