#pragma once

// A stand-in for the desktop's keyring on a private session bus: the Secret
// Service (org.freedesktop.secrets) as far as libsecret uses it to store,
// look up and clear a password, with one "login" collection under the alias
// "default". What the real keyring would ask the person (choose a password
// for a new keyring, unlock the keyring) becomes a prompt that stays open
// until the test answers it, however long that takes.
//
//   StandInSecretService keyring(StandInSecretService::NoKeyring);
//   ... the app asks; keyring.promptOpened is emitted ...
//   keyring.answer(true);   // the person chose a password / unlocked

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class StandInSecretService : public QDBusVirtualObject {
    Q_OBJECT
public:
    enum State {
        /// No default keyring yet: the first store asks for a new one.
        NoKeyring,
        /// The default keyring exists, unlocked.
        Unlocked,
    };

    /// Takes the service's name on a connection of its own to the session bus.
    explicit StandInSecretService(State state);
    ~StandInSecretService() override;

    bool isRegistered() const { return m_registered; }

    /// Starts over in `state`, with no secret stored and no prompt open.
    void reset(State state);
    /// Locks the keyring, as a new login session finds it.
    void lock();
    /// From now on every call is refused with an error, as by a keyring that
    /// is broken or denies this program.
    void refuseEverything() { m_refusing = true; }
    /// Answers the prompt opened first: `accept` is the person choosing a
    /// password or unlocking; otherwise the prompt is dismissed.
    void answer(bool accept);
    /// Prompts shown to the person and not answered yet ("create" or "unlock").
    QStringList openPrompts() const;
    /// The secrets stored, by label.
    int itemCount() const { return static_cast<int>(m_items.size()); }

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

signals:
    /// A prompt is shown to the person ("create" or "unlock").
    void promptOpened(const QString& kind);

private:
    struct Item {
        QString label;
        QMap<QString, QString> attributes;
        QByteArray secret;
        QString contentType;
    };
    struct Prompt {
        QString kind;
        bool shown = false;
        /// What an unlock prompt unlocks.
        QStringList objects;
    };

    QString collectionOf(const QString& path) const;
    QVariantMap properties(const QString& path) const;
    void reply(const QDBusMessage& message, const QList<QVariant>& arguments);
    void fail(const QDBusMessage& message, const QString& name, const QString& text);
    QString newPrompt(const QString& kind, const QStringList& objects = {});
    void complete(QString path, bool dismissed, const QVariant& result);

    QDBusConnection m_bus;
    bool m_registered = false;
    bool m_hasKeyring = false;
    bool m_locked = false;
    bool m_refusing = false;
    int m_nextId = 1;
    QMap<QString, Item> m_items;
    QMap<QString, Prompt> m_prompts;
    QStringList m_promptOrder;
};
