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
    : m_answer(std::async(std::launch::async, registrarPresent))
{
}

GlobalMenuProbe::~GlobalMenuProbe()
{
    // Waits for a helper whose answer was never used.
    if (m_answer.valid())
        m_answer.wait();
}

void GlobalMenuProbe::apply()
{
    if (!m_answer.valid())
        return;
    if (!m_answer.get())
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
}
