// The box's state to MQTT topics, and MQTT commands to the box.
#include "mqttbridge.h"

#include "boxstate.h"
#include "error.h"
#include "mqttcommand.h"
#include "mqttconnection.h"
#include "mqttdiscovery.h"

#include <QCoreApplication>

namespace ferrolink {

namespace {

// Bit 0 is the lowest bit: byte 5 (binary 101) gives "ON" for bits 0 and 2 and "OFF" for bit 1.
QByteArray onOff(int byte, int bit)
{
    return (byte >> bit) & 1 ? QByteArrayLiteral("ON") : QByteArrayLiteral("OFF");
}

} // namespace

// The connection is given the base's status topic, the same topic that publishEverything marks
// "online" and finish closes with "offline".
MqttBridge::MqttBridge(BoxState &box, const MqttOptions &options, QObject *parent)
    : QObject(parent), m_box(box), m_options(options), m_base(options.baseTopic()),
      m_connection(new MqttConnection(options, m_base + QStringLiteral("/status"), this))
{
    connect(m_connection, &MqttConnection::logged, this, &MqttBridge::logged);
    connect(m_connection, &MqttConnection::connected, this, &MqttBridge::onConnected);
    connect(m_connection, &MqttConnection::disconnected, this, &MqttBridge::onDisconnected);
    connect(m_connection, &MqttConnection::messageArrived, this, &MqttBridge::onMessage);
    // A burst of commands publishes its outputs once, after the burst.
    m_outputsLater.setSingleShot(true);
    // A zero-interval single shot fires once control is back in the event loop; each
    // outputsChanged in between only restarts it, so ten writes in one handler publish once.
    m_outputsLater.setInterval(0);
    connect(&m_outputsLater, &QTimer::timeout, this, &MqttBridge::publishOutputs);
    // qOverload<> picks the argument-less QTimer::start among its overloads.
    connect(&m_box, &BoxState::outputsChanged, &m_outputsLater, qOverload<>(&QTimer::start));
    connect(&m_box, &BoxState::inputsChanged, this, &MqttBridge::publishInputs);
    connect(&m_box, &BoxState::analogChanged, this, &MqttBridge::publishAnalog);
    connect(&m_box, &BoxState::analogOutputChanged, this, &MqttBridge::publishAnalogOutput);
    m_announcement.setSingleShot(true);
    // Delays the republish after Home Assistant's "online" by AnnouncementDelay.
    m_announcement.setInterval(AnnouncementDelay);
    connect(&m_announcement, &QTimer::timeout, this, &MqttBridge::publishEverything);
}

MqttBridge::~MqttBridge()
{
    // Ends the watch that onConnected began, so the box keeps no watch for a destroyed bridge.
    m_box.unwatch(this);
}

void MqttBridge::start()
{
    m_connection->open();
}

void MqttBridge::finish()
{
    m_box.unwatch(this);
    m_announcement.stop();
    // The watch and the pending announcement stop first, so no state is published while the
    // connection says goodbye; the close waits at most GoodbyeTimeout.
    m_connection->close(QByteArrayLiteral("offline"), GoodbyeTimeout);
}

void MqttBridge::onConnected()
{
    m_connection->subscribe(m_base + QStringLiteral("/outputs/set"));
    m_connection->subscribe(m_base + QStringLiteral("/output/+/set"));
    m_connection->subscribe(m_base + QStringLiteral("/analog-output/+/set"));
    if (!m_options.discoveryPrefix.isEmpty())
        m_connection->subscribe(m_options.discoveryPrefix + QStringLiteral("/status"));
    // The box is read before publishing, so the first retained states are current; only then is
    // polling begun at the configured rate.
    m_box.look();
    publishEverything();
    m_box.watch(this, m_options.poll);
}

void MqttBridge::onDisconnected()
{
    m_box.unwatch(this);
    m_announcement.stop();
}

void MqttBridge::onMessage(const QString &topic, const QByteArray &payload, bool retained)
{
    if (!m_options.discoveryPrefix.isEmpty()
        && topic == m_options.discoveryPrefix + QStringLiteral("/status")) {
        // Announced anew (not a retained one met at subscribing): after a
        // short delay, so that it has subscribed to what it is sent.
        if (!retained && payload.trimmed().toLower() == "online")
            m_announcement.start();
        // Returning here keeps the discovery status topic from ever being parsed as a command.
        return;
    }
    if (!topic.startsWith(m_base + u'/'))
        return;
    // Skips the base and its slash: with base "a/b", the topic "a/b/outputs/set" gives
    // "outputs/set".
    const QString subtopic = topic.mid(m_base.size() + 1);
    const MqttCommand command = MqttCommand::parse(subtopic, payload, retained);
    if (command.kind() == MqttCommand::Refused)
        refuse(subtopic, command.problem());
    else
        carryOut(subtopic, command);
}

void MqttBridge::carryOut(const QString &subtopic, const MqttCommand &command)
{
    try {
        switch (command.kind()) {
        case MqttCommand::Outputs:
            m_box.writeOutputs(int16_t(command.value()));
            break;
        case MqttCommand::Output:
            // Outputs not yet written count as off.
            m_box.writeOutputs(int16_t(command.applyTo(m_box.outputs().value_or(0))));
            break;
        case MqttCommand::AnalogOutput:
            m_box.writeAnalogOutput(int16_t(command.channel()), int16_t(command.value()));
            break;
        // onMessage never passes a refused command here; the case only completes the switch.
        case MqttCommand::Refused:
            break;
        }
    } catch (const Error &error) {
        // A write the box rejects is reported like a command that failed to parse: logged, and
        // published unretained on the error topic.
        refuse(subtopic, QString::fromStdString(error.describe()));
    }
}

void MqttBridge::refuse(const QString &subtopic, const QString &why)
{
    // A topic as long as the broker allows is not echoed in full.
    const QString line = subtopic.left(80) + QStringLiteral(": ") + why;
    emit logged(tr("MQTT: command refused: %1").arg(line));
    m_connection->publish(m_base + QStringLiteral("/error"), line.toUtf8(), false);
}

// At a connect and when Home Assistant announces itself: every topic anew.
void MqttBridge::publishEverything()
{
    // Forgetting what was published makes publishState send every topic again, even unchanged
    // ones.
    m_published.clear();
    m_connection->publish(m_base + QStringLiteral("/status"), QByteArrayLiteral("online"), true);
    publishDiscovery();
    publishOutputs();
    publishInputs();
    // Channels run from 1 up to AnalogChannels inclusive.
    for (int channel = 1; channel <= BoxState::AnalogChannels; ++channel) {
        publishAnalog(channel);
        publishAnalogOutput(channel);
    }
}

void MqttBridge::publishDiscovery()
{
    if (m_options.discoveryPrefix.isEmpty())
        return;
    const MqttDiscovery discovery(m_options.discoveryPrefix, m_options.name, m_base,
                                  m_box.interfaceDescription(),
                                  QCoreApplication::applicationVersion());
    for (const auto &[topic, config] : discovery.configs())
        m_connection->publish(topic, config, true);
}

// Retained, and only when it differs from what the topic carries already.
void MqttBridge::publishState(const QString &subtopic, const QByteArray &payload)
{
    // While disconnected nothing is sent or remembered, so the publishEverything at the next
    // connect sends every topic.
    if (!m_connection->isConnected())
        return;
    const auto known = m_published.constFind(subtopic);
    // An unchanged payload is skipped, so a poll that finds nothing new publishes nothing.
    if (known != m_published.constEnd() && *known == payload)
        return;
    m_published.insert(subtopic, payload);
    m_connection->publish(m_base + u'/' + subtopic, payload, true);
}

void MqttBridge::publishOutputs()
{
    const auto outputs = m_box.outputs();
    // Unknown outputs publish an empty retained payload, which in MQTT deletes the retained
    // message for that topic.
    publishState(QStringLiteral("outputs"), outputs ? QByteArray::number(*outputs) : QByteArray());
    for (int bit = 0; bit < 8; ++bit)
        publishState(QStringLiteral("output/%1").arg(bit),
                     outputs ? onOff(*outputs, bit) : QByteArray());
}

void MqttBridge::publishInputs()
{
    const auto inputs = m_box.inputs();
    // Only the low byte counts: inputs 0x0103 publish 3, with bits 0 and 1 "ON".
    const int byte = inputs.value_or(0) & 0xff;
    publishState(QStringLiteral("inputs"), inputs ? QByteArray::number(byte) : QByteArray());
    for (int bit = 0; bit < 8; ++bit)
        publishState(QStringLiteral("input/%1").arg(bit), inputs ? onOff(byte, bit) : QByteArray());
}

void MqttBridge::publishAnalog(int channel)
{
    const auto value = m_box.analog(channel);
    publishState(QStringLiteral("analog/%1").arg(channel),
                 value ? QByteArray::number(*value) : QByteArray());
}

void MqttBridge::publishAnalogOutput(int channel)
{
    const auto value = m_box.analogOutput(channel);
    publishState(QStringLiteral("analog-output/%1").arg(channel),
                 value ? QByteArray::number(*value) : QByteArray());
}

} // namespace ferrolink
