/*
 * Plays the Secret Service on the session bus, with one collection whose items live in memory.
 * Calls to any path under the root arrive in handleMessage(), which picks the object by path and
 * answers from the shared state: whether there is a keyring, whether it is locked, the items and
 * the prompts. Creating a keyring or unlocking it takes several steps: the call returns a prompt's
 * path, the client calls Prompt on it, the test calls answer(), and complete() sends the Completed
 * signal with the result. The session bus must be running before the object is constructed.
 */
#include "app/tests/support/stand_in_secret_service.hpp"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace {

const QString kService = QStringLiteral("org.freedesktop.secrets");
const QString kRoot = QStringLiteral("/org/freedesktop/secrets");
const QString kCollection = QStringLiteral("/org/freedesktop/secrets/collection/login");
const QString kDefaultAlias = QStringLiteral("/org/freedesktop/secrets/aliases/default");
// The path that stands for "no object": no prompt is needed, or there is no such collection.
const QString kNone = QStringLiteral("/");

/// A secret as the Secret Service carries it: (oayays), the session, its
/// parameters, the value (in the clear: only the "plain" session is offered)
/// and the content type.
struct SecretValue {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

// QtDBus derives the type's signature from what is written here, so the order of the fields is the
// wire format, and the reading operator below must keep to it.
QDBusArgument& operator<<(QDBusArgument& out, const SecretValue& secret) {
    out.beginStructure();
    out << secret.session << secret.parameters << secret.value << secret.contentType;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, SecretValue& secret) {
    in.beginStructure();
    in >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    in.endStructure();
    return in;
}

using Attributes = QMap<QString, QString>;
using ObjectPaths = QList<QDBusObjectPath>;
using Secrets = QMap<QDBusObjectPath, SecretValue>;

} // namespace

// The macro specialises a Qt template and has to stand at global scope, so the unnamed namespace
// is closed before it and opened again after.
Q_DECLARE_METATYPE(SecretValue)
Q_DECLARE_METATYPE(Secrets)

namespace {

// QtDBus delivers simple types as themselves but maps and structures as an unread QDBusArgument,
// so both forms are taken. An argument the caller left out is an invalid variant and gives a
// default T, such as an empty map.
template <class T>
T argumentAs(const QVariant& value) {
    if (value.canConvert<QDBusArgument>()) {
        return qdbus_cast<T>(value.value<QDBusArgument>());
    }
    return value.value<T>();
}

// For places where D-Bus expects a variant; a bare value would be sent under its own type.
QVariant variant(const QVariant& inner) {
    return QVariant::fromValue(QDBusVariant(inner));
}

ObjectPaths paths(const QStringList& list) {
    ObjectPaths out;
    for (const QString& path : list) {
        out << QDBusObjectPath(path);
    }
    return out;
}

// Each wanted pair must be there, and further ones do not matter: {app: x} matches {app: x, user:
// y}, and an empty search matches any item.
bool matches(const Attributes& wanted, const Attributes& have) {
    for (auto it = wanted.begin(); it != wanted.end(); ++it) {
        if (have.value(it.key()) != it.value()) {
            return false;
        }
    }
    return true;
}

} // namespace

StandInSecretService::StandInSecretService(State state)
    : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("stand-in-secret-service"))),
      m_hasKeyring(state != NoKeyring) {
    qDBusRegisterMetaType<SecretValue>();
    qDBusRegisterMetaType<Secrets>();
    qDBusRegisterMetaType<Attributes>();
    qDBusRegisterMetaType<ObjectPaths>();
    // The object is registered before the name, so a client that finds the service also finds the
    // object behind it. SubPath brings the calls for all paths below the root here as well. The
    // first step that fails ends the chain and leaves m_registered false, for instance when the
    // name is already taken.
    m_registered = m_bus.isConnected() && m_bus.registerVirtualObject(kRoot, this, QDBusConnection::SubPath) &&
                   m_bus.registerService(kService);
}

StandInSecretService::~StandInSecretService() {
    m_bus.unregisterService(kService);
    m_bus.unregisterObject(kRoot, QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus(QStringLiteral("stand-in-secret-service"));
}

// Open prompts vanish without a Completed signal. m_nextId is left to count on, so that a path
// from before the reset is not given out again.
void StandInSecretService::reset(State state) {
    m_hasKeyring = state != NoKeyring;
    m_locked = false;
    m_refusing = false;
    m_items.clear();
    m_prompts.clear();
    m_promptOrder.clear();
}

// The one flag covers the collection and its items; no signal tells clients about it.
void StandInSecretService::lock() {
    m_locked = true;
}

QStringList StandInSecretService::openPrompts() const {
    QStringList out;
    for (const QString& path : m_promptOrder) {
        if (m_prompts.value(path).shown) {
            out << m_prompts.value(path).kind;
        }
    }
    return out;
}

// Answers the oldest prompt that a client has shown, and only that one; with none shown it does
// nothing. The result's type depends on the kind: a collection path for "create", a list of paths
// for "unlock". A refusal sends "/" or an empty list.
void StandInSecretService::answer(bool accept) {
    // A copy: completing the prompt takes it off the list.
    const QStringList order = m_promptOrder;
    for (const QString& path : order) {
        const Prompt prompt = m_prompts.value(path);
        if (!prompt.shown) {
            continue;
        }
        if (prompt.kind == QLatin1String("create")) {
            if (accept) {
                m_hasKeyring = true;
                m_locked = false;
            }
            complete(path, !accept, QVariant::fromValue(QDBusObjectPath(accept ? kCollection : kNone)));
        } else {
            if (accept) {
                m_locked = false;
            }
            complete(path, !accept, QVariant::fromValue(accept ? paths(prompt.objects) : ObjectPaths()));
        }
        return;
    }
}

QString StandInSecretService::introspect(const QString&) const {
    return {};
}

// Resolves the default alias to the collection itself. Without a keyring neither path exists, so
// calls on them end in the "no such object" error.
QString StandInSecretService::collectionOf(const QString& path) const {
    if (!m_hasKeyring) {
        return {};
    }
    if (path == kCollection || path == kDefaultAlias) {
        return kCollection;
    }
    return {};
}

// A path it does not know gives an empty map, which GetAll sends as it is, while Get fails because
// the name is not in it. The times are quint64 so that they travel as unsigned 64-bit values.
QVariantMap StandInSecretService::properties(const QString& path) const {
    QVariantMap out;
    if (path == kRoot) {
        out.insert(QStringLiteral("Collections"), QVariant::fromValue(paths(m_hasKeyring ? QStringList{kCollection}
                                                                                       : QStringList{})));
    } else if (!collectionOf(path).isEmpty()) {
        out.insert(QStringLiteral("Items"), QVariant::fromValue(paths(m_items.keys())));
        out.insert(QStringLiteral("Label"), QStringLiteral("Login"));
        out.insert(QStringLiteral("Locked"), m_locked);
        out.insert(QStringLiteral("Created"), QVariant::fromValue(quint64(0)));
        out.insert(QStringLiteral("Modified"), QVariant::fromValue(quint64(0)));
    } else if (m_items.contains(path)) {
        const Item& item = m_items[path];
        out.insert(QStringLiteral("Label"), item.label);
        out.insert(QStringLiteral("Attributes"), QVariant::fromValue(item.attributes));
        out.insert(QStringLiteral("Locked"), m_locked);
        out.insert(QStringLiteral("Created"), QVariant::fromValue(quint64(0)));
        out.insert(QStringLiteral("Modified"), QVariant::fromValue(quint64(0)));
    }
    return out;
}

void StandInSecretService::reply(const QDBusMessage& message, const QList<QVariant>& arguments) {
    m_bus.send(message.createReply(arguments));
}

void StandInSecretService::fail(const QDBusMessage& message, const QString& name, const QString& text) {
    m_bus.send(message.createErrorReply(name, text));
}

// The counter is shared with sessions and items, so a number is used once. A new prompt is not
// shown yet, and answer() passes over it until the client calls Prompt.
QString StandInSecretService::newPrompt(const QString& kind, const QStringList& objects) {
    const QString path = kRoot + QStringLiteral("/prompt/") + QString::number(m_nextId++);
    m_prompts.insert(path, Prompt{kind, false, objects});
    m_promptOrder << path;
    return path;
}

// The path is taken by value, since the caller's string may be the very entry removed here. The
// prompt is gone before the signal is sent, so a client that reacts to it no longer finds the
// prompt.
void StandInSecretService::complete(QString path, bool dismissed, const QVariant& result) {
    m_prompts.remove(path);
    m_promptOrder.removeAll(path);
    QDBusMessage completed =
        QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.Secret.Prompt"), QStringLiteral("Completed"));
    completed << dismissed << variant(result);
    m_bus.send(completed);
}

// Each call gets one reply or one error, and true tells QtDBus that the message is dealt with.
// Apart from property calls, the interface name is not looked at: path and member decide.
bool StandInSecretService::handleMessage(const QDBusMessage& message, const QDBusConnection&) {
    const QString path = message.path();
    const QString member = message.member();
    const QList<QVariant> args = message.arguments();

    // Comes first, so that property reads and prompts are refused too.
    if (m_refusing) {
        fail(message, QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"), QStringLiteral("refused"));
        return true;
    }
    if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
        const QVariantMap all = properties(path);
        // Get carries the interface first and the property second, and only the property is looked
        // up. Other members, Set among them, end in the error.
        if (member == QLatin1String("GetAll")) {
            reply(message, {QVariant::fromValue(all)});
        } else if (member == QLatin1String("Get") && args.size() == 2 && all.contains(args[1].toString())) {
            reply(message, {variant(all.value(args[1].toString()))});
        } else {
            fail(message, QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"), QStringLiteral("no such property"));
        }
        return true;
    }

    if (path == kRoot) {
        if (member == QLatin1String("OpenSession")) {
            // Only "plain": the values travel in the clear on this private bus.
            if (args.value(0).toString() != QLatin1String("plain")) {
                fail(message, QStringLiteral("org.freedesktop.DBus.Error.NotSupported"),
                     QStringLiteral("only plain sessions"));
                return true;
            }
            // A session is no more than a fresh path. None is kept; later calls put the path they
            // are given into the secret they return.
            const QString session = kRoot + QStringLiteral("/session/") + QString::number(m_nextId++);
            reply(message, {variant(QString()), QVariant::fromValue(QDBusObjectPath(session))});
        } else if (member == QLatin1String("SearchItems")) {
            const Attributes wanted = argumentAs<Attributes>(args.value(0));
            QStringList found;
            for (auto it = m_items.begin(); it != m_items.end(); ++it) {
                if (matches(wanted, it->attributes)) {
                    found << it.key();
                }
            }
            // The reply holds the unlocked matches, then the locked ones. As one lock covers the
            // items, one list is always empty: two matches while locked give none and two.
            reply(message, {QVariant::fromValue(paths(m_locked ? QStringList{} : found)),
                            QVariant::fromValue(paths(m_locked ? found : QStringList{}))});
        } else if (member == QLatin1String("Unlock")) {
            const ObjectPaths objects = argumentAs<ObjectPaths>(args.value(0));
            // When nothing is locked, the objects come straight back without a prompt. Otherwise
            // none come back, and the lock stays on until the prompt is accepted.
            if (!m_locked) {
                reply(message, {QVariant::fromValue(objects), QVariant::fromValue(QDBusObjectPath(kNone))});
            } else {
                QStringList asked;
                for (const QDBusObjectPath& object : objects) {
                    asked << object.path();
                }
                reply(message, {QVariant::fromValue(ObjectPaths()),
                                QVariant::fromValue(QDBusObjectPath(newPrompt(QStringLiteral("unlock"), asked)))});
            }
        } else if (member == QLatin1String("Lock")) {
            m_locked = true;
            reply(message, {args.value(0), QVariant::fromValue(QDBusObjectPath(kNone))});
        } else if (member == QLatin1String("GetSecrets")) {
            const ObjectPaths items = argumentAs<ObjectPaths>(args.value(0));
            const QDBusObjectPath session = argumentAs<QDBusObjectPath>(args.value(1));
            Secrets secrets;
            for (const QDBusObjectPath& item : items) {
                // Locked or unknown items are left out without an error, so the map can be smaller
                // than the list asked for.
                if (!m_locked && m_items.contains(item.path())) {
                    const Item& stored = m_items[item.path()];
                    secrets.insert(item, SecretValue{session, {}, stored.secret, stored.contentType});
                }
            }
            reply(message, {QVariant::fromValue(secrets)});
        } else if (member == QLatin1String("ReadAlias")) {
            const bool known = m_hasKeyring && args.value(0).toString() == QLatin1String("default");
            reply(message, {QVariant::fromValue(QDBusObjectPath(known ? kCollection : kNone))});
        } else if (member == QLatin1String("CreateCollection")) {
            // Nothing exists yet: the keyring appears when the prompt is accepted, and its path
            // arrives with the Completed signal.
            reply(message, {QVariant::fromValue(QDBusObjectPath(kNone)),
                            QVariant::fromValue(QDBusObjectPath(newPrompt(QStringLiteral("create"))))});
        } else {
            fail(message, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), member);
        }
        return true;
    }

    if (m_prompts.contains(path)) {
        if (member == QLatin1String("Prompt")) {
            m_prompts[path].shown = true;
            // The reply goes out before promptOpened, so that a test answering straight from the
            // signal sends Completed after it.
            reply(message, {});
            emit promptOpened(m_prompts[path].kind);
        } else if (member == QLatin1String("Dismiss")) {
            reply(message, {});
            // A prompt can be dismissed before it was ever shown.
            complete(path, true, QVariant::fromValue(QString()));
        } else {
            fail(message, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), member);
        }
        return true;
    }

    if (!collectionOf(path).isEmpty()) {
        if (member == QLatin1String("CreateItem")) {
            if (m_locked) {
                fail(message, QStringLiteral("org.freedesktop.Secret.Error.IsLocked"), QStringLiteral("locked"));
                return true;
            }
            const QVariantMap props = argumentAs<QVariantMap>(args.value(0));
            const SecretValue secret = argumentAs<SecretValue>(args.value(1));
            Item item;
            item.label = props.value(QStringLiteral("org.freedesktop.Secret.Item.Label")).toString();
            item.attributes = argumentAs<Attributes>(props.value(QStringLiteral("org.freedesktop.Secret.Item.Attributes")));
            item.secret = secret.value;
            item.contentType = secret.contentType;
            QString itemPath;
            // Attributes must be equal here, not merely contained as in matches(). Storing {user:
            // a} twice keeps one item under its first path, while {user: a, kind: b} adds a
            // second.
            for (auto it = m_items.begin(); it != m_items.end(); ++it) {
                if (it->attributes == item.attributes) {
                    itemPath = it.key();
                }
            }
            if (itemPath.isEmpty()) {
                // Built from the collection's own path, also when the call came through the alias.
                itemPath = kCollection + QLatin1Char('/') + QString::number(m_nextId++);
            }
            m_items.insert(itemPath, item);
            reply(message, {QVariant::fromValue(QDBusObjectPath(itemPath)), QVariant::fromValue(QDBusObjectPath(kNone))});
        } else if (member == QLatin1String("SearchItems")) {
            const Attributes wanted = argumentAs<Attributes>(args.value(0));
            QStringList found;
            for (auto it = m_items.begin(); it != m_items.end(); ++it) {
                if (matches(wanted, it->attributes)) {
                    found << it.key();
                }
            }
            // Unlike the search on the root, this gives a single list, whether locked or not.
            reply(message, {QVariant::fromValue(paths(found))});
        } else {
            fail(message, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), member);
        }
        return true;
    }

    if (m_items.contains(path)) {
        if (member == QLatin1String("GetSecret")) {
            if (m_locked) {
                fail(message, QStringLiteral("org.freedesktop.Secret.Error.IsLocked"), QStringLiteral("locked"));
                return true;
            }
            const Item& item = m_items[path];
            reply(message, {QVariant::fromValue(SecretValue{argumentAs<QDBusObjectPath>(args.value(0)), {}, item.secret,
                                                            item.contentType})});
        } else if (member == QLatin1String("Delete")) {
            if (m_locked) {
                fail(message, QStringLiteral("org.freedesktop.Secret.Error.IsLocked"), QStringLiteral("locked"));
                return true;
            }
            m_items.remove(path);
            // The item is gone at once, and "/" says that no prompt follows.
            reply(message, {QVariant::fromValue(QDBusObjectPath(kNone))});
        } else {
            fail(message, QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), member);
        }
        return true;
    }

    // Finished prompts and deleted items end here as well, since their paths are no longer known.
    fail(message, QStringLiteral("org.freedesktop.Secret.Error.NoSuchObject"), QStringLiteral("no such object: ") + path);
    return true;
}
