#include "app/core/auth/ui/services/session_storage.hpp"

#include "app/core/backend/json_reader.hpp"
#include "app/core/platform/app_paths.hpp"
#include "app/core/platform/secret_store.hpp"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QStringDecoder>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kKeyName = QStringLiteral("session-token-key");

struct MemoryState {
    std::optional<SavedSession> session;
    bool keptForRunOnly = false;
    /// The run-only keeping comes from the person refusing to unlock the
    /// keyring, not from a missing keyring.
    bool refused = false;
    /// What the last save kept (or the file held when it was read), so an
    /// unchanged session is not written, and the keyring not asked, again.
    std::optional<QByteArray> kept;
};

QByteArray fingerprint(const QString& token, const AuthBusiness& business) {
    return token.toUtf8() + '\n' + business.toJson().toJson();
}

MemoryState& memory() {
    static MemoryState state;
    return state;
}

QByteArray mask(const QByteArray& data, const QByteArray& key) {
    QByteArray out(data.size(), '\0');
    for (qsizetype i = 0; i < data.size(); ++i) {
        out[i] = static_cast<char>(data[i] ^ key[i]);
    }
    return out;
}

QByteArray randomBytes(qsizetype count) {
    QByteArray out(count, '\0');
    for (qsizetype i = 0; i < count; ++i) {
        out[i] = static_cast<char>(QRandomGenerator::system()->bounded(256));
    }
    return out;
}

/// Writes the file readable by its owner only, flushed to disk, replacing
/// any old one in one step.
bool writePrivateFile(const QString& path, const QByteArray& content) {
    const QString temp = path + QStringLiteral(".tmp");
    QFile::remove(temp);
    QFile file(temp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return false;
    }
    const bool written = file.write(content) == content.size() && file.flush() && ::fsync(file.handle()) == 0;
    file.close();
    if (!written || std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(temp);
        return false;
    }
    ::chmod(QFile::encodeName(path).constData(), S_IRUSR | S_IWUSR);
    return true;
}

/// The masked token when the stored text is what a save writes (standard
/// Base64 with its padding); none for any other text, which is a token kept
/// in clear.
std::optional<QByteArray> maskedToken(const QString& stored) {
    const QByteArray text = stored.toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty() || decoded.decoded.toBase64() != text) {
        return std::nullopt;
    }
    return decoded.decoded;
}

/// The token unmasked with the keyring's key, when the key fits.
std::optional<QString> unmask(const QByteArray& masked, const QByteArray& key) {
    if (key.size() != masked.size()) {
        return std::nullopt;
    }
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString token = utf8(mask(masked, key));
    if (utf8.hasError() || token.isEmpty()) {
        return std::nullopt;
    }
    return token;
}

/// From now on the session lives in memory for this run only, and the
/// keyring is left alone; said once. `refused`: the person refused to unlock
/// the keyring (a keyring is there).
void keepForThisRunOnly(bool refused) {
    if (!memory().keptForRunOnly) {
        memory().keptForRunOnly = true;
        memory().refused = refused;
        emit SessionStorage::events()->sessionKeptForThisRunOnly();
    }
}

} // namespace

SessionStorageEvents* SessionStorage::events() {
    static SessionStorageEvents instance;
    return &instance;
}

bool SessionStorage::keptForThisRunOnly() {
    return memory().keptForRunOnly;
}

bool SessionStorage::keyringRefused() {
    return memory().keptForRunOnly && memory().refused;
}

void SessionStorage::resetForTesting() {
    memory() = MemoryState{};
}

QString SessionStorage::resolveSessionFile() {
    return QDir(AppPaths::veltmarkDataDir(true)).filePath(QStringLiteral("session.json"));
}

QCoro::Task<void> SessionStorage::saveSession(QString token, AuthBusiness business) {
    try {
        const QString path = resolveSessionFile();
        const QByteArray plain = token.toUtf8();
        if (plain.isEmpty()) {
            // Nothing to keep: a file without a token would read as no session.
            memory().session.reset();
            memory().kept.reset();
            QFile::remove(path);
            co_return;
        }
        // Every write asks the keyring, which may mean a prompt: an unchanged
        // session is not written again.
        const QByteArray content = fingerprint(token, business);
        if (memory().kept == content) {
            co_return;
        }
        // After one refusal the keyring is not asked again in this run.
        // Without it the session is kept for this run and nothing is written
        // in clear. Without a keyring an older file would only bring back a
        // stale session; a keyring the person refused to unlock still holds
        // the key of the saved one, which is theirs to unlock another time,
        // so nothing is deleted because of a refusal.
        if (memory().keptForRunOnly) {
            memory().session = SavedSession{token, business};
            memory().kept = content;
            if (!memory().refused) {
                QFile::remove(path);
            }
            co_return;
        }
        const QByteArray key = randomBytes(plain.size());
        const SecretStore::WriteStatus written = co_await SecretStore::write(kKeyName, key);
        if (written != SecretStore::WriteStatus::Written) {
            const bool refused = written == SecretStore::WriteStatus::Refused;
            memory().session = SavedSession{token, business};
            memory().kept = content;
            if (!refused) {
                QFile::remove(path);
            }
            keepForThisRunOnly(refused);
            co_return;
        }
        memory().session.reset();

        JsonOut json = JsonOut::object();
        json.put(QStringLiteral("access_token"), QString::fromLatin1(mask(plain, key).toBase64()));
        json.put(QStringLiteral("business"), business.toJson());
        json.put(QStringLiteral("saved_at"),
                 QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")));
        if (writePrivateFile(path, json.toJson())) {
            memory().kept = content;
        } else {
            memory().kept.reset();
        }
    } catch (const std::exception&) {
    }
}

QCoro::Task<std::optional<SavedSession>> SessionStorage::loadSession() {
    if (memory().session) {
        // A copy: QCoro moves from what is co_returned, and the run's session
        // must stay for the next read.
        std::optional<SavedSession> copy = memory().session;
        co_return copy;
    }
    if (memory().keptForRunOnly) {
        // The keyring refused in this run and is not asked again: a file
        // it protected cannot be read.
        co_return std::nullopt;
    }
    try {
        QFile file(resolveSessionFile());
        if (!file.exists() || !file.open(QIODevice::ReadOnly)) {
            co_return std::nullopt;
        }
        const QByteArray bytes = file.readAll();
        if (QString::fromUtf8(bytes).trimmed().isEmpty()) {
            co_return std::nullopt;
        }
        const QJsonDocument doc = QJsonDocument::fromJson(bytes);
        if (!doc.isObject()) {
            co_return std::nullopt;
        }
        const QJsonObject json = doc.object();
        const QJsonValue token = json.value(QLatin1String("access_token"));
        const QJsonValue business = json.value(QLatin1String("business"));
        const QJsonValue savedAt = json.value(QLatin1String("saved_at"));
        if (!token.isString() || token.toString().isEmpty() || !business.isObject() || !savedAt.isString()) {
            co_return std::nullopt;
        }
        // A saved session does not expire here: the back end decides.
        if (!api::readDate(savedAt)) {
            co_return std::nullopt;
        }
        const AuthBusiness chosen = AuthBusiness::fromJson(business.toObject());
        const std::optional<QByteArray> masked = maskedToken(token.toString());
        if (!masked) {
            // A token kept in clear stays readable; the next save protects it.
            co_return SavedSession{token.toString(), chosen};
        }
        // However long the keyring takes (it may be asking the person to
        // unlock it), the session is read only with its key.
        const SecretStore::ReadResult key = co_await SecretStore::read(kKeyName);
        const std::optional<QString> unmasked =
            key.status == SecretStore::ReadStatus::Found ? unmask(*masked, key.data) : std::nullopt;
        if (!unmasked) {
            // Without its key the saved session cannot be read: it is given
            // up (the masked text is no token), and the person signs in
            // again. A keyring that is missing or that the person refused to
            // unlock is said once, and is not asked again in this run: the
            // next session lives in memory only.
            if (key.status == SecretStore::ReadStatus::Unavailable || key.status == SecretStore::ReadStatus::Refused) {
                keepForThisRunOnly(key.status == SecretStore::ReadStatus::Refused);
            }
            co_return std::nullopt;
        }
        // What the file holds is already protected: saving the same again
        // has nothing to do.
        memory().kept = fingerprint(*unmasked, chosen);
        co_return SavedSession{*unmasked, chosen};
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> SessionStorage::clearSession() {
    memory().session.reset();
    memory().kept.reset();
    try {
        QFile::remove(resolveSessionFile());
        if (!memory().keptForRunOnly) {
            co_await SecretStore::remove(kKeyName);
        }
    } catch (const std::exception&) {
    }
}
