#include "shell/GlobalMenuProbe.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

const char GlobalMenuProbe::registrarService[] = "com.canonical.AppMenu.Registrar";

namespace {

// The question Qt's desktop integration asks before it makes a menu bar of
// the desktop's: whether the registrar has an owner on the session bus.
bool registrarPresent()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << QString::fromLatin1(GlobalMenuProbe::registrarService);
    const QDBusMessage reply = bus.call(ask, QDBus::Block);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
        && reply.arguments().constFirst().toBool();
}

} // namespace

GlobalMenuProbe::GlobalMenuProbe()
    : m_asker([this] { m_registrar = registrarPresent(); })
{
}

GlobalMenuProbe::~GlobalMenuProbe()
{
    finish();
}

void GlobalMenuProbe::finish()
{
    if (m_asker.joinable())
        m_asker.join();
}

void GlobalMenuProbe::apply()
{
    finish();
    if (!m_registrar)
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
}
